/* The widescreen layer: its state and switches, the configuration the
 * frontend sets, the cull margin, the native 4:3 decision and the
 * native-wide geometry. Everything runs on the emulation thread. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WIDESCREEN_H
#define BRANTOVEX_RENDER_WIDESCREEN_WIDESCREEN_H

#include <stdint.h>

#include "runtime/gpu/gpu_ws_inputs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Geometry (ws_state.cpp). Mode, aspect, squeeze ratio, anchors, view
 * addresses and the switches the GP0 path reads are fields of the GPU's
 * g_gpu_ws (runtime/gpu/gpu_ws_inputs.h). */
extern int32_t ws_margin_override; /* negative: computed margin */
extern int32_t ws_cull_guard_pixels, ws_activation_guard_pixels;
extern int32_t ws_view_bounds_min, ws_view_bounds_max, ws_view_bounds_override;
extern int32_t ws_view_frame;

/* Scene predicates; null when not installed. */
extern WsScenePredicate s_ws_native_scene_predicate, s_ws_retained_scene_predicate;

/* Switches copied from game.toml. */
extern uint32_t ws_auto_ui_squash, ws_auto_ui_in_place;
extern uint32_t ws_auto_cull_on_cfg, ws_auto_backdrop_on_cfg;

/* Native-wide switches (ws_native43.cpp). */
extern uint32_t ws_nw_hud_corners, ws_nw_flat_backdrop, ws_nw_phase_backdrop;
extern uint32_t ws_nw_textured_edges, ws_nw_hud_tag_rects;
extern int32_t g_ws_tex_edge_pct;

/* Layout of the 2D background streaming. */
extern uint32_t g_bg2d_layer_base, g_bg2d_ring_base, g_bg2d_map_size_addr, g_bg2d_layer_stride_addr;
extern int32_t g_bg2d_ring_cols, g_bg2d_layer_count, g_bg2d_layer_struct_stride, g_bg2d_packet_cap,
    g_bg2d_native_cols, g_bg2d_parent_links;
extern int32_t g_zqv6_freshfix, g_zqv6_refill_cols;
extern uint32_t g_zqv6_void_generation;

/* Start-up setters, in the order the start-up calls them. */
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_full_2d(int on);
void gpu_ws_bg2d_configure(int layer_base, int ring_base, int map_size_addr, int layer_stride_addr,
                           int ring_cols, int layer_count, int layer_struct_stride, int packet_cap);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_precise_nclip(int on);
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_cull_guard_pixels(int px);
void gpu_ws_set_activation_guard_pixels(int px);
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);
void gpu_ws_set_nw_hud_corners(int on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, int scale_pct);
int gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int count);

/* Setters for mods, the frontend and the debug commands. */
void gpu_ws_set_native_scene_predicate(WsScenePredicate predicate);
void psx_mod_set_world_scene_predicate(WsScenePredicate predicate);
void psx_mod_set_retained_scene_predicate(WsScenePredicate predicate);
void gpu_ws_set_margin_override(int px);
void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr,
                            uint32_t active_addr);
int gpu_ws_set_view_bounds_override(int on, int min, int max);
int gpu_ws_bg2d_set_parent_links(int on);
uint32_t gpu_ws_bg2d_set_host_arena(uint32_t addr, uint32_t size);
int gpu_ws_zqv6_set_freshfix(int on);
int gpu_ws_zqv6_freshfix_get(void);
int gpu_ws_zqv6_refill_cols(void);
void psx_ws_zqv6_bg_stage_init(void);
uint32_t psx_ws_zqv6_bg_bufbase(uint32_t base);

/* Readers. */
int psx_ws_auto_cull_on(void);
/* The GTE: 3 for each RTPT, 1 for each RTPS. */
void psx_ws_note_gte_project(int vertices);

/* Configuration and margin (ws_config.cpp). Aspect num:den, mode 0 off,
 * 1 squeeze, 2 native wide. */
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
void gpu_ws_set_netplay_local_viewport(int on, int local_slot);
int ws_wider_than_43(void);
int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);
int gpu_ws_precise_nclip_enabled(void);
int ws_nw_extra(void);
int gpu_ws_netplay_local_viewport_base_x(void);
/* Hands the native-wide canvas and draw target to the renderer backend. */
void ws_nw_sync_target(void);

/* Native 4:3 decision and geometry (ws_native43.cpp). */
int gpu_ws_present_native_43(void);
int ws_native_wide_active(void);
int psx_ws_backdrop_preload(void);
int gpu_ws_background_stretch_active(void);
uint32_t ws_disp_w(void);
int gpu_ws_display_width(void);
int32_t ws_nw_configured_offset(void);
int gpu_ws_configured_x_reveal(void);
int32_t ws_nw_offset(void);
int ws_nw_present_width(void);
int gpu_ws_netplay_local_viewport_width(void);
int ws_local_viewport_draw_target(uint32_t* x);

#ifdef __cplusplus
}
#endif

#endif
