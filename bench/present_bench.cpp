// The software present path without a window: scan-out of the displayed
// picture into the staging buffer and the copy into a buffer shaped like the
// streaming texture (pitch 640 x scale, one black row below the frame).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/frontend/frontend_settings.h"
#include "host/frontend/sw_present.h"
#include "host/settings/runtime_settings_record.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timers.h"
#include "runtime/gpu/display_colour.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/sw/sw_renderer.h"

namespace {

void fill_vram() {
    uint16_t* vram = gpu_get_vram();
    // The unsigned product wraps at 32 bits and the shift keeps its top 15, so bit 15 of each
    // pixel stays clear: i = 1 gives 0x4F1B.
    for (int i = 0; i < 1024 * 512; i++) vram[i] = uint16_t((i * 2654435761u) >> 17);
}

void present_frame(benchmark::State& state, GpuDisplayInfo info) {
    gr_set_backend(0);
    gpu_init();
    // Filled after gpu_init, so nothing the initialisation does to VRAM can replace the pattern.
    fill_vram();
    g_settings.video.scale = 1;
    sw_present_reset_run();
    // Sized for the tallest case, 576 rows and the black one below, whatever the picture's own
    // size.
    std::vector<uint32_t> texture(640 * 577);
    SwStagedFrame f{};
    for (auto _ : state) {
        // Staging fills f, which the copy then reads, so the two calls must keep this order.
        if (sw_present_stage(&info, &f) != 0) state.SkipWithError("staging failed");
        sw_present_copy_rows(texture.data(), 640, 577, &f);
        benchmark::DoNotOptimize(texture.data());
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // f still describes the last staged frame here, so the pixel count follows the staged size
    // rather than info.
    state.SetItemsProcessed(int64_t(state.iterations()) * f.w * f.h);
}

void BM_Present15Bit320x240(benchmark::State& state) {
    GpuDisplayInfo info{};
    info.width = 320;
    info.height = info.frame_height = 240;
    present_frame(state, info);
}
BENCHMARK(BM_Present15Bit320x240);

void BM_Present15Bit640x480(benchmark::State& state) {
    GpuDisplayInfo info{};
    info.width = 640;
    info.height = info.frame_height = 480;
    present_frame(state, info);
}
BENCHMARK(BM_Present15Bit640x480);

void BM_Present24Bit320x240(benchmark::State& state) {
    GpuDisplayInfo info{};
    info.width = 320;
    info.height = info.frame_height = 240;
    // At three bytes a pixel, a row of 320 pixels spans 480 VRAM halfwords instead of 320.
    info.depth24 = 1;
    present_frame(state, info);
}
BENCHMARK(BM_Present24Bit320x240);

}  // namespace
