/* The composition steps the GPU command path asks of the widescreen layer
 * for each packet it executes: vertex decoding, HUD placement, backdrop
 * stretching and the automatic UI grouping. Each leaves a primitive as it is
 * while widescreen is off. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_COMPOSE_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_COMPOSE_H

#include <stdint.h>

#include "runtime/gpu/gpu_ws_inputs.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t ws_ui_prepass_node_count, ws_ui_prepass_rank;
extern uint32_t ws_auto_ui_dense;
extern uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;
int ws_auto_ui_anchor(int32_t* x);
/* Groups items of seven ints (key, x, w, y, h, anchor out, root out). */
void ws_ui_group_assign(int32_t* items, uint64_t count, int disp_w, int dense, int in_place);
int ws_ui_anchor_for_bounds(int x, int w, int disp_w);
/* The grouping state as JSON members; returns the length written. */
int psx_ws_ui_groups_json(char* buf, int size);
/* A view: two offsets, x shift, left pad, right pad. */
void ws_view_current(int32_t view[5]);
void ws_view_packet(int32_t view[5]);

void parse_vertex(uint32_t word, int32_t* x, int32_t* y);
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int i, int j);
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t* xs, const int32_t* ys);
int native_wide_projective_draw(uint32_t op);
/* The drawing area's x bounds, widened over the revealed columns while the
 * drawing targets a shown frame buffer; returns the right bound. */
int32_t draw_area_host_x_bounds(int32_t* left, int32_t* right);
/* 1 when the bounding box of three vertices lies outside the widened area. */
int draw_area_out_bbox(const int32_t* xs, const int32_t* ys);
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
