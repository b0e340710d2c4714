// The OpenGL presenter's cadence in a hidden window on SDL's offscreen
// driver: guest frames presented directly, unchanged frames skipped, and
// frames blended at 120 and 240 presents per second from 60. The blended
// figures are wall-clock rates (presents and guest frames per second) and
// the processor time the waits cost; on llvmpipe they serve to catch
// regressions only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/sdl_compat.h"
#include "render/gl/gl_interpolation.h"
#include "render/gl/gl_renderer.h"

namespace {

std::vector<uint16_t> g_vram(1024 * 512);

bool renderer_up() {
    static int up = -1;
    if (up < 0) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        up = 0;
        if (sdlc_init_video() != 0) return false;
        sdlc_gl_set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        sdlc_gl_set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        sdlc_gl_set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_Window* w = sdlc_create_window("gl bench", 320, 240,
                                           int(SDLC_WINDOW_OPENGL) | SDLC_WINDOW_HIDDEN);
        if (!w) return false;
        glb_init(g_vram.data());
        glb_set_scale(1);
        // As the frontend asks while blending: the presenter paces, not vsync.
        gl_renderer_set_swap_interval(0);
        up = gl_renderer_init_context(w) ? 1 : 0;
    }
    return up == 1;
}

void set_blending(int on, double target) {
    gl_renderer_set_interpolation(on, 60.0, target, 60.0, 0);
    gl_renderer_set_interpolation_suspended(0);
}

uint64_t swaps() {
    uint64_t n = 0;
    gl_renderer_present_probe_take(nullptr, &n, nullptr, nullptr);
    return n;
}

// A guest frame that changed: one pixel drawn inside the display area.
void guest_frame(int i) { glb_fill_rect(16 * (i & 15), 16, 16, 16, uint16_t(i * 997)); }

void BM_PresentDirect(benchmark::State& state) {
    if (!renderer_up()) return state.SkipWithError("no OpenGL context");
    set_blending(0, 0);
    int i = 0;
    swaps();
    for (auto _ : state) {
        guest_frame(i++);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    }
    state.counters["presents/s"] =
        benchmark::Counter(double(swaps()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PresentDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PresentUnchanged(benchmark::State& state) {
    if (!renderer_up()) return state.SkipWithError("no OpenGL context");
    set_blending(0, 0);
    for (int k = 0; k < 10; ++k) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    swaps();
    for (auto _ : state) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    state.counters["swaps"] = double(swaps());
}
BENCHMARK(BM_PresentUnchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One guest frame per iteration; the presenter waits out each interval, so
// real time per iteration is the source period and presents/s the cadence.
void BM_PresentBlended(benchmark::State& state) {
    if (!renderer_up()) return state.SkipWithError("no OpenGL context");
    set_blending(1, double(state.range(0)));
    int i = 0;
    guest_frame(i++);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    swaps();
    for (auto _ : state) {
        guest_frame(i++);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    }
    state.counters["presents/s"] =
        benchmark::Counter(double(swaps()), benchmark::Counter::kIsRate);
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    set_blending(0, 0);
}
BENCHMARK(BM_PresentBlended)
    ->Arg(120)
    ->Arg(240)
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
