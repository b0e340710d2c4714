// The two fast paths of the safe point, taken at every block exit of
// translated code: nothing pending, and a line pending with interrupts off.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"

// Neighbours the safe point and the run loop call, for as long as the
// runtime lacks them: weak, so the real modules take over once linked.
extern "C" {
#define BX_WEAK __attribute__((weak))
BX_WEAK uint32_t g_dirty_safe_resume_pc;
BX_WEAK int g_dirty_interp_active;
BX_WEAK int g_exec_phase;
BX_WEAK uint32_t g_cosim_dirty_pump_site;
BX_WEAK uint32_t g_async_rfe_resume_pc;
BX_WEAK uint32_t g_sentinel_reach_async;
BX_WEAK uint64_t g_sentinel_reach_traps;
BX_WEAK uint64_t g_async_rfe_fire_count;
BX_WEAK int32_t g_call_unit_depth;
BX_WEAK uint32_t g_ls_mode;
BX_WEAK uint32_t g_ls_replay_active;
BX_WEAK int32_t g_ls_suppress_record;
BX_WEAK uint32_t g_ds_recording;
BX_WEAK int32_t g_dma_exec_depth;
BX_WEAK int g_ram_read_watch_active;
BX_WEAK uint64_t g_guest_store_count;
BX_WEAK uint64_t g_mmio_access_count;
BX_WEAK uint32_t g_plp_cycle_diag;
BX_WEAK uint64_t s_frame_count;
BX_WEAK CPUState* debug_cpu_ptr;
BX_WEAK void overlay_loader_shadow_escape_fixup(uint64_t, uint32_t) {}
BX_WEAK int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
BX_WEAK void overlay_loader_shadow_scheduler_escape_fixup(void) {}
BX_WEAK void savestate_poll(CPUState*, uint32_t) {}
BX_WEAK void psx_selfcheck_poll(CPUState*, uint32_t) {}
BX_WEAK void psx_rewind_poll(CPUState*, uint32_t) {}
BX_WEAK int psx_selfcheck_enabled(void) { return 0; }
BX_WEAK int psx_mod_function_entry_active(void) { return 0; }
BX_WEAK void ls_note_exception_entry(void) {}
BX_WEAK void debug_server_poll(void) {}
BX_WEAK void ds_note_thread_switch(void) {}
BX_WEAK int parity_trace_is_armed(void) { return 0; }
BX_WEAK void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                 uint32_t (*)(CPUState*, uint32_t), CPUState*) {}
BX_WEAK void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
BX_WEAK int psx_crash_trace_dump(const char*, void*) { return 0; }
BX_WEAK uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }
BX_WEAK uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
BX_WEAK void event_ring_record(int32_t, int32_t) {}
BX_WEAK void event_ring_record_aux(int32_t, int32_t, int32_t) {}
BX_WEAK void device_trace_note(uint32_t, uint32_t) {}
BX_WEAK void starvation_watchdog_check(void) {}
BX_WEAK void starvation_ring_pc_sample(void) {}
BX_WEAK void psx_host_write_word(uint32_t, uint32_t) {}
BX_WEAK uint32_t psx_read_word(uint32_t) { return 0; }
BX_WEAK uint32_t psx_read_half(uint32_t) { return 0; }
BX_WEAK uint32_t psx_read_byte(uint32_t) { return 0; }
BX_WEAK void dirty_ram_ld_delay_discard(void) {}
BX_WEAK void dirty_ram_irq_ambient_resync_after_restore(void) {}
BX_WEAK void cdrom_advance(uint32_t) {}
BX_WEAK uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
BX_WEAK void dma_advance(uint32_t) {}
BX_WEAK uint32_t dma_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
BX_WEAK uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return 0xFFFFFFFFu; }
BX_WEAK uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
BX_WEAK void sio_advance(int32_t) {}
BX_WEAK uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
BX_WEAK uint32_t sio_get_seq(void) { return 0; }
BX_WEAK int sio_card_protocol_active(void) { return 0; }
BX_WEAK uint16_t spu_ctrl_read(void) { return 0; }
BX_WEAK void gpu_vblank_tick(void) {}
BX_WEAK void gpu_vblank_clear_deferred_present(void) {}
}

namespace {

void fast_path(benchmark::State& state, uint32_t sr, uint32_t lines) {
    CPUState cpu{};
    psx_cycles_reset_for_boot();
    interrupts_init();
    i_stat = lines;
    i_mask = lines;
    cpu.cop0[PSX_COP0_SR] = sr;
    for (auto _ : state) {
        psx_check_interrupts_at(&cpu, 0x80010000u);
        benchmark::ClobberMemory();
    }
}

void BM_CheckNothingPending(benchmark::State& state) { fast_path(state, 0x401, 0); }
void BM_CheckInterruptsOff(benchmark::State& state) { fast_path(state, 0x400, 1); }

BENCHMARK(BM_CheckNothingPending);
BENCHMARK(BM_CheckInterruptsOff);

}  // namespace
