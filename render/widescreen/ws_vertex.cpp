// Vertex decoding with its widescreen exceptions, the triangle size test
// with its native-wide relief, the hand-over of precise (16.16) vertex
// positions to the backend, and the projective redraw of textured polygons
// through the OpenGL renderer. All of it works on the packet in gp0_cmd_buf.
#include <algorithm>

#include "render/widescreen/wide_renderer_hooks.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/core/bus.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"

using bx_gpu::g_gpu;
using bx_gpu::kNoSource;

namespace {

constexpr int32_t kPreciseMin = -0x0FFFFFFF, kPreciseMax = 0x0FFFFFFE;

// World geometry on a native-wide frame may reach past the 11-bit range.
bool world_packet() {
    if (g_gpu_ws.ws_mode != 2 || g_gpu.gp0.gp0_cmd_source_addr == kNoSource) return false;
    uint8_t hud = 0, world = 0;
    if (!ws_primitive_role(&hud, &world) || !world) return false;
    return gpu_ws_present_native_43() == 0;
}

bool wide_x_packet() {
    if (g_gpu.gp0.gp0_cmd_source_addr == kNoSource) return false;
    if (ws_host_arena_marker(g_gpu.gp0.gp0_cmd_source_addr & 0x1FFFFFFFu)) return true;
    return world_packet();
}

// Word index of vertex v in the polygon packet: stride of 1, plus the
// texture word and the colour word where the command has them.
int vertex_word(int v) {
    const uint32_t w0 = g_gpu.gp0.gp0_cmd_buf[0];
    const int stride = 1 + int((w0 >> 26) & 1) + int((w0 >> 28) & 1);
    return stride * v + 1;
}

// The clamped vertex is what the console's 11 bits could carry; its
// precise x must lie beyond the clamp, anything else must agree exactly.
bool precise_vertex_known(int v) {
    const int k = vertex_word(v);
    const uint32_t word = g_gpu.gp0.gp0_cmd_buf[k];
    int32_t x, y;
    parse_vertex(word, &x, &y);
    int32_t px = 0, py = 0;
    uint16_t z = 0;
    if (!gte_precision_load_word(g_gpu.gp0.gp0_cmd_source_addr + 4u * uint32_t(k), word, &px, &py,
                                 &z))
        return false;
    if ((py >> 16) != y || y == -1024 || y == 1023) return false;
    if (px < kPreciseMin || px > kPreciseMax) return false;
    const int32_t X = px >> 16;
    if (x == -1024) return X <= -1024;
    if (x == 1023) return X >= 1023;
    return X == x;
}

bool extent_too_large(const int32_t* xs, const int32_t* ys) {
    const int32_t w = std::max({xs[0], xs[1], xs[2]}) - std::min({xs[0], xs[1], xs[2]});
    const int32_t h = std::max({ys[0], ys[1], ys[2]}) - std::min({ys[0], ys[1], ys[2]});
    return w >= 1024 || h >= 512;
}

bool native_wide_frame() { return ws_native_wide_active() != 0; }

}  // namespace

extern "C" {

// A GP0 vertex word: signed 11-bit x in bits 0-10, y in bits 16-26; the
// whole low half as x for host-arena packets and native-wide world geometry.
void parse_vertex(uint32_t word, int32_t* x, int32_t* y) {
    *y = int32_t(word << 5) >> 21;
    if (wide_x_packet())
        *x = int16_t(word & 0xFFFF);
    else
        *x = int32_t(word << 21) >> 21;
}

// The console drops a triangle (vertices a, 1, b) reaching 1024 across or
// 512 down; the native-wide canvas draws it when its true positions are known.
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int a, int b) {
    const int32_t x[3] = {xs[a], xs[1], xs[b]}, y[3] = {ys[a], ys[1], ys[b]};
    if (!extent_too_large(x, y)) return 0;
    if (!bx_gpu::g_gpu.correction.s_native_wide_projection_correction || g_gpu_ws.ws_mode != 2 ||
        !native_wide_frame() || ws_nw_offset() <= 0 || gr_backend() != 1 ||
        g_gpu.gp0.gp0_cmd_source_addr == kNoSource)
        return 1;
    const int v[3] = {a, 1, b};
    for (int i = 0; i < 3; i++)
        if (!precise_vertex_known(v[i])) return 1;
    return 0;
}

