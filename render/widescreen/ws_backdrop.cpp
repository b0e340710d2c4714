// Backdrop classification of the packet being executed, the widening of
// full-screen rectangles and the stretch of screen-covering backdrop quads
// over the native-wide canvas.
#include <algorithm>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/sw/sw_wide_services.h"

using namespace bx_gpu;

extern "C" {

uint32_t s_dbg_match_n, s_dbg_match_tagged;
uint32_t g_dbg_match_n, g_dbg_match_tagged;

}  // extern "C"

namespace {

// A vertex lies near a bounding-box edge when within 24 pixels of it.
bool near(int32_t a, int32_t edge) { return a - edge <= 24 && edge - a <= 24; }

// A new frame restarts the phase: everything before its first gouraud
// polygon is backdrop.
void restart_phase(uint32_t frame) {
    if (uint32_t(g_gpu.ws.s_bg_phase_frame) == frame) return;
    g_gpu.ws.s_bg_phase_frame = int32_t(frame);
    g_gpu.ws.s_bg_phase_over = 0;
}

// A background-tagged packet of a native-wide frame, 0 to 2 frames after
// the latest background tag.
bool background_tagged(uint32_t frame) {
    if (!g_gpu_ws_tags.ws_background_tags_used || g_gpu.gp0.gp0_cmd_source_addr == kNoSource)
        return false;
    const uint32_t a = g_gpu.gp0.gp0_cmd_source_addr & 0x1FFFFFFFu;
    if (a >= 0x200000u || (a & 3) || g_gpu.gp0.gp0_words_needed < 1 ||
        g_gpu.gp0.gp0_words_needed > 12)
        return false;
    if (frame - ws_background_tag_frame > 2 || !ws_native_wide_active()) return false;
    return packet_tagged(g_gpu_ws_tags.ws_background_tags, g_gpu.gp0.gp0_words_needed,
                         &ws_background_tag_stats);
}

}  // namespace

extern "C" {

int psx_ws_prim_in_backdrop(void) {
    const uint32_t frame = frame_now();
    if (background_tagged(frame)) return 1;
    uint8_t hud = 0, world = 0;
    if (g_gpu.gp0.gp0_cmd_source_addr != kNoSource && ws_primitive_role(&hud, &world) && world)
        return 0;
    const uint32_t op = g_gpu.gp0.gp0_cmd_buf[0] >> 24;
    if (ws_nw_textured_edges && op >= 0x20 && op <= 0x3F && (op & 4)) return 2;
    restart_phase(frame);
    if (g_gpu.ws.s_bg_phase_over) return 0;
    if (ws_nw_phase_backdrop) return 1;
    return psx_ws_prim_is_tagged();
}

void ws_bg_phase_note(uint32_t opcode) {
    const uint32_t frame = frame_now();
    restart_phase(frame);
    if (opcode >= 0x30 && opcode <= 0x3F) {
        g_gpu.ws.s_bg_phase_over = 1;
        ws_last_3d_stamp = frame;
    }
}

void psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = s_dbg_match_tagged = 0;
}

void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h) {
    const int32_t offset = ws_nw_offset();
    if (offset <= 0) return;
    const int32_t wd = int32_t(ws_disp_w()), dx = int32_t(ws_disp_x());
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int32_t height = info.height ? int32_t(info.height) : 240;
    if (*x <= dx && *x + *w >= dx + wd && y <= 0 && y + h >= height) {
        *x -= offset;
        *w += 2 * offset;
    }
}

void ws_nw_backdrop_stretch_quad(int32_t* xs, int32_t* ys) {
    const int32_t offset = ws_nw_configured_offset();
    if (offset < 1) return;
    const int32_t wd = int32_t(ws_disp_w()), dx = int32_t(ws_disp_x());
    if (wd <= 0) return;
    const int32_t x0 = std::min({xs[0], xs[1], xs[2], xs[3]});
    const int32_t x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
    const int32_t y0 = std::min({ys[0], ys[1], ys[2], ys[3]});
    const int32_t y1 = std::max({ys[0], ys[1], ys[2], ys[3]});
    if (x0 > dx + 24 || x1 < dx + wd - 24 || y1 - y0 < 64) return;
    for (int k = 0; k < 4; k++)
        if (!(near(xs[k], x0) || near(xs[k], x1)) || !(near(ys[k], y0) || near(ys[k], y1))) return;
    // About the display centre by (Wd + 2 offset) / Wd, halves away from 0.
    const int64_t c = dx + wd / 2, wide = int64_t(wd) + 2 * offset;
    for (int k = 0; k < 4; k++) {
        const int64_t d = xs[k] - c;
        xs[k] = int32_t(c + (d * wide + (d >= 0 ? wd / 2 : -(wd / 2))) / wd);
    }
}

}  // extern "C"
