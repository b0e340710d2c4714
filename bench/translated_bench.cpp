// Speed of translated guest code: a CPU-bound guest program (integer loops,
// memory traffic, calls, a switch table) translated by bx-translate and run
// through the game dispatcher with the real clock and timed loads. Reports
// guest instructions and guest cycles per host second, and the multiple of
// the console's 33.8688 MHz that the guest cycles make.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/core/cycles.h"
#include "translated_harness.h"

extern "C" {
uint64_t g_psx_translated_instructions;
}

namespace {

constexpr uint32_t kRounds = 0x80100000u, kResult = 0x80100004u;

void BM_TranslatedWorkload(benchmark::State& state) {
    TranslatedMachine m;
    m.boot(guest_image_path("workload.exe"));
    const uint32_t rounds = uint32_t(state.range(0));
    uint64_t insns = 0, cycles = 0;
    for (auto _ : state) {
        m.set_word(kRounds, rounds);
        m.ctx.gpr[29] = 0x801FFF00u;
        const uint64_t i0 = g_psx_translated_instructions, c0 = psx_get_cycle_count();
        m.run(m.entry);
        insns += g_psx_translated_instructions - i0;
        cycles += psx_get_cycle_count() - c0;
        benchmark::DoNotOptimize(m.word(kResult));
    }
    state.counters["guest_insn_per_s"] = benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    state.counters["guest_cycles_per_s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["x_console"] =
        benchmark::Counter(double(cycles) / double(PSX_CPU_HZ), benchmark::Counter::kIsRate);
    state.counters["cycles_per_insn"] = insns ? double(cycles) / double(insns) : 0.0;
}
BENCHMARK(BM_TranslatedWorkload)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