void prepare_precise_triangle(int wa, int wb, int wc, const int32_t* xs, const int32_t* ys) {
    const bool projection = bx_gpu::g_gpu.correction.s_native_wide_projection_correction != 0;
    const bool wide = native_wide_frame();
    if (gr_backend() == 1)
        g_wide_renderer.note_wide_triangle_recovery(
            projection && wide && extent_too_large(xs, ys) ? 1 : 0);
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    const bool geometry = gte_geometry_correction_enabled() != 0;
    if (!geometry && !projection) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const bool clamp_relief = projection && wide && ws_nw_configured_offset() > 0;
    const int idx[3] = {wa, wb, wc};
    int32_t out[6];
    bool precise = false;
    int found = 0;
    for (int i = 0; i < 3; i++) {
        const uint32_t word = g_gpu.gp0.gp0_cmd_buf[idx[i]];
        int32_t x, y;
        parse_vertex(word, &x, &y);
        int32_t px = x * 65536, py = y * 65536;
        const uint32_t address = g_gpu.gp0.gp0_cmd_source_addr == kNoSource
                                     ? kNoSource
                                     : g_gpu.gp0.gp0_cmd_source_addr + 4u * uint32_t(idx[i]);
        if (geometry) {
            int16_t depth = 0;
            if (pgxp_get_precise_vertex(address, word, x, y, &px, &py, &depth)) {
                precise = true;
                found++;
            }
        }
        if (clamp_relief && (x == -1024 || x == 1023) && address != kNoSource) {
            int32_t qx = 0, qy = 0;
            uint16_t z = 0;
            if (gte_precision_load_word(address, word, &qx, &qy, &z) && (qy >> 16) == y &&
                qx >= kPreciseMin && qx <= kPreciseMax &&
                (x == -1024 ? qx < -1024 * 65536 : qx >= 1024 * 65536)) {
                px = qx;
                bx_gpu::g_gpu.correction.s_native_wide_projection_vertices++;
                precise = true;
            }
        }
        // The executor's own move of the vertex (draw offset, HUD shift,
        // squash) carries into the sub-pixel position.
        out[2 * i] = px + (xs[i] - x) * 65536;
        out[2 * i + 1] = py + (ys[i] - y) * 65536;
    }
    if (geometry) pgxp_note_triangle(found);
    if (precise)
        gr_set_precise_triangle(1, out[0], out[1], out[2], out[3], out[4], out[5]);
    else
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

// Draws a textured polygon from the GTE's recorded projection when one of
// its vertices was clamped or lies behind the near plane; 1 when drawn.
int native_wide_projective_draw(uint32_t) {
    if (!pgxp_projection_tracking() ||
        !bx_gpu::g_gpu.correction.s_native_wide_projection_correction || g_gpu_ws.ws_mode != 2 ||
        g_gpu.gp0.gp0_cmd_source_addr == kNoSource || !native_wide_frame() || ws_nw_offset() <= 0 ||
        gr_backend() != 1 || !g_wide_renderer.projective_supported())
        return 0;
    const uint32_t cmd = g_gpu.gp0.gp0_cmd_buf[0] >> 24;
    const int n = (cmd & 8) ? 4 : 3;
    const bool gouraud = cmd & 0x10;
    const int stride = gouraud ? 3 : 2;
    GlProjectedVertex v[4];
    bool needed = false;
    for (int i = 0; i < n; i++) {
        const int k = 1 + stride * i;
        const uint32_t word = g_gpu.gp0.gp0_cmd_buf[k];
        float rec[4];
        if (!pgxp_load_projection(g_gpu.gp0.gp0_cmd_source_addr + 4u * uint32_t(k), word, rec))
            return 0;
        int32_t x, y;
        parse_vertex(word, &x, &y);
        if (rec[3] > rec[2] || x == -1024 || x == 1023 || y == -1024 || y == 1023) needed = true;
        const uint32_t colour = gouraud ? g_gpu.gp0.gp0_cmd_buf[k - 1] : g_gpu.gp0.gp0_cmd_buf[0];
        const uint32_t uv = g_gpu.gp0.gp0_cmd_buf[k + 1];
        const double w = rec[2];
        v[i] = {rec[0] + bx_gpu::g_gpu.draw.draw_offset_x * w,
                rec[1] + bx_gpu::g_gpu.draw.draw_offset_y * w,
                w,
                double(uv & 0xFF),
                double((uv >> 8) & 0xFF),
                double(colour & 0xFF) / 255.0,
                double((colour >> 8) & 0xFF) / 255.0,
                double((colour >> 16) & 0xFF) / 255.0};
    }
    if (!needed) return 0;
    const uint32_t page = g_gpu.gp0.gp0_cmd_buf[gouraud ? 5 : 4] >> 16;
    const uint32_t clut = g_gpu.gp0.gp0_cmd_buf[2] >> 16;
    bx_gpu::gpu_set_texpage(page);
    const int blend = (cmd & 2) ? int(bx_gpu::g_gpu.draw.semi_transparency) : -1;
    const int clut_x = int((clut << 4) & 0x3F0), clut_y = int((clut >> 6) & 0x1FF);
    const int correction = int(bx_gpu::g_gpu.correction.s_texture_correction_enabled);
    g_wide_renderer.draw_projected_triangle(v, int(page & 0x1FF), clut_x, clut_y, int(cmd & 1),
                                            blend, correction);
    if (n == 4) {
        const GlProjectedVertex second[3] = {v[2], v[1], v[3]};
        g_wide_renderer.draw_projected_triangle(second, int(page & 0x1FF), clut_x, clut_y,
                                                int(cmd & 1), blend, correction);
    }
    return 1;
}

}  // extern "C"
