// The OpenGL presenter's cadence in a hidden window on SDL's offscreen
// driver: guest frames presented directly, unchanged frames skipped, and
// frames blended at 120 and 240 presents per second from 60. The blended
// figures are wall-clock rates (presents and guest frames per second) and
// the processor time the waits cost; on llvmpipe they serve to catch
// regressions only.
#include <benchmark/benchmark.h>

#include <vector>

#include "gl_bench_window.h"
#include "render/gl/gl_interpolation.h"
#include "render/gl/gl_renderer.h"

namespace {

std::vector<uint16_t> g_vram(1024 * 512);

// As the frontend asks while blending: the presenter paces, not vsync.
bool renderer_up() { return gl_bench_renderer(320, 240, g_vram.data(), true); }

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

// One changed guest frame presented per iteration; counts the swaps.
void present_frames(benchmark::State& state) {
    int i = 0;
    guest_frame(i++);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    swaps();
    for (auto _ : state) {
        guest_frame(i++);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    }
    state.counters["presents/s"] = benchmark::Counter(double(swaps()), benchmark::Counter::kIsRate);
}

void BM_PresentDirect(benchmark::State& state) {
    if (!renderer_up()) return state.SkipWithError("no OpenGL context");
    set_blending(0, 0);
    present_frames(state);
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
    present_frames(state);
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
