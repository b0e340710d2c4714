// Costs on the per-instruction path: a clock charge with the next device
// event far away, the cycle step of generated code (batched inside a
// routine, or running under load credit) and the fast RAM word load.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "generated/psx_runtime.h"
#include "runtime/core/clock_neighbours.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timers.h"

// The devices, GPU, bus and diagnostics that the clock calls, for as long as
// the runtime lacks them: weak, so the real modules take over once linked.
extern "C" {
#define BX_WEAK __attribute__((weak))
BX_WEAK uint32_t g_ls_mode;
BX_WEAK uint32_t g_ls_replay_active;
BX_WEAK uint32_t g_ds_recording;
BX_WEAK int32_t g_dma_exec_depth;
BX_WEAK int g_ram_read_watch_active;
BX_WEAK uint32_t g_psx_call_bail;
BX_WEAK int g_precise_mode;
BX_WEAK uint64_t g_guest_store_count;
BX_WEAK uint64_t g_mmio_access_count;
BX_WEAK uint32_t g_plp_cycle_diag;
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
BX_WEAK uint32_t psx_read_word(uint32_t) { return 0; }
BX_WEAK uint32_t psx_read_half(uint32_t) { return 0; }
BX_WEAK uint32_t psx_read_byte(uint32_t) { return 0; }
BX_WEAK uint32_t psx_get_in_exception(void) { return 0; }
BX_WEAK void dirty_ram_ld_delay_discard(void) {}
BX_WEAK void dirty_ram_irq_ambient_resync_after_restore(void) {}
BX_WEAK int psx_netplay_active(void) { return 0; }
BX_WEAK int psx_selfcheck_enabled(void) { return 0; }
BX_WEAK int event_ring_record(int, int) { return 1; }
BX_WEAK int event_ring_record_aux(int, int, uint32_t) { return 1; }
BX_WEAK void device_trace_note(int, uint32_t) {}
BX_WEAK void starvation_watchdog_check(void) {}
BX_WEAK void starvation_ring_pc_sample(void) {}
BX_WEAK void psx_safe_point_reset_for_boot(void) {}
BX_WEAK void psx_safe_point_resync_after_restore(void) {}
}

namespace {

constexpr int64_t kPerIteration = 1000000;

void fresh_clock() {
    timers_init();
    psx_cycles_reset_for_boot();
    interrupts_init();
    psx_devices_service_to_now();
}

// The exact charge: one add and one compare until the deadline, which the
// devices' horizon keeps at most 16,384 cycles ahead.
void BM_ChargeFarHorizon(benchmark::State& state) {
    fresh_clock();
    for (auto _ : state) {
        for (int64_t i = 0; i < kPerIteration; i++) psx_advance_cycles(1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPerIteration);
}
BENCHMARK(BM_ChargeFarHorizon);

// The step inside a routine with no credit: one add to the batch, committed
// by the block-exit flush every 16 instructions.
void BM_StepInRoutine(benchmark::State& state) {
    fresh_clock();
    CPUState cpu{};
    cpu.pending_load_reg = PSX_NO_REG;
    g_psx_cyc_bb_defer = 1;
    for (auto _ : state) {
        for (int64_t i = 0; i < kPerIteration; i += 16) {
            for (int k = 0; k < 16; k++) {
                psx_cyc_step(&cpu, (1u << 4) | (1u << 5));
                benchmark::ClobberMemory();
            }
            psx_cyc_batch_flush();
        }
        benchmark::ClobberMemory();
    }
    g_psx_cyc_bb_defer = 0;
    state.SetItemsProcessed(state.iterations() * kPerIteration);
}
BENCHMARK(BM_StepInRoutine);

// The step running under load credit: one byte compare and decrement.
void BM_StepUnderCredit(benchmark::State& state) {
    fresh_clock();
    CPUState cpu{};
    cpu.pending_load_reg = PSX_NO_REG;
    g_psx_cyc_bb_defer = 1;
    for (auto _ : state) {
        for (int64_t i = 0; i < kPerIteration; i++) {
            if (cpu.load_credit[0] == 0) cpu.load_credit[0] = 255;
            psx_cyc_step(&cpu, 1u << 4);
            benchmark::ClobberMemory();
        }
        benchmark::ClobberMemory();
    }
    psx_cyc_batch_flush();
    g_psx_cyc_bb_defer = 0;
    state.SetItemsProcessed(state.iterations() * kPerIteration);
}
BENCHMARK(BM_StepUnderCredit);

// LW from RAM inside a routine: one mask, no call, plus the load's timing.
void BM_FastLoadWord(benchmark::State& state) {
    fresh_clock();
    CPUState cpu{};
    cpu.pending_load_reg = PSX_NO_REG;
    psx_load_delay_enabled();
    g_psx_cyc_bb_defer = 1;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kPerIteration; i += 16) {
            for (uint32_t k = 0; k < 16; k++)
                sum += psx_cyc_load_word(&cpu, 0x80010000u + 4 * k, 2 + (k & 7), 1u << 29);
            psx_cyc_batch_flush();
        }
        benchmark::DoNotOptimize(sum);
    }
    g_psx_cyc_bb_defer = 0;
    state.SetItemsProcessed(state.iterations() * kPerIteration);
}
BENCHMARK(BM_FastLoadWord);

}  // namespace
