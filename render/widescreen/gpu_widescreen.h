/* What the GPU asks the widescreen layer while it composes primitives: the
 * configuration words, the tag tables the taggers fill and the transforms of
 * vertices, rectangles and views. Not built yet;
 * render/widescreen/widescreen_seam.cpp keeps widescreen off, so every
 * transform leaves primitives as they are. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_GPU_WIDESCREEN_H
#define BRANTOVEX_RENDER_WIDESCREEN_GPU_WIDESCREEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t ws_mode;               /* 0 off, 1 squeeze, 2 native wide */
extern int32_t ws_cfg_num, ws_cfg_den; /* configured display aspect */
extern uint32_t ws_clear_reveal;
extern uint32_t g_bg2d_host_base, g_bg2d_host_size;
extern uint32_t ws_gameplay_state_addr, ws_gameplay_state_value_count;
extern uint32_t ws_gameplay_state_values[16];
extern uint32_t ws_full_2d, ws_gte_game_mode_cfg, ws_precise_nclip_cfg;
extern uint32_t ws_local_viewport_cfg, ws_local_viewport_slot;
extern uint32_t ws_local_viewport_state_addr, ws_local_viewport_state_value_count;
extern uint32_t ws_local_viewport_state_values[16];
extern int (*s_ws_world_scene_predicate)(void);
void ws_nw_sync_target(void);
int gpu_ws_present_native_43(void);
int psx_ws_prim_is_tagged(void);
int ws_local_viewport_draw_target(uint32_t* x);
uint32_t ws_disp_w(void);
extern int32_t ws_xnum, ws_xden; /* squeeze ratio of 2D elements */
extern uint32_t ws_anchor_addr, ws_nw_backdrop, ws_hud_sprt;
extern uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
extern uint32_t g_bg2d_host_generation;
/* Tag tables filled by the widescreen taggers. */
typedef struct WsTag {
    uint32_t valid;
    uint32_t key; /* packet address masked to RAM */
    uint32_t frame;
    uint32_t words;
    uint64_t hash; /* FNV-1a of the packet words and the count */
} WsTag;
extern WsTag ws_hud_anchor_tags[4096], ws_background_tags[4096], ws_reveal_clear_tags[4096],
    ws_screen_mask_tags[4096], ws_radial_screen_mask_tags[256], ws_repeat_rect_tags[256];
extern uint32_t ws_background_tags_used;
typedef struct WsPrimitiveRole {
    uint32_t key;
    uint32_t frame;
    int8_t hud_role; /* -1 left, +1 right, 0 none */
    uint8_t world;   /* 1 world geometry */
} WsPrimitiveRole;
extern WsPrimitiveRole ws_primitive_roles[4096];
typedef struct WsUiPrepassEntry {
    uint32_t key;
    uint32_t copy; /* drawn twice in a shared split-screen UI */
    int32_t anchor;
    uint64_t hash;
} WsUiPrepassEntry;
extern WsUiPrepassEntry ws_ui_prepass[];
extern uint32_t ws_ui_prepass_count;
extern int32_t ws_shared_ui_copy; /* -1, or the copy being drawn */
int ws_auto_ui_anchor(int32_t* x);
int32_t ws_nw_offset(void);
/* A view: two offsets, x shift, left pad, right pad. */
void ws_view_current(int32_t view[5]);
void ws_view_packet(int32_t view[5]);
/* The composition of primitives: each leaves them as they are while
 * widescreen is off. */
void parse_vertex(uint32_t word, int32_t* x, int32_t* y);
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int i, int j);
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t* xs, const int32_t* ys);
int native_wide_projective_draw(uint32_t op);
void draw_area_host_x_bounds(int32_t* left, int32_t* right);
int draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h);
int ws_nw_explicit_hud_delta(int32_t* delta);
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
void ws_auto_ui_transform_part(int32_t* xs);
void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys);
int ws_auto_ui_transform_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys);
void ws_nw_backdrop_stretch_quad(int32_t* xs, int32_t* ys);
int ws_tagged_anchor(int32_t* x);
void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
int32_t ws_sprt_fixed_transform(int32_t* x, int32_t y, int32_t size);
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u,
                                    int32_t v, int32_t clut_x, int32_t clut_y);

#ifdef __cplusplus
}
#endif

#endif
