// The dormant frame modules on a 640x480 ARGB8888 frame: the previous-frame
// blend, the flash guard while it eases (its slow path) and while frames
// pass, and the in-game menu drawn by the software renderer.
#include <benchmark/benchmark.h>

#include <vector>

#include "launcher/ui/tarvo_flash_guard.h"
#include "launcher/ui/tarvo_frame_blend.h"
#include "launcher/ui/tarvo_runtime_ui.h"

namespace {

// Each benchmark creates one module instance, fills its source frames before the timed loop, runs
// the same instance on every iteration and destroys it afterwards. Items are pixels, 640 x 480 =
// 307,200 per iteration, and rows are 2,560 bytes apart.
constexpr int kW = 640, kH = 480;

// The shift binds tighter than the OR, so alpha stays 0xFF and the hash's top 24 bits become the
// colour: with seed 1, pixel 1 is 0xFF9E3779.
std::vector<uint32_t> frame(uint32_t seed) {
    std::vector<uint32_t> f(kW * kH);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u + seed) >> 8;
    return f;
}

void BM_FrameBlend(benchmark::State& state) {
    TarvoFrameBlend* fb = tarvo_frame_blend_create();
    std::vector<uint32_t> a = frame(1), b = frame(2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarvo_frame_blend_apply(fb, a.data(), kW, kH, kW * 4));
        // Swapping vectors exchanges their buffers without copying pixels, so alternating the
        // input adds almost nothing to the timing.
        std::swap(a, b);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
    tarvo_frame_blend_destroy(fb);
}
BENCHMARK(BM_FrameBlend);

// Alternating white and black keeps the guard easing every black frame.
void BM_FlashGuardFlashing(benchmark::State& state) {
    TarvoFlashGuard* g = tarvo_flash_guard_create();
    std::vector<uint32_t> white(kW * kH, 0xFFFFFFFFu), black(kW * kH, 0xFF000000u), f;
    int n = 0;
    for (auto _ : state) {
        // Even counts take white, odd ones black. The copy restores all 1,228,800 bytes before
        // each call and is part of the measured time.
        f = (n++ & 1) ? black : white;
        benchmark::DoNotOptimize(tarvo_flash_guard_apply(g, f.data(), kW, kH, kW * 4));
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
    tarvo_flash_guard_destroy(g);
}
BENCHMARK(BM_FlashGuardFlashing);

void BM_FlashGuardSteady(benchmark::State& state) {
    TarvoFlashGuard* g = tarvo_flash_guard_create();
    std::vector<uint32_t> f = frame(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(tarvo_flash_guard_apply(g, f.data(), kW, kH, kW * 4));
    state.SetItemsProcessed(state.iterations() * kW * kH);
    tarvo_flash_guard_destroy(g);
}
BENCHMARK(BM_FlashGuardSteady);

int get_value(void*, const TarvoRuntimeUiItem*, int* out) {
    *out = 1;
    return 1;
}

void BM_MenuSoftwareRender(benchmark::State& state) {
    // Value-initialised, so callbacks not set below are null.
    TarvoRuntimeSettingsConfig c{};
    c.features = 0x1FFFF;
    c.ui.get_value = get_value;
    c.ui.subtitle = "Sample game";
    TarvoRuntimeUi* ui = tarvo_runtime_ui_create_standard(&c);
    tarvo_runtime_ui_open(ui);
    tarvo_runtime_ui_enter_section(ui, 1);
    // Not refilled between iterations, so each render starts from whatever the last one left in
    // the buffer.
    std::vector<uint32_t> f = frame(4);
    for (auto _ : state) {
        tarvo_runtime_ui_render_argb8888(ui, f.data(), kW, kH, kW * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
    tarvo_runtime_ui_destroy(ui);
}
BENCHMARK(BM_MenuSoftwareRender);

}  // namespace
