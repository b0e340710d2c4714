// The plain composition steps: what the GP0 path does with no widescreen
// layer attached, as the layer itself does while it is off.
#include "runtime/gpu/gpu_ws_hooks.h"

#include <algorithm>

#include "platform/take_set_slots.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"

using bx_gpu::g_gpu;
using bx_gpu::kNoSource;

namespace {

// Only decodes the word; no shift or scaling is applied.
void plain_vertex(uint32_t word, int32_t* x, int32_t* y) {
    *x = bx_gpu::vertex_x(word);
    *y = bx_gpu::vertex_y(word);
}

// The console drops a triangle (vertices i, 1, j) reaching 1024 across or
// 512 down.
int plain_triangle_rejected(const int32_t* xs, const int32_t* ys, int i, int j) {
    const int32_t x[3] = {xs[i], xs[1], xs[j]}, y[3] = {ys[i], ys[1], ys[j]};
    // The extent is the largest minus the smallest coordinate, so vertices at 0 and 1023 are kept
    // while 0 and 1024 are rejected.
    const int32_t w = std::max({x[0], x[1], x[2]}) - std::min({x[0], x[1], x[2]});
    const int32_t h = std::max({y[0], y[1], y[2]}) - std::min({y[0], y[1], y[2]});
    return w >= 1024 || h >= 512;
}

// Precise vertex positions from the geometry correction alone.
void plain_precise_triangle(int i0, int i1, int i2, const int32_t* xs, const int32_t* ys) {
    // Cleared on every path, so a perspective setup from an earlier triangle cannot carry over
    // into this one.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    const bool geometry = gte_geometry_correction_enabled() != 0;
    if (!geometry && !g_gpu.correction.s_native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const int idx[3] = {i0, i1, i2};
    int32_t out[6];
    bool precise = false;
    int found = 0;
    for (int i = 0; i < 3; i++) {
        // The untouched command word is decoded again because the lookup is given the original
        // vertex, while xs and ys may already have been moved.
        const uint32_t word = g_gpu.gp0.gp0_cmd_buf[idx[i]];
        const int32_t x = bx_gpu::vertex_x(word), y = bx_gpu::vertex_y(word);
        // Starts from the whole-pixel position in 16.16 fixed point, where 5 becomes 327680, so a
        // vertex that is never looked up still has a usable position.
        int32_t px = x * 65536, py = y * 65536;
        if (geometry) {
            // Vertex words are four bytes apart: index 3 of a packet at 0x100 lies at 0x10C.
            // kNoSource is passed on unchanged, since adding an offset would make it look like a
            // real address.
            const uint32_t address = g_gpu.gp0.gp0_cmd_source_addr == kNoSource
                                         ? kNoSource
                                         : g_gpu.gp0.gp0_cmd_source_addr + 4u * uint32_t(idx[i]);
            int16_t depth = 0;
            if (pgxp_get_precise_vertex(address, word, x, y, &px, &py, &depth)) {
                precise = true;
                found++;
            }
        }
        // Applies the whole-pixel move between decoded and final position while keeping the
        // fraction: a vertex decoded at 10, refined to 10.5 and moved to 170 comes out as 170.5.
        out[2 * i] = px + (xs[i] - x) * 65536;
        out[2 * i + 1] = py + (ys[i] - y) * 65536;
    }
    if (geometry) pgxp_note_triangle(found);
    // One refined vertex is enough; the other corners then use what they have. With only the
    // projection correction on, no lookup runs and this ends up clearing the precise triangle.
    if (precise)
        gr_set_precise_triangle(1, out[0], out[1], out[2], out[3], out[4], out[5]);
    else
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

int plain_projective_draw(uint32_t) { return 0; }

// Either pointer may be null, and the right edge is also the return value.
int32_t plain_x_bounds(int32_t* left, int32_t* right) {
    if (left) *left = int32_t(g_gpu.draw.draw_area_left);
    if (right) *right = int32_t(g_gpu.draw.draw_area_right);
    return int32_t(g_gpu.draw.draw_area_right);
}

// The area's edges are inclusive, so a triangle touching one by a single pixel is not out. Only
// the first three vertices are read.
int plain_out_bbox(const int32_t* xs, const int32_t* ys) {
    const int32_t x0 = std::min({xs[0], xs[1], xs[2]}), x1 = std::max({xs[0], xs[1], xs[2]});
    const int32_t y0 = std::min({ys[0], ys[1], ys[2]}), y1 = std::max({ys[0], ys[1], ys[2]});
    return x0 > int32_t(g_gpu.draw.draw_area_right) || x1 < int32_t(g_gpu.draw.draw_area_left) ||
           y1 < int32_t(g_gpu.draw.draw_area_top) || y0 > int32_t(g_gpu.draw.draw_area_bottom);
}

int plain_out_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h == 0) return 1;
    // x + w is one past the last column: a rectangle at 10 with width 5 covers 10 to 14 and is out
    // for an area starting at 15.
    return !(
        int32_t(g_gpu.draw.draw_area_left) < x + w && int32_t(g_gpu.draw.draw_area_right) >= x &&
        int32_t(g_gpu.draw.draw_area_top) < y + h && y <= int32_t(g_gpu.draw.draw_area_bottom));
}

void plain_repeat_reveal(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

int answer_no() { return 0; }

uint32_t plain_disp_w() {
    const uint32_t w = bx_gpu::display_width(nullptr);
    // Falls back to 320 so that callers never receive a width of zero.
    return w ? w : 320;
}

int32_t plain_offset() { return 0; }
int plain_draw_target(uint32_t*) { return 0; }

// Resets the wide view to zeros before turning the target off, leaving no earlier view behind.
void plain_sync_target() {
    gr_wide_set_view(0, 0, 0, 0);
    gr_wide_disable_target();
}

void plain_view(int32_t view[5]) { std::fill(view, view + 5, 0); }

// Returns 0 without writing the output, unlike plain_hud_delta, which also stores a zero. Callers
// must check the result before reading the anchor.
int plain_anchor(int32_t*) { return 0; }

int plain_hud_delta(int32_t* delta) {
    if (delta) *delta = 0;
    return 0;
}

int32_t plain_hud_shift(int32_t, int32_t) { return 0; }
void keep_part(int32_t*) {}
void keep_quad(int32_t*, int32_t*) {}
// The keep functions leave the coordinates as they are; where there is a result, 0 goes with that.
int keep_rect(int32_t*, int32_t, int32_t*, int32_t) { return 0; }
int keep_radial(int32_t*, int32_t*) { return 0; }
void keep_fullscreen(int32_t*, int32_t, int32_t*, int32_t) {}
int32_t keep_sprt(int32_t*, int32_t, int32_t) { return 0; }

// Designated initialisers must follow the order of the struct's members, and a slot left out would
// be a null pointer. A new hook therefore needs an entry here at its declared place.
constexpr GpuWsHooks kPlain = {
    .parse_vertex = plain_vertex,
    .gpu_triangle_rejected = plain_triangle_rejected,
    .prepare_precise_triangle = plain_precise_triangle,
    .native_wide_projective_draw = plain_projective_draw,
    .draw_area_host_x_bounds = plain_x_bounds,
    .draw_area_out_bbox = plain_out_bbox,
    .draw_area_out_rect = plain_out_rect,
    .ws_repeat_textured_rect_reveal = plain_repeat_reveal,
    .gpu_ws_present_native_43 = answer_no,
    .ws_disp_w = plain_disp_w,
    .ws_nw_offset = plain_offset,
    .ws_local_viewport_draw_target = plain_draw_target,
    .ws_nw_sync_target = plain_sync_target,
    .ws_view_current = plain_view,
    .ws_view_packet = plain_view,
    .psx_ws_prim_is_tagged = answer_no,
    .psx_ws_prim_in_backdrop = answer_no,
    .ws_tagged_anchor = plain_anchor,
    .ws_nw_explicit_hud_delta = plain_hud_delta,
    .ws_nw_hud_shift = plain_hud_shift,
    .ws_auto_ui_anchor = plain_anchor,
    .ws_auto_ui_transform_part = keep_part,
    .ws_auto_ui_transform_quad = keep_quad,
    .ws_auto_ui_transform_rect = keep_rect,
    .ws_nw_radial_mask_transform = keep_radial,
    .ws_nw_backdrop_stretch_quad = keep_quad,
    .ws_expand_fullscreen_rect = keep_fullscreen,
    .ws_sprt_fixed_transform = keep_sprt,
};

}  // namespace

extern "C" {

// Constant-initialised, so a layer attaching from a static initialiser of
// its own never sees them unset.
const GpuWsHooks g_gpu_ws_plain_hooks = kPlain;
// The live table starts as a copy of the plain steps, and constinit stops the build if it ever
// needs run-time initialisation.
constinit GpuWsHooks g_gpu_ws_hooks = kPlain;

// Changes only the live table; the plain one is const and keeps the default steps available.
void gpu_ws_attach_hooks(const GpuWsHooks* hooks) { take_set_slots(g_gpu_ws_hooks, hooks); }

}  // extern "C"
