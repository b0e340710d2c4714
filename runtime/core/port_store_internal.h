// The GP0 store's end that the I/O dispatch and the translated code's own
// store share (C++ only, inside the core).
#ifndef BRANTOVEX_RUNTIME_CORE_PORT_STORE_INTERNAL_H
#define BRANTOVEX_RUNTIME_CORE_PORT_STORE_INTERNAL_H

#include <stdint.h>

#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/port_sync.h"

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

#endif
