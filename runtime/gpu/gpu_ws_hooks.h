/* What the GP0 path asks the widescreen layer while it composes a packet:
 * vertex decoding, the drawing bounds, HUD and UI placement, backdrop and
 * tag lookups, the native-wide view and target. The layer fills the record
 * when the program starts and again from the setters that switch it on. A
 * step nobody filled gives the plain result of a GPU without widescreen,
 * so no call tests a pointer. Emulation thread only. */
#ifndef BRANTOVEX_RUNTIME_GPU_GPU_WS_HOOKS_H
#define BRANTOVEX_RUNTIME_GPU_GPU_WS_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuWsHooks {
    /* Vertices and triangles of the packet in gp0_cmd_buf. */
    void (*parse_vertex)(uint32_t word, int32_t* x, int32_t* y);
    int (*gpu_triangle_rejected)(const int32_t* xs, const int32_t* ys, int i, int j);
    void (*prepare_precise_triangle)(int i0, int i1, int i2, const int32_t* xs, const int32_t* ys);
    int (*native_wide_projective_draw)(uint32_t op);
    /* The drawing area's bounds, widened over revealed columns. */
    int32_t (*draw_area_host_x_bounds)(int32_t* left, int32_t* right);
    int (*draw_area_out_bbox)(const int32_t* xs, const int32_t* ys);
    int (*draw_area_out_rect)(int32_t x, int32_t y, int32_t w, int32_t h);
    void (*ws_repeat_textured_rect_reveal)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u,
                                           int32_t v, int32_t clut_x, int32_t clut_y);
    /* The frame's presentation and geometry. */
    int (*gpu_ws_present_native_43)(void);
    uint32_t (*ws_disp_w)(void);
    int32_t (*ws_nw_offset)(void);
    int (*ws_local_viewport_draw_target)(uint32_t* x);
    void (*ws_nw_sync_target)(void);
    void (*ws_view_current)(int32_t view[5]);
    void (*ws_view_packet)(int32_t view[5]);
    /* Tags of the packet being executed. */
    int (*psx_ws_prim_is_tagged)(void);
    int (*psx_ws_prim_in_backdrop)(void);
    int (*ws_tagged_anchor)(int32_t* x);
    /* HUD placement, automatic UI grouping and backdrop stretch. */
    int (*ws_nw_explicit_hud_delta)(int32_t* delta);
    int32_t (*ws_nw_hud_shift)(int32_t x, int32_t w);
    int (*ws_auto_ui_anchor)(int32_t* x);
    void (*ws_auto_ui_transform_part)(int32_t* xs);
    void (*ws_auto_ui_transform_quad)(int32_t* xs, int32_t* ys);
    int (*ws_auto_ui_transform_rect)(int32_t* x, int32_t y, int32_t* w, int32_t h);
    int (*ws_nw_radial_mask_transform)(int32_t* xs, int32_t* ys);
    void (*ws_nw_backdrop_stretch_quad)(int32_t* xs, int32_t* ys);
    void (*ws_expand_fullscreen_rect)(int32_t* x, int32_t y, int32_t* w, int32_t h);
    int32_t (*ws_sprt_fixed_transform)(int32_t* x, int32_t y, int32_t size);
} GpuWsHooks;

/* The steps in force: plain results until the layer attaches. */
extern GpuWsHooks g_gpu_ws_hooks;
/* The plain steps, for putting them back. */
extern const GpuWsHooks g_gpu_ws_plain_hooks;
/* Fields left NULL keep what is in force. */
void gpu_ws_attach_hooks(const GpuWsHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
