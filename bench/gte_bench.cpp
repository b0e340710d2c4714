// Cost of one GTE command on the CPU words: unpack, arithmetic, write-back.
// The projection hook and the clock charge around it are not included.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/core/gte.h"
#include "runtime/core/gte_state.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/precision_geometry.h"

namespace {

// A typical scene: unit-ish rotation, a camera offset, three vertices ahead
// of the eye, lights and colours in range.
CPUState scene() {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    const uint32_t ctrl[][2] = {
        {0, 0x00200FF0},  {1, 0xFFE00010},  {2, 0x00100FF0},  {3, 0x0020FFF0},  {4, 0x0FF0},
        {5, 120},         {6, 0xFFFFFF80},  {7, 3000},        {8, 0x08000400},  {9, 0x02000100},
        {10, 0x0400F000}, {11, 0x01000800}, {12, 0x0C00},     {13, 0x200},      {14, 0x180},
        {15, 0x100},      {16, 0x00000C00}, {17, 0x0A000000}, {18, 0x00000000}, {19, 0x00000800},
        {20, 0x0E00},     {21, 0x400},      {22, 0x500},      {23, 0x600},      {24, 160 << 16},
        {25, 120 << 16},  {26, 320},        {27, 0xFF80},     {28, 0x01400000}, {29, 0x155},
        {30, 0x100}};
    for (const auto& c : ctrl) gte_write_ctrl(&cpu, c[0], c[1]);
    const uint32_t data[][2] = {{0, 0x0064FF38}, {1, 0x0190}, {2, 0xFF9C00C8}, {3, 0x01F4},
                                {4, 0x00320032}, {5, 0x0258}, {6, 0x30806040}, {8, 0x0800}};
    for (const auto& d : data) gte_write_data(&cpu, d[0], d[1]);
    return cpu;
}

void run(benchmark::State& state, uint32_t word) {
    CPUState cpu = scene();
    for (auto _ : state) {
        Brantovex::GTE::execute_on_words(cpu, word);
        benchmark::DoNotOptimize(cpu.gte_data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_RTPS(benchmark::State& state) { run(state, 0x01 | (1u << 19)); }
void BM_RTPT(benchmark::State& state) { run(state, 0x30 | (1u << 19)); }
void BM_NCLIP(benchmark::State& state) { run(state, 0x06); }
void BM_NCDS(benchmark::State& state) { run(state, 0x13 | (1u << 19)); }
void BM_NCDT(benchmark::State& state) { run(state, 0x16 | (1u << 19)); }
void BM_MVMVA(benchmark::State& state) { run(state, 0x12 | (1u << 19)); }
BENCHMARK(BM_RTPS);
BENCHMARK(BM_RTPT);

// RTPT with precision geometry and geometry correction on: the SXY shadows,
// the precise positions and the correction cache follow every vertex.
void BM_RTPT_Precise(benchmark::State& state) {
    gte_geometry_correction_set(1);
    pgxp_set_enabled(1);
    run(state, 0x30 | (1u << 19));
    pgxp_set_enabled(0);
    gte_geometry_correction_set(0);
}
BENCHMARK(BM_RTPT_Precise);
BENCHMARK(BM_NCLIP);
BENCHMARK(BM_NCDS);
BENCHMARK(BM_NCDT);
BENCHMARK(BM_MVMVA);

// The register moves around the commands.
void BM_MTC2_MFC2(benchmark::State& state) {
    CPUState cpu = scene();
    uint32_t v = 1;
    for (auto _ : state) {
        gte_write_data(&cpu, 0, v);
        v += gte_read_data(&cpu, 28);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MTC2_MFC2);

// One vertex lookup of the GPU: Arg 0 a word served from its shadow, 1 a
// word whose shadow describes another value (the integer answer).
void BM_PreciseVertexLookup(benchmark::State& state) {
    constexpr uint32_t kAddress = 0x80040000u, kWord = (50u << 16) | 100u;
    pgxp_set_enabled(1);
    pgxp_test_seed_gte_sxy(2, kWord, (100 << 16) | 0x4000, (50 << 16) | 0x4000, 300, 1);
    gte_precision_store_word(kAddress, 14);
    const uint32_t word = state.range(0) ? kWord + 1 : kWord;
    int32_t x = 0, y = 0;
    int16_t z = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pgxp_get_precise_vertex(kAddress, word, int16_t(word),
                                                         int16_t(word >> 16), &x, &y, &z));
        benchmark::DoNotOptimize(x);
    }
    pgxp_set_enabled(0);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PreciseVertexLookup)->Arg(0)->Arg(1);

}  // namespace
