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

extern "C" {

int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct;
psx_projection_command_fn g_psx_projection_command;

int psx_ws_prim_in_backdrop(void) { return 0; }
void ws_view_current(int32_t view[5]) { std::fill(view, view + 5, 0); }
void ws_view_packet(int32_t view[5]) { std::fill(view, view + 5, 0); }

void draw_area_host_x_bounds(int32_t*, int32_t*) {}
int draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t b[6];
    gpu_get_draw_area(b);
    if (w <= 0 || h <= 0) return 1;
    return x + w - 1 < b[0] || x > b[2] || y + h - 1 < b[1] || y > b[3];
}
void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
void ws_expand_fullscreen_rect(int32_t*, int32_t, int32_t*, int32_t) {}
void ws_repeat_textured_rect_reveal(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                    int32_t) {}

// The GTE's projection squeeze arrives with its precision-geometry hooks;
// until then every aspect projects as 4:3.
void gte_set_display_aspect(int, int) {}

}  // extern "C"
