// Speed of translated guest code: a CPU-bound guest program (integer loops,
// memory traffic, calls, a switch table) translated by bx-translate and run
// through the game dispatcher with the real clock and timed loads. Reports
// guest instructions and guest cycles per host second, and the multiple of
// the console's 33.8688 MHz that the guest cycles make.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/dispatch/game_dispatch.h"
#include "translated_harness.h"

extern "C" {
uint64_t g_psx_translated_instructions;
}

namespace {

constexpr uint32_t kRounds = 0x80100000u, kResult = 0x80100004u;

void BM_TranslatedWorkload(benchmark::State& state) {
    TranslatedMachine m;
    m.boot(guest_image_path("workload.exe"));
    g_psx_icache_active = int(state.range(1));  // the instruction cache model off or on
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
    // No instruction counted: the routines are not the ones that ran (empty
    // game tables linked in their place).
    if (insns == 0) state.SkipWithError("no translated guest instruction ran");
    state.counters["guest_insn_per_s"] =
        benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    state.counters["guest_cycles_per_s"] =
        benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["x_console"] =
        benchmark::Counter(double(cycles) / double(PSX_CPU_HZ), benchmark::Counter::kIsRate);
    state.counters["cycles_per_insn"] = insns ? double(cycles) / double(insns) : 0.0;
}
BENCHMARK(BM_TranslatedWorkload)
    ->ArgNames({"rounds", "icache"})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One game dispatch lookup per guest word of the translated text, as the
// dirty-RAM dispatcher asks it for every game address it meets.
void BM_GameDispatchLookup(benchmark::State& state) {
    TranslatedMachine m;
    m.boot(guest_image_path("workload.exe"));
    const uint32_t lo = 0x80000000u | k_psx_game_text_lo, words = k_psx_game_text_bytes / 4;
    uint64_t found = 0, lookups = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < words; i++)
            found += psx_game_dispatch_lookup(lo + 4 * i) != nullptr;
        lookups += words;
    }
    benchmark::DoNotOptimize(found);
    if (found == 0) state.SkipWithError("no translated routine found");
    state.counters["lookups_per_s"] =
        benchmark::Counter(double(lookups), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GameDispatchLookup);

}  // namespace
