// Host-to-GPU VRAM uploads on the OpenGL renderer, in a hidden window on
// SDL's offscreen driver: whole-VRAM flushes, batches of transfer
// rectangles, and a row of single-pixel writes that merges into one
// rectangle. On llvmpipe the figures serve to catch regressions only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/sdl_compat.h"
#include "render/gl/gl_renderer.h"

namespace {

std::vector<uint16_t> g_vram(1024 * 512);

// The renderer, brought up once at scale 1; null when no context exists.
bool renderer_up() {
    static int up = -1;
    if (up < 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        up = 0;
        if (sdlc_init_video() != 0) return false;
        sdlc_gl_set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        sdlc_gl_set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        sdlc_gl_set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_Window* w =
            sdlc_create_window("gl bench", 64, 64, int(SDLC_WINDOW_OPENGL) | SDLC_WINDOW_HIDDEN);
        if (!w) return false;
        for (size_t i = 0; i < g_vram.size(); ++i) g_vram[i] = uint16_t(i * 40503u);
        glb_init(g_vram.data());
        glb_set_scale(1);
        up = gl_renderer_init_context(w) ? 1 : 0;
    }
    return up == 1;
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
