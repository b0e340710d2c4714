// Word stores from translated code to a port the translator knew, and the
// GP0 store's out-of-line end.
#include "runtime/core/port_store.h"

#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/bus.h"
#include "runtime/core/dma_transfer.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/port_load_waits.h"
#include "runtime/core/port_store_internal.h"
#include "runtime/core/quiet_store.h"
#include "runtime/core/write_queue.h"

namespace {

constexpr uint32_t kGp0 = 0x1F801810u;
constexpr uint32_t kPortBase = 0x1F801000u;
constexpr uint32_t kWordWait = 2;  // the word column of the page's waits

// Whether the bus's own store would take this one as its plain I/O store:
// the context stores through the bus, the cache is not isolated, nothing
// watches all stores (a render pass, lockstep and data shards among them),
// no transfer stores, and the I/O waits apply with no poll proof, so that
// the store's bus time is the page's word wait. Anything else goes to the
// callback untouched.
inline bool plain_port_store(const CPUState* cpu) {
    return cpu->write32 == psx_write_word &&
           ((*g_psx_sr_ptr & PSX_SR_ISOLATE_CACHE) | g_psx_store_attention |
            uint32_t(g_psx_load_switches)) == 0 &&
           g_dma_exec_depth <= 0;
}

// The store's bus time in the write queue and its count, as the bus's own
// store makes them before the device sees it.
inline void queue_port_store(uint32_t phys) {
    psx_write_queue_store(kPortPageWaits.wait[(phys - kPortBase) >> 2][kWordWait]);
    g_guest_store_count++;
}

}  // namespace

[[gnu::noinline]] void psx_gp0_store_rest(uint32_t value, uint32_t left) {
    if (left == PSX_PORT_SYNC_FULL)
        psx_devices_port_sync_full(g_psx_gp0_store.rows);
    else if (left != 0)
        psx_port_step_left(left);
    g_mmio_access_count++;
    g_shadow_mmio_hits += uint64_t(int64_t(g_shadow_mmio_watch));
    psx_port_trace_write(kGp0, value, 4);
    g_psx_gp0_store.store(value);
}

extern "C" {

void mmio_write_gp0(uint32_t value) { psx_gp0_store_made(value); }

void psx_port_store_gp0(CPUState* cpu, uint32_t address, uint32_t value) {
    if (__builtin_expect(!plain_port_store(cpu), 0)) return cpu->write32(address, value);
    queue_port_store(kGp0);
    psx_gp0_store_made(value);
}

void psx_port_store_known_word(CPUState* cpu, uint32_t address, uint32_t value) {
    if (__builtin_expect(!plain_port_store(cpu), 0)) return cpu->write32(address, value);
    const uint32_t phys = address & 0x1FFFFFFFu;
    queue_port_store(phys);
    mmio_write32(phys, value);
}

}  // extern "C"
