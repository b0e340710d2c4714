// Whether the frame being drawn is presented as native 4:3 (movies, menus,
// 2D screens and title cards are shown as the guest drew them), and the
// geometry every composition step uses: displayed width, native-wide
// offset, presented width and the split-screen local viewport.
#include <cstdlib>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_tags.h"
#include "render/widescreen/ws_gpu_hooks.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"

using bx_gpu::frame_now;

extern "C" {

uint32_t ws_nw_hud_corners, ws_nw_flat_backdrop, ws_nw_phase_backdrop;
uint32_t ws_nw_textured_edges, ws_nw_hud_tag_rects;
int32_t g_ws_tex_edge_pct;

}  // extern "C"

namespace {

enum { kLatchSeen, kLatchFrame, kLatchInit, kLatched };
enum { kHoldValid, kHoldAnswer, kHoldPending, kHoldKey };

bool force_2d() {
    static const bool on = [] {
        const char* v = std::getenv("PSX_WS_FORCE_2D");
        return v && v[0] == '1';
    }();
    return on;
}

bool native_vetoed() { return s_ws_native_scene_predicate && s_ws_native_scene_predicate(); }

// The movie test, made once per frame: a 24-bit display, or the MDEC busy
// within the last 30 units. `fresh` says whether it was made now.
uint32_t video_answer(uint32_t frame, bool* fresh) {
    *fresh = uint32_t(s_ws_fmv_frame_cache) != frame;
    if (*fresh) {
        s_ws_fmv_frame_cache = int32_t(frame);
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        s_ws_fmv_cached = info.depth24 ? 1 : mdec_recently_active(30) != 0;
    }
    return s_ws_fmv_cached;
}

// A retained predicate keeps one answer while the same display buffer is
// shown: 0 decides afresh, 1 keeps the held answer, 2 keeps holding it while
// the buffer named by the pending key stays displayed.
int retained_scene(uint32_t frame, uint32_t d) {
    uint32_t* hold = s_ws_scene_hold;
    bool fresh = false;
    const uint32_t video = video_answer(frame, &fresh);
    if (fresh && video) {
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        if (info.depth24) {
            s_ws_retained_scene_predicate();
            hold[kHoldValid] = 1;
            hold[kHoldAnswer] = 1;
            hold[kHoldPending] = 0;
            return 1;
        }
    }
    const int r = s_ws_retained_scene_predicate();
    if (video) {
        hold[kHoldValid] = 1;
        hold[kHoldAnswer] = 1;
        hold[kHoldPending] = 0;
        return 1;
    }
    const uint32_t key =
        bx_gpu::g_gpu.display.display_area_y << 10 | bx_gpu::g_gpu.display.display_area_x;
    const bool keep = r == 1 || (r == 2 && hold[kHoldPending] && hold[kHoldKey] == key);
    if (keep) {
        if (r == 1) {
            hold[kHoldKey] = key;
            hold[kHoldPending] = 1;
        }
        if (hold[kHoldValid]) return int(hold[kHoldAnswer]);
        hold[kHoldValid] = 1;
        hold[kHoldAnswer] = d;
        return int(d);
    }
    hold[kHoldPending] = 0;
    hold[kHoldValid] = 1;
    hold[kHoldAnswer] = d;
    return int(d);
}

// The automatic 3D test: a sustained overhang latches a world scene, which
// recent world-scale GTE work keeps alive and which lapses 7 frames after
// the last confirmation.
bool automatic_3d(uint32_t frame) {
    uint32_t* latch = ws_scene_latch;
    if (latch[kLatchInit] && int32_t(frame - latch[kLatchSeen]) < 0) latch[kLatched] = 0;
    latch[kLatchInit] = 1;
    latch[kLatchSeen] = frame;
    if (frame - ws_sust_ovh_stamp <= 6) {
        latch[kLatched] = 1;
        latch[kLatchFrame] = frame;
        return true;
    }
    if (frame - ws_last_world3d_stamp <= 2) {
        if (!latch[kLatched]) return false;
        latch[kLatchFrame] = frame;
        return true;
    }
    if (latch[kLatched] && frame - latch[kLatchFrame] <= 6) return true;
    latch[kLatched] = 0;
    return false;
}

int decide(uint32_t frame) {
    const bool retained = g_gpu_ws.ws_mode == 2 && s_ws_retained_scene_predicate;
    bool world = false;
    if (!ws_game_mode())
        ws_scene_latch[kLatched] = 0;
    else
        world = (g_gpu_ws.ws_mode == 2 && g_gpu_ws.s_ws_world_scene_predicate &&
                 g_gpu_ws.s_ws_world_scene_predicate()) ||
                force_2d() || g_gpu_ws.ws_gte_game_mode_cfg || g_gpu_ws.ws_full_2d ||
                automatic_3d(frame);
    if (!world) return retained ? retained_scene(frame, 1) : 1;
    if (retained) return retained_scene(frame, 0);
    bool fresh = false;
    return int(video_answer(frame, &fresh));
}

// The split display: half the picture, and the extra columns its widening
// to the configured aspect gives. False when no split layout applies.
bool split_layout(uint32_t* x, uint32_t* half, uint32_t* wide, uint32_t* offset) {
    return ws_local_viewport_layout(x, half, wide, offset) != 0;
}

// The GPU asks for this on every polygon: the width alone, not the whole
// display record.
uint32_t display_width_or_320() {
    const uint32_t w = bx_gpu::display_width(nullptr);
    return w ? w : 320;
}

bool native_wide_frame() {
    return g_gpu_ws.ws_mode == 2 && !native_vetoed() && !gpu_ws_present_native_43();
}

}  // namespace

