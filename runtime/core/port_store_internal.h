// The GP0 store's end that the I/O dispatch and the translated code's own
// store share, and the plain port-page word store the bus's store and the
// translated code's own store share (C++ only, inside the core).
#ifndef BRANTOVEX_RUNTIME_CORE_PORT_STORE_INTERNAL_H
#define BRANTOVEX_RUNTIME_CORE_PORT_STORE_INTERNAL_H

#include <stdint.h>

#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/bus.h"
#include "runtime/core/dma_transfer.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/port_sync.h"
#include "runtime/core/quiet_store.h"
#include "runtime/core/write_queue.h"

// What the attached ports make of a word store to GP0: the port's own word
// store (or the dispatch's handler road where it offers none) and the rows
// a store there brings up. Kept by psx_io_attach_ports.
struct PsxGp0Store {
    void (*store)(uint32_t value);
    uint16_t rows;
};
extern PsxGp0Store g_psx_gp0_store;

// A port store's trace, while one is wanted.
inline void psx_port_trace_write(uint32_t address, uint32_t value, uint32_t width) {
    if (__builtin_expect(g_mmio_trace_active != 0, 0))
        debug_server_trace_mmio_write(address, value, width);
}

// The rest of a GP0 store whose sync was not made in line (`left`, as
// psx_port_sync_try_in_line answers) or whose trace is on.
void psx_gp0_store_rest(uint32_t value, uint32_t left);

// mmio_write32 at GP0: the sync's usual case in line, then the port's store.
[[gnu::always_inline]] inline void psx_gp0_store_made(uint32_t value) {
    const uint32_t left = psx_port_sync_try_in_line(g_psx_gp0_store.rows, g_psx_cyc_batch, false);
    if (__builtin_expect((left | uint32_t(g_mmio_trace_active)) != 0, 0))
        return psx_gp0_store_rest(value, left);
    g_mmio_access_count++;
    g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
    g_psx_gp0_store.store(value);
}

// Whether a CPU word store to the port page takes the plain road: the cache
// not isolated, nothing watching all stores (a render pass among them), no
// transfer storing, and `switches` (the caller's own) clear. Anything else
// takes the bus's whole chain.
[[gnu::always_inline]] inline bool psx_port_store_plain(uint32_t switches) {
    return ((*g_psx_sr_ptr & PSX_SR_ISOLATE_CACHE) | g_psx_store_attention | switches) == 0 &&
           g_dma_exec_depth <= 0;
}

// Where a plain word store goes, as far as its caller knows: GP0, another
// port, or either (told apart at the store).
enum class PsxPortWordTo { kEither, kGp0, kOther };

// The plain road's word store at `phys` once its bus time is queued: the
// store's count before the port sees it, then the port's store.
template <PsxPortWordTo kTo = PsxPortWordTo::kEither>
[[gnu::always_inline]] inline void psx_port_store_plain_queued(uint32_t phys, uint32_t value) {
    g_guest_store_count++;
    if (kTo == PsxPortWordTo::kGp0 || (kTo == PsxPortWordTo::kEither && phys == 0x1F801810u))
        psx_gp0_store_made(value);
    else
        mmio_write32(phys, value);
}

// The plain road's store behind a busy write queue, out of line so that the
// usual store keeps no frame.
void psx_port_store_plain_behind(uint32_t phys, uint32_t value, uint32_t wait);

// The plain road's word store at `phys` on the port page, holding the bus
// for `wait` cycles: its bus time in the write queue, then the rest.
template <PsxPortWordTo kTo = PsxPortWordTo::kEither>
[[gnu::always_inline]] inline void psx_port_store_plain_word(uint32_t phys, uint32_t value,
                                                             uint32_t wait) {
    if (__builtin_expect(!psx_write_queue_store_alone(wait), 0))
        return psx_port_store_plain_behind(phys, value, wait);
    psx_port_store_plain_queued<kTo>(phys, value);
}

#endif
