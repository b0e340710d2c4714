// The widescreen debug record, read from the state and decisions of the
// layer in the record's field order.
#include "render/widescreen/ws_debug.h"

#include "diagnostics/debug_globals.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_sites.h"
#include "runtime/gpu/gpu.h"

extern "C" {

// Collects the configuration, current decisions and counters into a local record and copies it out
// in one piece at the end. Most values are read straight from shared state; the margin, mode,
// extra width, view and cone totals come from the functions that own them. They describe the
// moment of the call, not a stored frame.
void gpu_ws_get_debug(WsDebugInfo* out) {
    if (!out) return;
    WsDebugInfo d{};
    const bool native_scene = s_ws_native_scene_predicate && s_ws_native_scene_predicate();
    d.configured = g_gpu_ws.ws_xnum != g_gpu_ws.ws_xden;
    // Mode 0 skips both vetoes; in the other modes either one makes the squeeze inactive.
    d.active =
        d.configured && (g_gpu_ws.ws_mode == 0 || (!native_scene && !gpu_ws_present_native_43()));
    d.game_mode = ws_game_mode();
    d.present_native_43 = gpu_ws_present_native_43();
    d.x_margin = psx_ws_x_margin();
    // Derived from the margin already read, so both fields describe the same decision.
    d.activation_margin = d.x_margin > 0 ? d.x_margin + ws_activation_guard_pixels : 0;
    d.squash[0] = g_gpu_ws.ws_xnum;
    d.squash[1] = g_gpu_ws.ws_xden;
    d.mode = int32_t(g_gpu_ws.ws_mode);
    d.nw_extra = ws_nw_extra();
    // All four view addresses must be set, on a native-wide frame no wider than 384 pixels.
    d.view_anchor = g_gpu_ws.ws_view_camera_addr && g_gpu_ws.ws_view_min_addr &&
                    g_gpu_ws.ws_view_max_addr && g_gpu_ws.ws_view_active_addr &&
                    ws_native_wide_active() && ws_disp_w() <= 384;
    int32_t view[5];
    ws_view_current(view);
    d.view_left = view[0];
    d.view_right = view[1];
    d.view_shift = view[2];
    d.view_padding[0] = view[3];
    d.view_padding[1] = view[4];
    d.cur_frame = s_frame_count;
    d.bg2d_generations = g_gpu_ws.g_bg2d_host_generation;
    d.last_tag_frame = ws_last_tag_stamp;
    d.last_3d_frame = ws_last_3d_stamp;
    d.gte_verts = ws_gte_prev_verts;
    d.last_world3d_frame = ws_sust_world3d_stamp;
    d.ovh_prims = ws_ovh_prev;
    d.last_ovh_frame = ws_sust_ovh_stamp;
    d.auto_ui.configured = int32_t(ws_auto_ui_squash);
    d.auto_ui.in_place = int32_t(ws_auto_ui_in_place);
    d.auto_ui.dense = int32_t(ws_auto_ui_dense);
    // Rank 0xFFFF means none and is shown as -1.
    d.auto_ui.ot_rank = ws_ui_prepass_rank == 0xFFFFu ? -1 : int32_t(ws_ui_prepass_rank);
    d.auto_ui.candidates = ws_auto_ui_candidate_count;
    d.auto_ui.transforms = ws_auto_ui_transform_count;
    // Fills the global counters and the three queue peaks together.
    ws_aspect_cone_totals(&d.aspect_cone.counts, d.aspect_cone.queue_highwater);
    d.terrain_angle.calls = ws_angle_calls;
    d.terrain_angle.identity_43 = ws_angle_43_identity;
    d.terrain_angle.max_vanilla = uint32_t(ws_angle_max_vanilla);
    d.terrain_angle.max_widened = uint32_t(ws_angle_max_widened);
    *out = d;
}

}  // extern "C"
