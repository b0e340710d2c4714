// Seam of the widescreen layer and render passes (render/widescreen), which
// are not built yet: widescreen is off, nothing is tagged, every composition
// step leaves primitives as they are, and no render pass runs. The GPU skips
// the composition steps while the mode is 0; the definitions that matter then
// give the plain 4:3 answers. Delete this file when the layer arrives.
#include <algorithm>

#include "render/widescreen/gpu_widescreen.h"
#include "render/widescreen/list_prepass.h"
#include "render/widescreen/widescreen.h"
#include "runtime/core/gte_services.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/sw/sw_wide_services.h"

extern "C" {

uint32_t ws_mode;
int32_t ws_cfg_num = 4, ws_cfg_den = 3;
uint32_t ws_clear_reveal;
uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;
uint32_t ws_gameplay_state_addr, ws_gameplay_state_value_count;
uint32_t ws_gameplay_state_values[16];
uint32_t ws_full_2d, ws_gte_game_mode_cfg, ws_precise_nclip_cfg;
uint32_t ws_local_viewport_cfg, ws_local_viewport_slot;
uint32_t ws_local_viewport_state_addr, ws_local_viewport_state_value_count;
uint32_t ws_local_viewport_state_values[16];
int (*s_ws_world_scene_predicate)(void);
int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr, ws_nw_backdrop, ws_hud_sprt;
uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
WsTag ws_hud_anchor_tags[4096], ws_background_tags[4096], ws_reveal_clear_tags[4096],
    ws_screen_mask_tags[4096], ws_radial_screen_mask_tags[256], ws_repeat_rect_tags[256];
uint32_t ws_background_tags_used;
WsPrimitiveRole ws_primitive_roles[4096];
WsUiPrepassEntry ws_ui_prepass[64];
uint32_t ws_ui_prepass_count;
int32_t ws_shared_ui_copy = -1;
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct;
psx_projection_command_fn g_psx_projection_command;

void ws_nw_sync_target(void) {}
int gpu_ws_present_native_43(void) { return ws_mode == 0; }
int psx_ws_prim_is_tagged(void) { return 0; }
int psx_ws_prim_in_backdrop(void) { return 0; }
int ws_local_viewport_draw_target(uint32_t*) { return 0; }
uint32_t ws_disp_w(void) { return 320; }
int ws_auto_ui_anchor(int32_t* x) {
    *x = 0;
    return 0;
}
int32_t ws_nw_offset(void) { return 0; }
void ws_view_current(int32_t view[5]) { std::fill(view, view + 5, 0); }
void ws_view_packet(int32_t view[5]) { std::fill(view, view + 5, 0); }

// A GP0 vertex word: signed 11-bit x in bits 0-10, y in bits 16-26.
void parse_vertex(uint32_t word, int32_t* x, int32_t* y) {
    *x = int32_t(word << 21) >> 21;
    *y = int32_t(word << 5) >> 21;
}
// The console drops a triangle whose extent reaches 1024 across or 512 down.
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int i, int j) {
    const int32_t x[3] = {xs[i], xs[1], xs[j]}, y[3] = {ys[i], ys[1], ys[j]};
    const int32_t w = std::max({x[0], x[1], x[2]}) - std::min({x[0], x[1], x[2]});
    const int32_t h = std::max({y[0], y[1], y[2]}) - std::min({y[0], y[1], y[2]});
    return w >= 1024 || h >= 512;
}
void prepare_precise_triangle(int, int, int, const int32_t*, const int32_t*) {}
int native_wide_projective_draw(uint32_t) { return 0; }
void draw_area_host_x_bounds(int32_t*, int32_t*) {}
int draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t b[6];
    gpu_get_draw_area(b);
    if (w <= 0 || h <= 0) return 1;
    return x + w - 1 < b[0] || x > b[2] || y + h - 1 < b[1] || y > b[3];
}
int ws_nw_explicit_hud_delta(int32_t* delta) {
    *delta = 0;
    return 0;
}
int32_t ws_nw_hud_shift(int32_t, int32_t) { return 0; }
void ws_auto_ui_transform_part(int32_t*) {}
void ws_auto_ui_transform_quad(int32_t*, int32_t*) {}
int ws_auto_ui_transform_rect(int32_t*, int32_t, int32_t*, int32_t) { return 0; }
int ws_nw_radial_mask_transform(int32_t*, int32_t*) { return 0; }
void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
int ws_tagged_anchor(int32_t*) { return 0; }
void ws_expand_fullscreen_rect(int32_t*, int32_t, int32_t*, int32_t) {}
int32_t ws_sprt_fixed_transform(int32_t*, int32_t, int32_t) { return 0; }
void ws_repeat_textured_rect_reveal(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                    int32_t) {}

void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}

void psx_ws_note_gte_project(int) {}

// The frontend's widescreen configuration: kept, but the modes stay off
// until the layer that draws them exists.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int) {
    ws_cfg_num = num > 0 && den > 0 ? num : 4;
    ws_cfg_den = num > 0 && den > 0 ? den : 3;
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = uint32_t(hud_sprt);
}
int gpu_ws_display_width(void) { return int(ws_disp_w()); }
// The GTE's projection squeeze arrives with its precision-geometry hooks;
// until then every aspect projects as 4:3.
void gte_set_display_aspect(int, int) {}

}  // extern "C"
