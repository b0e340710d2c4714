// The backdrop test the software rasteriser asks once per primitive on a
// native-wide 16:9 frame: the phase path with nothing tagged, and the worst
// case of a background-tagged packet (8-slot probe, packet hash) followed by
// the role probe; and the widened x bounds every executor asks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/sw/sw_wide_services.h"

namespace {

constexpr uint32_t kNode = 0x80003000u;
constexpr uint32_t kQuad[5] = {0x28603010u, 0x00000000u, 0x00000140u, 0x00780000u, 0x00780140u};

void set_up(bool tagged) {
    s_frame_count = 1000;
    gr_set_backend(0);
    gpu_init();
    gpu_write_gp1(0x08000001u);  // 320 x 240
    gpu_write_gp1(0x05000000u);  // shown at x 0
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    std::memcpy(memory_get_ram_ptr() + (kNode & 0x1FFFFF) + 4, kQuad, sizeof kQuad);
    std::memset(g_gpu_ws_tags.ws_background_tags, 0, sizeof g_gpu_ws_tags.ws_background_tags);
    g_gpu_ws_tags.ws_background_tags_used = 0;
    if (tagged) gpu_ws_tag_background_prim(kNode);
    std::memcpy(bx_gpu::g_gpu.gp0.gp0_cmd_buf, kQuad, sizeof kQuad);
    bx_gpu::g_gpu.gp0.gp0_words_needed = 5;
    bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = kNode + 4;
}

void BM_PrimInBackdropPhase(benchmark::State& state) {
    set_up(false);
    gpu_ws_set_nw_phase_backdrop(1);
    for (auto _ : state) benchmark::DoNotOptimize(psx_ws_prim_in_backdrop());
    gpu_ws_set_nw_phase_backdrop(0);
}
BENCHMARK(BM_PrimInBackdropPhase);

void BM_PrimInBackdropTagged(benchmark::State& state) {
    set_up(true);
    for (auto _ : state) benchmark::DoNotOptimize(psx_ws_prim_in_backdrop());
}
BENCHMARK(BM_PrimInBackdropTagged);

void BM_WidenedXBounds(benchmark::State& state) {
    set_up(false);
    int32_t left = 0, right = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(draw_area_host_x_bounds(&left, &right));
        benchmark::DoNotOptimize(left);
    }
}
BENCHMARK(BM_WidenedXBounds);

}  // namespace
