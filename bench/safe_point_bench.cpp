// The two fast paths of the safe point, taken at every block exit of
// translated code: nothing pending, and a line pending with interrupts off.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"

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
