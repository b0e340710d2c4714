// Host-to-GPU VRAM uploads on the OpenGL renderer, in a hidden window on
// SDL's offscreen driver: whole-VRAM flushes, batches of transfer
// rectangles, and a row of single-pixel writes that merges into one
// rectangle. On llvmpipe the figures serve to catch regressions only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "gl_bench_window.h"
#include "render/gl/gl_renderer.h"

namespace {

std::vector<uint16_t> g_vram(1024 * 512);

// The renderer, brought up once at scale 1 over a patterned VRAM.
bool renderer_up() {
    static const bool filled = [] {
        for (size_t i = 0; i < g_vram.size(); ++i) g_vram[i] = uint16_t(i * 40503u);
        return true;
    }();
    return filled && gl_bench_renderer(64, 64, g_vram.data(), false);
}

// Waits for the GPU by reading one word back.
void finish() {
    uint16_t w = 0;
    gl_renderer_fbo_peek(0, 0, 1, 1, &w);
    benchmark::DoNotOptimize(w);
}

void report(benchmark::State& state, int64_t rects, int64_t pixels) {
    state.counters["rects/s"] =
        benchmark::Counter(double(rects) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["Mpx/s"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void BM_UploadTransfers(benchmark::State& state) {
    if (!renderer_up()) return state.SkipWithError("no OpenGL context");
    const int w = int(state.range(0)), h = int(state.range(1)), n = int(state.range(2));
    const std::vector<uint16_t> words(size_t(w) * size_t(h), 0x7C1F);
    for (auto _ : state) {
        // Apart from each other, so no two merge.
        for (int i = 0; i < n; ++i)
            glb_vram_transfer_in((i * w * 2) & 1023, (((i * w * 2) >> 10) * h * 2) & 511, w, h,
                                 words.data());
        gl_renderer_flush_cpu_uploads();
        finish();
    }
    report(state, n, int64_t(n) * w * h);
}
BENCHMARK(BM_UploadTransfers)
    ->Args({1024, 512, 1})
    ->Args({64, 64, 16})
    ->Args({16, 16, 16})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_UploadPixelRow(benchmark::State& state) {
    if (!renderer_up()) return state.SkipWithError("no OpenGL context");
    for (auto _ : state) {
        for (int x = 0; x < 256; ++x) glb_vram_write(x, 100, uint16_t(x));
        gl_renderer_flush_cpu_uploads();
        finish();
    }
    report(state, 1, 256);
}
BENCHMARK(BM_UploadPixelRow)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
