// Costs on the per-instruction path: a clock charge with the next device
// event far away, the cycle step of generated code (batched inside a
// routine, or running under load credit) and the fast RAM word load.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timers.h"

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
