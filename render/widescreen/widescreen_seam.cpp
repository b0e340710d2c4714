// Seam of the widescreen composition steps that are not built yet: every
// step leaves primitives as they are, the automatic UI grouping finds
// nothing and the backdrop, camera view and precise-triangle hooks are idle.
// Each name goes when its step is built.
#include <algorithm>

#include "runtime/core/gte_services.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/sw/sw_wide_services.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/gpu_widescreen.h"
#include "render/widescreen/list_prepass.h"
#include "render/widescreen/ws_sites.h"

extern "C" {

WsUiPrepassEntry ws_ui_prepass[64];
uint32_t ws_ui_prepass_count, ws_ui_prepass_node_count, ws_ui_prepass_rank = 0xFFFF;
uint32_t ws_auto_ui_dense;
uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;
int32_t ws_shared_ui_copy = -1;
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct;
psx_projection_command_fn g_psx_projection_command;

int psx_ws_prim_in_backdrop(void) { return 0; }
// Backdrop values and the aspect cone keep what the guest computed.
int32_t psx_ws_backdrop_x(int32_t x) { return x; }
int32_t psx_ws_backdrop_value(int32_t value, int32_t, int32_t) { return value; }
int psx_ws_aspect_cone_result(uint32_t, int result, uint32_t, int, int, int) { return result; }
int ws_auto_ui_anchor(int32_t* x) {
    *x = 0;
    return 0;
}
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
void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
int ws_tagged_anchor(int32_t*) { return 0; }
void ws_expand_fullscreen_rect(int32_t*, int32_t, int32_t*, int32_t) {}
int32_t ws_sprt_fixed_transform(int32_t*, int32_t, int32_t) { return 0; }
void ws_repeat_textured_rect_reveal(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                    int32_t) {}

void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}

// The GTE's projection squeeze arrives with its precision-geometry hooks;
// until then every aspect projects as 4:3.
void gte_set_display_aspect(int, int) {}

}  // extern "C"
