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

// Whether the bus's own store would take this one on its plain road: the
// context stores through the bus, and the I/O waits apply with no poll
// proof, so that the store's bus time is the page's word-store wait.
// Anything else goes to the callback untouched.
inline bool plain_port_store(const CPUState* cpu) {
    return cpu->write32 == psx_write_word && psx_port_store_plain(uint32_t(g_psx_load_switches));
}

// The store at `phys` with its wait from the page's table.
template <PsxPortWordTo kTo>
[[gnu::always_inline]] inline void plain_store(uint32_t phys, uint32_t value) {
    psx_port_store_plain_word<kTo>(
        phys, value, kPortPageWaits.wait[(phys - kPortBase) >> 2][kPortWaitWordColumn]);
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

[[gnu::noinline]] void psx_port_store_plain_behind(uint32_t phys, uint32_t value, uint32_t wait) {
    psx_write_queue_store_behind(wait, psx_cycle_count_now());
    psx_port_store_plain_queued(phys, value);
}

extern "C" {

void psx_port_store_gp0(uint32_t value, CPUState* cpu, uint32_t address) {
    if (__builtin_expect(!plain_port_store(cpu), 0)) return cpu->write32(address, value);
    plain_store<PsxPortWordTo::kGp0>(kGp0, value);
}

void psx_port_store_known_word(uint32_t address, uint32_t value, CPUState* cpu) {
    if (__builtin_expect(!plain_port_store(cpu), 0)) return cpu->write32(address, value);
    plain_store<PsxPortWordTo::kOther>(address & 0x1FFFFFFFu, value);  // never GP0
}

}  // extern "C"
