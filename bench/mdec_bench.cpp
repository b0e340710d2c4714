// MDEC decoding speed: macroblocks (and 8 x 8 blocks, six to a macroblock)
// of a movie-like stream decoded per second through the DMA word functions
// (the console manages about 9,000 macroblocks a second for full-motion
// video), and the IDCT and the colour conversion alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/mdec/mdec_internal.h"

namespace {

constexpr uint32_t kData = 0x1F801820;
constexpr int kMacroblocks = 280;  // one 320x224 frame

// Blocks with a DC word and a handful of low-frequency levels, about as
// dense as movie data.
std::vector<uint32_t> movie_stream(int macroblocks) {
    // The fixed seed gives each run the same stream, so timings can be compared between builds.
    std::mt19937 rng(2024);
    std::vector<uint16_t> h;
    for (int b = 0; b < 6 * macroblocks; ++b) {
        // The quantiser scale, 4, sits above a ten-bit DC level; the 0x1FF mask keeps that level
        // at 0 to 511, so it is not negative.
        h.push_back(uint16_t(4 << 10 | (rng() & 0x1FF)));
        // The first two blocks of each six carry colour difference and get fewer levels than the
        // four luminance blocks after them.
        int levels = b % 6 < 2 ? 3 : 10;
        // Each level skips 0 to 2 zeros and so advances at most three places: ten levels end by
        // coefficient 30 of 63. A level of -32 is stored as 0x3E0.
        for (int i = 0; i < levels; ++i)
            h.push_back(uint16_t((rng() % 3) << 10 | ((rng() % 64 - 32) & 0x3FF)));
        h.push_back(0xFE00);
    }
    // Two halfwords share a word, so an odd count would lose its last one in the division below.
    if (h.size() & 1) h.push_back(0xFE00);
    std::vector<uint32_t> w(h.size() / 2);
    for (size_t i = 0; i < w.size(); ++i) w[i] = h[2 * i] | uint32_t(h[2 * i + 1]) << 16;
    return w;
}

void setup_tables() {
    mdec_init();
    mdec_write(kData, 0x40000001);
    // Two tables of 64 bytes make exactly 32 words, which must all arrive before the next command
    // word.
    for (int i = 0; i < 32; ++i) mdec_write(kData, 0x06050403);
    mdec_write(kData, 0x60000000);
    for (int i = 0; i < 32; ++i) mdec_write(kData, 0x5A825A82u - uint32_t(i) * 0x01000100u);
}

void BM_DecodeFrame(benchmark::State& state) {
    const uint32_t depth = uint32_t(state.range(0));
    setup_tables();
    std::vector<uint32_t> in = movie_stream(kMacroblocks);
    // The size is read before the insertion, so the count leaves out the command word: 560 blocks
    // of 5 halfwords and 1120 of 12 make 16240 halfwords, or 8120 words.
    in.insert(in.begin(), 0x20000000u | depth << 27 | uint32_t(in.size()));
    // 192 words hold a macroblock's 256 pixels at 3 bytes each; 15-bit output fills only 128 of
    // them.
    std::vector<uint32_t> out(kMacroblocks * 192);
    for (auto _ : state) {
        mdec_dma_write_words(in.data(), uint32_t(in.size()));
        uint32_t words = mdec_dma_read_words(out.data(), uint32_t(out.size()));
        benchmark::DoNotOptimize(words);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMacroblocks);
    state.counters["blocks_per_s"] = benchmark::Counter(
        double(state.iterations()) * kMacroblocks * 6, benchmark::Counter::kIsRate);
    state.counters["x_console"] = benchmark::Counter(
        double(state.iterations()) * kMacroblocks / 9000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeFrame)->Arg(2)->Arg(3)->ArgName("depth");

template <void (*Idct)(const int16_t*, const int16_t*, int8_t*)>
void BM_Idct(benchmark::State& state) {
    std::mt19937 rng(1);
    alignas(16) int16_t table[64], coef[16][64] = {};
    for (auto& t : table) t = int16_t(int(rng() % 8192) - 4096);
    // A position drawn twice is overwritten, so a block has at most ten nonzero coefficients.
    for (auto& block : coef)
        for (int i = 0; i < 10; ++i) block[rng() % 64] = int16_t(int(rng() % 2048) - 1024);
    alignas(16) int8_t out[64];
    size_t i = 0;
    for (auto _ : state) {
        // The mask walks the sixteen blocks in turn, so the timing does not rest on one block's
        // pattern.
        Idct(coef[i++ & 15], table, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Idct<mdec_detail::idct_fast>)->Name("BM_IdctFast");
BENCHMARK(BM_Idct<mdec_detail::idct_reference>)->Name("BM_IdctReference");

// One macroblock's colour conversion; arg 0: 15-bit, 1: 24-bit.
template <mdec_detail::ColourMacroblockFn Colour>
void BM_Colour(benchmark::State& state) {
    std::mt19937 rng(3);
    alignas(16) int8_t blk[6][64];
    for (auto& b : blk)
        for (int8_t& v : b) v = int8_t(rng());
    const mdec_detail::ColourFormat f{uint8_t(state.range(0)), 0, 1};
    alignas(16) uint8_t out[768];
    for (auto _ : state) {
        Colour(blk, f, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Colour<mdec_detail::colour_macroblock_fast>)
    ->Name("BM_ColourFast")
    ->Arg(0)
    ->Arg(1)
    ->ArgName("depth24");
BENCHMARK(BM_Colour<mdec_detail::colour_macroblock_reference>)
    ->Name("BM_ColourReference")
    ->Arg(0)
    ->Arg(1)
    ->ArgName("depth24");

}  // namespace
