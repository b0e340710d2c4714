// The software present path without a window: scan-out of the displayed
// picture into the staging buffer and the copy into a buffer shaped like the
// streaming texture (pitch 640 x scale, one black row below the frame).
// The GPU's neighbours are quiet stand-ins defined weakly here, so the real
// modules take their place wherever they are linked.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "host/frontend_settings.h"
#include "host/sw_present.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timers.h"
#include "runtime/gpu/display_colour.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/sw_renderer.h"

#define BENCH_WEAK __attribute__((weak))

extern "C" {
BENCH_WEAK void psx_irq_raise(uint32_t, uint32_t) {}
BENCH_WEAK int psx_video_timing_set_pal(int pal) { return pal; }
BENCH_WEAK void gpu_timeline_note(uint8_t, uint32_t, uint32_t) {}
BENCH_WEAK int event_ring_record(int, int) { return 1; }
BENCH_WEAK int event_ring_record_aux(int, int, uint32_t) { return 1; }
BENCH_WEAK uint32_t g_debug_current_func_addr;
BENCH_WEAK CPUState* debug_cpu_ptr;
BENCH_WEAK uint64_t s_frame_count;
BENCH_WEAK uint32_t psx_read_word(uint32_t) { return 0; }
BENCH_WEAK uint32_t psx_read_half(uint32_t) { return 0; }
BENCH_WEAK uint32_t ws_mode;
BENCH_WEAK int32_t ws_cfg_num = 4, ws_cfg_den = 3;
BENCH_WEAK uint32_t ws_clear_reveal;
BENCH_WEAK uint32_t g_bg2d_host_base, g_bg2d_host_size;
BENCH_WEAK uint32_t ws_gameplay_state_addr, ws_gameplay_state_value_count;
BENCH_WEAK uint32_t ws_gameplay_state_values[16];
BENCH_WEAK uint32_t ws_full_2d, ws_gte_game_mode_cfg, ws_precise_nclip_cfg;
BENCH_WEAK uint32_t ws_local_viewport_cfg, ws_local_viewport_slot;
BENCH_WEAK uint32_t ws_local_viewport_state_addr, ws_local_viewport_state_value_count;
BENCH_WEAK uint32_t ws_local_viewport_state_values[16];
BENCH_WEAK int (*s_ws_world_scene_predicate)(void);
BENCH_WEAK void ws_nw_sync_target(void) {}
BENCH_WEAK int gpu_ws_present_native_43(void) { return 1; }
BENCH_WEAK int psx_ws_prim_is_tagged(void) { return 0; }
BENCH_WEAK int ws_local_viewport_draw_target(uint32_t*) { return 0; }
BENCH_WEAK uint32_t ws_disp_w(void) { return 320; }
BENCH_WEAK int32_t ws_xnum = 1, ws_xden = 1;
BENCH_WEAK uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
BENCH_WEAK uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
BENCH_WEAK uint32_t g_bg2d_host_generation;
BENCH_WEAK int g_exec_phase;
BENCH_WEAK WsTag ws_hud_anchor_tags[4096], ws_background_tags[4096], ws_reveal_clear_tags[4096],
    ws_screen_mask_tags[4096], ws_radial_screen_mask_tags[256], ws_repeat_rect_tags[256];
BENCH_WEAK uint32_t ws_background_tags_used;
BENCH_WEAK WsPrimitiveRole ws_primitive_roles[4096];
BENCH_WEAK WsUiPrepassEntry ws_ui_prepass[1];
BENCH_WEAK uint32_t ws_ui_prepass_count;
BENCH_WEAK int32_t ws_shared_ui_copy = -1;
BENCH_WEAK int ws_auto_ui_anchor(int32_t*) { return 0; }
BENCH_WEAK int32_t ws_nw_offset(void) { return 0; }
BENCH_WEAK void ws_view_current(int32_t*) {}
BENCH_WEAK void ws_view_packet(int32_t*) {}
BENCH_WEAK uint32_t ws_anchor_addr, ws_nw_backdrop, ws_hud_sprt;
BENCH_WEAK void parse_vertex(uint32_t w, int32_t* x, int32_t* y) {
    *x = int32_t(w << 21) >> 21;
    *y = int32_t(w << 5) >> 21;
}
BENCH_WEAK int gpu_triangle_rejected(const int32_t*, const int32_t*, int, int) { return 0; }
BENCH_WEAK void prepare_precise_triangle(int, int, int, const int32_t*, const int32_t*) {}
BENCH_WEAK int native_wide_projective_draw(uint32_t) { return 0; }
BENCH_WEAK void draw_area_host_x_bounds(int32_t*, int32_t*) {}
BENCH_WEAK int draw_area_out_rect(int32_t, int32_t, int32_t, int32_t) { return 0; }
BENCH_WEAK int ws_nw_explicit_hud_delta(int32_t* d) {
    *d = 0;
    return 0;
}
BENCH_WEAK int32_t ws_nw_hud_shift(int32_t, int32_t) { return 0; }
BENCH_WEAK void ws_auto_ui_transform_part(int32_t*) {}
BENCH_WEAK void ws_auto_ui_transform_quad(int32_t*, int32_t*) {}
BENCH_WEAK int ws_auto_ui_transform_rect(int32_t*, int32_t, int32_t*, int32_t) { return 0; }
BENCH_WEAK int ws_nw_radial_mask_transform(int32_t*, int32_t*) { return 0; }
BENCH_WEAK void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
BENCH_WEAK int ws_tagged_anchor(int32_t*) { return 0; }
BENCH_WEAK void ws_expand_fullscreen_rect(int32_t*, int32_t, int32_t*, int32_t) {}
BENCH_WEAK int32_t ws_sprt_fixed_transform(int32_t*, int32_t, int32_t) { return 0; }
BENCH_WEAK void ws_repeat_textured_rect_reveal(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                               int32_t, int32_t) {}
BENCH_WEAK int gl_renderer_select_texture_bank_live_clut(uint32_t) { return 0; }
BENCH_WEAK void mod_runtime_on_vblank(void) {}
BENCH_WEAK void text_xlate_vram_upload(uint32_t, uint32_t, uint32_t, uint32_t) {}
BENCH_WEAK uint32_t mod_texture_packet_bank(uint32_t, const uint32_t*, uint32_t) { return 0; }
BENCH_WEAK int psx_netplay_active(void) { return 0; }
BENCH_WEAK uint32_t psx_get_in_exception(void) { return 0; }
BENCH_WEAK int gte_precision_load_word(uint32_t, uint32_t, int16_t*, int16_t*, uint16_t*) {
    return 0;
}
BENCH_WEAK int gte_geometry_correction_enabled(void) { return 0; }
BENCH_WEAK int pgxp_probe_precise_vertex(uint32_t, uint32_t, int32_t, int32_t) { return 0; }
BENCH_WEAK void pgxp_note_rect_bypass(int) {}
BENCH_WEAK void pgxp_set_enabled(int) {}
BENCH_WEAK void pgxp_set_projection_tracking(int) {}
BENCH_WEAK const RendererBackend* gl_backend_get(void) { return nullptr; }
BENCH_WEAK int gl_renderer_select_texture_bank(uint32_t) { return 0; }
BENCH_WEAK int gl_renderer_texture_banks_supported(void) { return 0; }
// The wide pass asks the widescreen layer about backdrops.
BENCH_WEAK int g_ws_bd_stretch_on;
BENCH_WEAK int g_ws_bd_stretch_pct;
BENCH_WEAK int psx_ws_prim_in_backdrop(void) { return 0; }
BENCH_WEAK uint8_t* color_lut_create(const ColorLutParams*) { return nullptr; }
BENCH_WEAK void color_lut_destroy(uint8_t*) {}
BENCH_WEAK int color_lut_is_passthrough(const uint8_t*) { return 0; }
BENCH_WEAK void color_lut_map555(const uint8_t*, uint16_t, uint8_t*, uint8_t*, uint8_t*) {}
// The present path's own neighbours.
BENCH_WEAK int psx_video_timing_is_pal(void) { return 0; }
BENCH_WEAK uint32_t psx_video_timing_generation(void) { return 0; }
BENCH_WEAK int mdec_recently_active(int) { return 0; }
BENCH_WEAK uint64_t latency_ring_frame_begin(void) { return 0; }
BENCH_WEAK void latency_ring_mark(int) {}
BENCH_WEAK void latency_ring_set_backend(const char*) {}
BENCH_WEAK void latency_ring_set_present_mode(int) {}
}

namespace {

void fill_vram() {
    uint16_t* vram = gpu_get_vram();
    for (int i = 0; i < 1024 * 512; i++) vram[i] = uint16_t((i * 2654435761u) >> 17);
}

void present_frame(benchmark::State& state, GpuDisplayInfo info) {
    gr_set_backend(0);
    gpu_init();
    fill_vram();
    g_video_scale = 1;
    sw_present_reset_run();
    std::vector<uint32_t> texture(640 * 577);
    SwStagedFrame f{};
    for (auto _ : state) {
        if (sw_present_stage(&info, &f) != 0) state.SkipWithError("staging failed");
        sw_present_copy_rows(texture.data(), 640, 577, &f);
        benchmark::DoNotOptimize(texture.data());
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
    info.depth24 = 1;
    present_frame(state, info);
}
BENCHMARK(BM_Present24Bit320x240);

}  // namespace