extern "C" {

void gpu_ws_set_nw_hud_corners(int on) { ws_nw_hud_corners = on != 0; }
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    g_gpu_ws.ws_nw_left_hud_packet_lo = lo & 0x1FFFFFFFu;
    g_gpu_ws.ws_nw_left_hud_packet_hi = hi & 0x1FFFFFFFu;
}
void gpu_ws_set_nw_backdrop(int on) {
    g_gpu_ws.ws_nw_backdrop = on != 0;
    ws_attach_gpu_hooks();
}
void gpu_ws_set_nw_flat_backdrop(int on) { ws_nw_flat_backdrop = on != 0; }
int gpu_ws_nw_flat_backdrop_enabled(void) { return int(ws_nw_flat_backdrop); }
void gpu_ws_set_nw_phase_backdrop(int on) { ws_nw_phase_backdrop = on != 0; }
void gpu_ws_set_nw_textured_edges(int on, int scale_pct) {
    ws_nw_textured_edges = on != 0;
    g_ws_tex_edge_pct = scale_pct;
}
int gpu_ws_set_nw_hud_tag_rects(int on) {
    ws_nw_hud_tag_rects = on != 0;
    return int(ws_nw_hud_tag_rects);
}

void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count) {
    if (!values || count <= 0) {
        g_gpu_ws.ws_local_viewport_state_addr = 0;
        g_gpu_ws.ws_local_viewport_state_value_count = 0;
        return;
    }
    const int n = count < 16 ? count : 16;
    g_gpu_ws.ws_local_viewport_state_addr = addr;
    for (int i = 0; i < n; i++) g_gpu_ws.ws_local_viewport_state_values[i] = values[i];
    g_gpu_ws.ws_local_viewport_state_value_count = uint32_t(n);
}

int gpu_ws_present_native_43(void) {
    if (g_gpu_ws.ws_mode == 0) return 0;
    if (native_vetoed()) return 1;
    return decide(frame_now());
}

int ws_native_wide_active(void) { return native_wide_frame(); }

int psx_ws_backdrop_preload(void) { return ws_auto_backdrop_on_cfg && native_wide_frame(); }

int gpu_ws_background_stretch_active(void) {
    return g_gpu_ws_tags.ws_background_tags_used && native_wide_frame() &&
           frame_now() - ws_background_tag_frame <= 2;
}

uint32_t ws_disp_w(void) {
    uint32_t half = 0;
    if (g_gpu_ws.ws_local_viewport_cfg && split_layout(nullptr, &half, nullptr, nullptr))
        return half;
    return display_width_or_320();
}

int gpu_ws_display_width(void) { return int(ws_disp_w()); }

int32_t ws_nw_configured_offset(void) {
    if (g_gpu_ws.ws_mode != 2 || !ws_wider_than_43()) return 0;
    uint32_t offset = 0;
    if (split_layout(nullptr, nullptr, nullptr, &offset)) return int32_t(offset);
    const int64_t num = g_gpu_ws.ws_cfg_num, den = g_gpu_ws.ws_cfg_den;
    return int32_t(((3 * num - 4 * den) * int64_t(ws_disp_w()) + 4 * den) / (8 * den));
}

int gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }

int32_t ws_nw_offset(void) { return native_wide_frame() ? ws_nw_configured_offset() : 0; }

int gpu_ws_netplay_local_viewport_width(void) {
    uint32_t wide = 0;
    return split_layout(nullptr, nullptr, &wide, nullptr) ? int(wide) : 0;
}

int ws_nw_present_width(void) {
    const int local = gpu_ws_netplay_local_viewport_width();
    if (local != 0) return local;
    return int(ws_disp_w()) + 2 * ws_nw_offset();
}

int ws_local_viewport_draw_target(uint32_t* x) {
    uint32_t left = 0, wide = 0;
    const int layout = ws_local_viewport_layout(&left, nullptr, &wide, nullptr);
    if (!layout) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.height == 0 || wide == 0) return 0;
    using namespace bx_gpu;
    if (!(left <= g_gpu.draw.draw_area_right && left + wide > g_gpu.draw.draw_area_left)) return 0;
    if (!(info.display_y <= g_gpu.draw.draw_area_bottom &&
          info.display_y + info.height > g_gpu.draw.draw_area_top))
        return 0;
    if (x) *x = left;
    return layout;
}

}  // extern "C"
