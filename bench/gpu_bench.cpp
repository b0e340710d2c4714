// GP0 words per second through the port, the command decoder and the
// software rasteriser: a stream of small textured triangles and one of
// 16x16 sprites. The GPU's neighbours are quiet stand-ins defined weakly
// here, so the real modules take their place wherever they are linked.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "diagnostics/diagnostics.h"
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
}

namespace {

uint32_t vertex(int x, int y) { return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF); }

void set_up() {
    gr_set_backend(0);
    gpu_init();
    gpu_ws_census_set(0);  // the census is a tuning aid, off in play
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
    gpu_write_gp0(0xE5000000u);
    // A 4-bit texture page with its CLUT.
    for (int i = 0; i < 64 * 256; i++) gpu_get_vram()[(i / 64) * 1024 + 512 + i % 64] = uint16_t(i * 37);
    for (int i = 0; i < 16; i++) gpu_get_vram()[480 * 1024 + i] = uint16_t(0x1000 + i * 0x111);
}

void run(benchmark::State& state, const std::vector<uint32_t>& stream) {
    set_up();
    for (auto _ : state) {
        for (uint32_t w : stream) gpu_write_gp0(w);
    }
    state.counters["words/s"] = benchmark::Counter(double(stream.size()) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// 16-pixel textured triangles across the screen, 7 words each.
void BM_Gp0TexturedTriangles(benchmark::State& state) {
    std::vector<uint32_t> s;
    const uint32_t clut = (480u << 6) << 16, page = (8u | 0u << 7) << 16;
    for (int i = 0; i < 512; i++) {
        const int x = (i * 37) % 300, y = (i * 53) % 220;
        s.insert(s.end(), {0x24808080u, vertex(x, y), clut | 0x0000u, vertex(x + 16, y),
                           page | 0x000Fu, vertex(x, y + 16), 0x0F00u});
    }
    run(state, s);
}
BENCHMARK(BM_Gp0TexturedTriangles);

// 16x16 textured sprites, 3 words each.
void BM_Gp0Sprites(benchmark::State& state) {
    std::vector<uint32_t> s = {0xE1000008u};
    const uint32_t clut = (480u << 6) << 16;
    for (int i = 0; i < 512; i++) {
        const int x = (i * 37) % 300, y = (i * 53) % 220;
        s.insert(s.end(), {0x7D808080u, vertex(x, y), clut | uint32_t((i & 7) << 4)});
    }
    run(state, s);
}
BENCHMARK(BM_Gp0Sprites);

// Words that only pass through the port: a CPU-to-VRAM upload.
void BM_Gp0Upload(benchmark::State& state) {
    std::vector<uint32_t> s = {0xA0000000u, vertex(0, 256), 0x00400100u};  // 256 x 64
    for (int i = 0; i < 256 * 64 / 2; i++) s.push_back(0x12345678u + uint32_t(i));
    run(state, s);
}
BENCHMARK(BM_Gp0Upload);

}  // namespace
