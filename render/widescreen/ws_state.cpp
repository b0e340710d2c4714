// The widescreen state every decision and composition step reads: mode,
// aspect, squeeze ratio, guards, scene predicates, the switches the start-up
// copies from game.toml, the GTE projection activity and the 2D background
// layout.
#include <algorithm>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_interp_hooks.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_sites.h"
#include "render/widescreen/ws_view.h"
#include "render/widescreen/ws_gpu_hooks.h"
#include "runtime/core/gte_services.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"

using bx_gpu::frame_now;

extern "C" {

int32_t ws_margin_override = -1;
int32_t ws_cull_guard_pixels, ws_activation_guard_pixels;
int32_t ws_view_bounds_min, ws_view_bounds_max, ws_view_bounds_override;
// -1 stands for no frame yet; gpu_ws_set_view_anchor puts it back whenever the anchor addresses
// change.
int32_t ws_view_frame = -1;

WsScenePredicate s_ws_native_scene_predicate, s_ws_retained_scene_predicate;

uint32_t ws_auto_ui_squash, ws_auto_ui_in_place;
uint32_t ws_auto_cull_on_cfg, ws_auto_backdrop_on_cfg;

uint32_t g_bg2d_layer_base = 0x800971F8u, g_bg2d_ring_base = 0x800A21B8u,
         g_bg2d_map_size_addr = 0x800CD338u, g_bg2d_layer_stride_addr = 0x8008EC10u;
int32_t g_bg2d_ring_cols = 64, g_bg2d_layer_count = 3, g_bg2d_layer_struct_stride = 84,
        g_bg2d_packet_cap = 1000, g_bg2d_native_cols = 21, g_bg2d_parent_links = 1;
int32_t g_zqv6_freshfix = 1, g_zqv6_refill_cols;
uint32_t g_zqv6_void_generation = 1;

// The pre-pass results and counters are cleared whichever way the switch goes, so no group
// computed under the old setting is used under the new one. Rank 0xFFFF means that no UI layer has
// been chosen.
void gpu_ws_set_auto_ui_squash(int on) {
    g_gpu_ws_tags.ws_ui_prepass_count = ws_ui_prepass_node_count = 0;
    ws_auto_ui_dense = 0;
    ws_auto_ui_candidate_count = ws_auto_ui_transform_count = 0;
    ws_ui_prepass_rank = 0xFFFF;
    ws_auto_ui_squash = on != 0;
}

void gpu_ws_set_auto_ui_in_place(int on) { ws_auto_ui_in_place = on != 0; }
void gpu_ws_set_full_2d(int on) { g_gpu_ws.ws_full_2d = on != 0; }

// Guest addresses come in as int, so one such as 0x800971F8 arrives negative; the cast to uint32_t
// wraps modulo 2^32 and gives back the same bit pattern.
void gpu_ws_bg2d_configure(int layer_base, int ring_base, int map_size_addr, int layer_stride_addr,
                           int ring_cols, int layer_count, int layer_struct_stride,
                           int packet_cap) {
    g_bg2d_layer_base = uint32_t(layer_base);
    g_bg2d_ring_base = uint32_t(ring_base);
    g_bg2d_map_size_addr = uint32_t(map_size_addr);
    g_bg2d_layer_stride_addr = uint32_t(layer_stride_addr);
    g_bg2d_ring_cols = ring_cols;
    g_bg2d_layer_count = layer_count;
    g_bg2d_layer_struct_stride = layer_struct_stride;
    g_bg2d_packet_cap = packet_cap;
}

void gpu_ws_set_gte_game_mode(int on) { g_gpu_ws.ws_gte_game_mode_cfg = on != 0; }

// Precision geometry follows: texture correction, the precise normal clip,
// the native-wide projection correction or the GTE's own correction.
void gpu_ws_set_precise_nclip(int on) {
    // The flag is stored before the call below, so that whatever is derived from it sees the new
    // setting.
    g_gpu_ws.ws_precise_nclip_cfg = on != 0;
    gpu_pgxp_rederive_enable();
}

void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count) {
    g_gpu_ws.ws_gameplay_state_addr = addr;
    // A null list counts as empty and a count outside 0 to 16 is clamped. Entries past the stored
    // count keep older values, so only the first n mean anything.
    const int n = values ? std::clamp(count, 0, 16) : 0;
    for (int i = 0; i < n; i++) g_gpu_ws.ws_gameplay_state_values[i] = values[i];
    g_gpu_ws.ws_gameplay_state_value_count = uint32_t(n);
}

void gpu_ws_set_clear_reveal(int on) { g_gpu_ws.ws_clear_reveal = on != 0; }
// Clamped to 0 to 256 pixels: -5 becomes 0 and 300 becomes 256.
void gpu_ws_set_cull_guard_pixels(int px) { ws_cull_guard_pixels = std::clamp(px, 0, 256); }
void gpu_ws_set_activation_guard_pixels(int px) {
    ws_activation_guard_pixels = std::clamp(px, 0, 256);
}

void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop) {
    ws_auto_cull_on_cfg = auto_cull != 0;
    ws_auto_backdrop_on_cfg = auto_backdrop != 0;
    // Only the WS_LIVE_SITES part of the old mask survives. The two automatic flags are rebuilt
    // from the arguments, so passing 0 really clears a flag that an earlier call set.
    g_ws_sites_live = (g_ws_sites_live & WS_LIVE_SITES) | (auto_cull ? WS_LIVE_AUTO_CULL : 0u) |
                      (auto_backdrop ? WS_LIVE_AUTO_BACKDROP : 0u);
    ws_attach_interp_hooks();
}

