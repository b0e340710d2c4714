// HUD placement: in native wide a HUD element moves out to the new screen
// edge by the native-wide offset; in squeeze mode it is squashed toward an
// anchor (an edge, the centre, a tagged or an automatic anchor) so that it
// keeps its shape once the 4:3 picture is stretched. Every step leaves the
// coordinates alone when the common gate fails.
#include <algorithm>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/gpu_internal.h"

using bx_gpu::g_gpu;
using bx_gpu::kNoSource;

extern "C" {

uint64_t ws_auto_ui_transform_count;

}  // extern "C"

namespace {

// Mode set, no native predicate veto, not presented as native 4:3.
bool gate() { return g_gpu_ws.ws_mode != 0 && gpu_ws_present_native_43() == 0; }
bool squeeze_off() {
    return g_gpu_ws.ws_xnum == g_gpu_ws.ws_xden || (g_gpu_ws.ws_mode != 0 && !gate());
}

int32_t disp_w() { return int32_t(ws_disp_w()); }
int32_t disp_x() { return int32_t(ws_disp_x()); }

int32_t display_height() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.height ? int32_t(info.height) : 240;
}

int32_t squash(int32_t v, int32_t anchor) { return anchor + bx_gpu::squeeze(v - anchor); }
int32_t squash_width(int32_t w) {
    return std::max<int32_t>(
        1, int32_t((int64_t(w) * g_gpu_ws.ws_xnum + g_gpu_ws.ws_xden / 2) / g_gpu_ws.ws_xden));
}

// The two copies of a shared split-screen UI element sit a quarter display
// width left and right of the centre.
int32_t shared_copy_shift() {
    if (g_gpu_ws.ws_shared_ui_copy < 0) return 0;
    const int32_t wd = disp_w();
    return (g_gpu_ws.ws_shared_ui_copy == 1 ? 3 * wd / 4 : wd / 4) - wd / 2;
}

// -1 left, 1 right, 0 centre: the box centre's third of the displayed width.
int side(int32_t x, int32_t w) {
    const int32_t wd = disp_w(), a = ws_ui_anchor_for_bounds(x - disp_x(), w, wd);
    return a == 0 ? -1 : a == wd ? 1 : 0;
}

bool full_screen_or_large(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t wd = disp_w(), H = display_height(), dx = disp_x();
    if (x <= dx && x + w >= dx + wd && y <= 0 && y + h >= H) return true;
    return w > wd / 2 && h > H / 4;
}

bool in_left_hud_range() {
    if (g_gpu.gp0.gp0_cmd_source_addr == kNoSource) return false;
    const uint32_t lo = g_gpu_ws.ws_nw_left_hud_packet_lo, hi = g_gpu_ws.ws_nw_left_hud_packet_hi;
    const uint32_t a = g_gpu.gp0.gp0_cmd_source_addr & 0x1FFFFFFFu;
    return lo < hi && lo <= a && a < hi;
}

// An explicit tag or a sprite tag places the packet; the automatic squash
// stays out of the way.
bool placed_elsewhere() {
    if (ws_nw_explicit_hud_delta(nullptr)) return true;
    return g_gpu_ws.ws_mode != 0 && g_gpu.gp0.gp0_cmd_source_addr != kNoSource &&
           psx_ws_prim_is_tagged();
}

bool auto_squash_polygon(int32_t* xs, int n) {
    int32_t anchor;
    if (!ws_auto_ui_anchor(&anchor)) return false;
    const int32_t shift = shared_copy_shift();
    for (int k = 0; k < n; k++) xs[k] = squash(xs[k], anchor) + shift;
    ws_auto_ui_transform_count++;
    return true;
}

}  // namespace

extern "C" {

int32_t ws_nw_hud_shift(int32_t x, int32_t w) {
    if (g_gpu_ws.ws_mode != 2 || !gate()) return 0;
    if (g_gpu_ws.g_bg2d_host_size != 0) {
        uint8_t hud = 0, world = 0;
        if (ws_primitive_role(&hud, &world) && world) return 0;
    }
    const int32_t offset = ws_nw_configured_offset();
    if (offset <= 0) return 0;
    uint8_t hud = 0;
    if (ws_primitive_role(&hud, nullptr) && hud != 0) return hud == 1 ? offset : -offset;
    int32_t delta;
    if (ws_nw_explicit_hud_delta(&delta)) return delta;
    if (!in_left_hud_range() && !ws_nw_hud_corners) return 0;
    if (g_gpu_ws.ws_anchor_addr && !ws_nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    return side(x, w) * offset;
}

int ws_nw_explicit_hud_delta(int32_t* delta) {
    if (delta) *delta = 0;
    if (!gate()) return 0;
    const WsPacketTag* t = bx_gpu::packet_tag(
        g_gpu_ws_tags.ws_hud_anchor_tags, bx_gpu::g_gpu.gp0.gp0_words_needed, &ws_hud_tag_stats);
    if (!t) return 0;
    const int32_t offset = ws_nw_offset();
    if (delta && offset > 0) *delta = t->role == 255 ? -offset : t->role == 1 ? offset : 0;
    return 1;
}

int ws_tagged_anchor(int32_t* anchor) {
    if (g_gpu_ws.ws_xnum == g_gpu_ws.ws_xden) return 0;
    if (g_gpu_ws.ws_mode != 0 && !gate()) return 0;
    if (g_gpu.gp0.gp0_cmd_source_addr == kNoSource) return 0;
    return ws_sprite_anchor(anchor);
}

int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t w) {
    if (squeeze_off()) return 0;
    int32_t anchor;
    if (ws_sprite_anchor(&anchor)) {
        *x = squash(*x, anchor);
        return squash_width(w);
    }
    int32_t w2 = w;
    if (!ws_nw_explicit_hud_delta(nullptr) && ws_auto_ui_transform_rect(x, y, &w2, w)) return w2;
    if (!g_gpu_ws.ws_hud_sprt) return 0;
    const int s = side(*x, w);
    anchor = disp_x() + (s < 0 ? 0 : s > 0 ? disp_w() : disp_w() / 2);
    *x = squash(*x, anchor);
    return squash_width(w);
}

int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    if (full_screen_or_large(*x, y, *w, h)) return 0;
    int32_t anchor;
    if (!ws_auto_ui_anchor(&anchor)) return 0;
    *x = squash(*x, anchor) + shared_copy_shift();
    *w = squash_width(*w);
    ws_auto_ui_transform_count++;
    return 1;
}

void ws_auto_ui_transform_part(int32_t* xs) {
    if (placed_elsewhere()) return;
    auto_squash_polygon(xs, 3);
}

void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys) {
    if (placed_elsewhere()) return;
    if (ws_axis_aligned_quad(xs, ys)) {
        const int32_t x0 = std::min({xs[0], xs[1], xs[2], xs[3]});
        const int32_t x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
        const int32_t y0 = std::min({ys[0], ys[1], ys[2], ys[3]});
        const int32_t y1 = std::max({ys[0], ys[1], ys[2], ys[3]});
        if (full_screen_or_large(x0, y0, x1 - x0, y1 - y0)) return;
    }
    auto_squash_polygon(xs, 4);
}

}  // extern "C"
