// The widescreen values the GP0 path reads, at their power-on values: the
// layer off, a 4:3 display, no squeeze, no tags.
#include "runtime/gpu/gpu_ws_inputs.h"

#include "runtime/gpu/sw/sw_wide_services.h"

extern "C" {

uint32_t ws_mode;
int32_t ws_cfg_num = 4, ws_cfg_den = 3;
int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr, ws_hud_sprt;
uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
WsScenePredicate s_ws_world_scene_predicate;

uint32_t ws_full_2d, ws_clear_reveal;
uint32_t ws_gte_game_mode_cfg, ws_precise_nclip_cfg;
uint32_t ws_gameplay_state_addr, ws_gameplay_state_value_count;
uint32_t ws_gameplay_state_values[16];
uint32_t ws_nw_backdrop;
uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;

uint32_t ws_local_viewport_cfg, ws_local_viewport_slot;
uint32_t ws_local_viewport_state_addr, ws_local_viewport_state_value_count;
uint32_t ws_local_viewport_state_values[16];

uint32_t g_bg2d_host_base, g_bg2d_host_size, g_bg2d_host_generation;

WsPrimitiveRole ws_primitive_roles[4096];
WsPacketTag ws_hud_anchor_tags[4096], ws_background_tags[4096], ws_reveal_clear_tags[4096],
    ws_screen_mask_tags[4096];
WsRepeatRectTag ws_repeat_rect_tags[256];
WsRadialMaskTag ws_radial_screen_mask_tags[256];
uint32_t ws_background_tags_used;

WsUiPrepassEntry ws_ui_prepass[kWsUiPrepassCapacity];
uint32_t ws_ui_prepass_count;
int32_t ws_shared_ui_copy = -1;

int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct;

}  // extern "C"