void gpu_ws_set_native_scene_predicate(WsScenePredicate predicate) {
    s_ws_native_scene_predicate = predicate;
    ws_attach_gpu_hooks();
}

void psx_mod_set_world_scene_predicate(WsScenePredicate predicate) {
    g_gpu_ws.s_ws_world_scene_predicate = predicate;
    ws_attach_gpu_hooks();
}

void psx_mod_set_retained_scene_predicate(WsScenePredicate predicate) {
    // The hold state returns to its starting values 0, 1, 0, 0 before the new predicate is stored,
    // so nothing held under the previous one carries over.
    s_ws_scene_hold[0] = 0;
    s_ws_scene_hold[1] = 1;
    s_ws_scene_hold[2] = 0;
    s_ws_scene_hold[3] = 0;
    s_ws_retained_scene_predicate = predicate;
}

void gpu_ws_set_margin_override(int px) { ws_margin_override = px; }

void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr,
                            uint32_t active_addr) {
    // New addresses make every earlier view result meaningless, so the bounds override, the frame
    // stamp and the view itself are reset first, and the wide renderer gets an all-zero view at
    // the end.
    ws_view_bounds_override = 0;
    ws_view_frame = -1;
    ws_view = WsView{};
    g_gpu_ws.ws_view_camera_addr = camera_addr;
    g_gpu_ws.ws_view_min_addr = min_addr;
    g_gpu_ws.ws_view_max_addr = max_addr;
    g_gpu_ws.ws_view_active_addr = active_addr;
    ws_attach_gpu_hooks();
    gr_wide_set_view(0, 0, 0, 0);
}

int gpu_ws_set_view_bounds_override(int on, int min, int max) {
    ws_view_bounds_min = min;
    ws_view_bounds_max = max;
    // An inverted range is stored but leaves the override off: on = 1 with min 100 and max 50
    // returns 0. Equal bounds are accepted.
    ws_view_bounds_override = on != 0 && max >= min;
    return ws_view_bounds_override;
}

int gpu_ws_bg2d_set_parent_links(int on) {
    g_bg2d_parent_links = on != 0;
    return g_bg2d_parent_links;
}

// The host arena holds 32-byte packets; a misaligned base keeps none.
uint32_t gpu_ws_bg2d_set_host_arena(uint32_t addr, uint32_t size) {
    ws_attach_gpu_hooks();
    // Dropping the top three bits turns a segment address into a physical one: 0x80100000 becomes
    // 0x00100000.
    g_gpu_ws.g_bg2d_host_base = addr & 0x1FFFFFFFu;
    // Room for less than one packet gives size 0, which psx_ws_zqv6_bg_stage_init takes as no
    // arena.
    if (size < 32) {
        g_gpu_ws.g_bg2d_host_size = 0;
        return g_gpu_ws.g_bg2d_host_base;
    }
    g_gpu_ws.g_bg2d_host_size = (addr & 31) == 0 ? size : 0;
    return 0;
}

int gpu_ws_zqv6_set_freshfix(int on) {
    g_zqv6_freshfix = on != 0;
    return g_zqv6_freshfix;
}
int gpu_ws_zqv6_freshfix_get(void) { return g_zqv6_freshfix; }
int gpu_ws_zqv6_refill_cols(void) { return g_zqv6_refill_cols; }

// A background stage starts: once per host frame, a new void generation and,
// without a host arena, black side margins on every recorded frame buffer.
void psx_ws_zqv6_bg_stage_init(void) {
    static uint32_t last_frame = 0xFFFFFFFFu;
    // This test comes before the frame is recorded, so a call made while the feature is off does
    // not use up the frame's single run.
    if (!g_gpu_ws.ws_clear_reveal || g_gpu_ws.ws_mode != 2) return;
    const uint32_t frame = frame_now();
    if (frame == last_frame) return;
    last_frame = frame;
    g_zqv6_void_generation++;
    if (g_gpu_ws.g_bg2d_host_size != 0) return;
    for (uint32_t i = 0; i < ws_fb_n && i < 4; i++)
        gr_wide_clear_margins(int(ws_fb_base[i]), 0, 512, 0, 3);
}

uint32_t psx_ws_zqv6_bg_bufbase(uint32_t base) { return base; }

int psx_ws_auto_cull_on(void) { return int(ws_auto_cull_on_cfg); }

void psx_ws_note_gte_project(int vertices) {
    const uint32_t frame = frame_now();
    if (uint32_t(ws_gte_frame) != frame) {
        // The finished count becomes the previous one only if it belongs to the frame just before.
        // With 500 vertices counted in frame 99, frame 100 sees 500, but frame 102 after a gap
        // sees 0.
        ws_gte_prev_verts = uint32_t(ws_gte_frame) + 1 == frame ? ws_gte_count : 0;
        ws_gte_frame = int32_t(frame);
        ws_gte_count = 0;
    }
    ws_gte_count += uint32_t(vertices);
    // The thresholds below apply to the frame's running total, not to one call: four calls of 12
    // vertices reach 48 on the fourth, which then counts as world 3D.
    const uint32_t count = ws_gte_count;
    if (g_gpu_ws.ws_gte_game_mode_cfg) {
        if (count <= 2) return;
        ws_last_gte_stamp = frame;
    }
    if (count <= 47) return;
    if (ws_last_world3d_stamp != frame) {
        // The older stamp must be compared before the next line overwrites it. The sustained stamp
        // therefore moves only when two frames in a row pass the threshold.
        if (ws_last_world3d_stamp + 1 == frame) ws_sust_world3d_stamp = frame;
        ws_last_world3d_stamp = frame;
    }
}

}  // extern "C"
