/* The camera view of a native-wide frame (how many columns are revealed on
 * each side and how far the picture pans) and the 2D background layer hooks
 * that stream extra tile columns into a game's ring buffers. Nothing in this
 * system configures a camera or calls the hooks; they then answer the
 * symmetric view and return their input. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WS_VIEW_H
#define BRANTOVEX_RENDER_WIDESCREEN_WS_VIEW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The same five values as the int32_t[5] of ws_view_current and
 * ws_view_packet, in that order. */
typedef struct WsView {
    int32_t left;    /* columns revealed on the left */
    int32_t right;   /* columns revealed on the right */
    int32_t shift;   /* pan of the picture, positive to the right */
    int32_t spare_a; /* columns the camera bounds leave unfilled, left part */
    int32_t spare_b; /* and right part */
} WsView;

/* The view of one background layer's packets, stamped by the begin and end
 * markers: packets in [low, high) of frame `frame` or the next use `view`. */
typedef struct WsViewLayer {
    uint32_t low, high, frame;
    WsView view;
} WsViewLayer;

extern WsView ws_view; /* the latest camera sample, of frame ws_view_frame */
extern WsViewLayer ws_view_layers[8];
extern int32_t ws_view_layer; /* the layer being drawn, -1 none */
extern uint32_t ws_view_independent_mask;
extern uint32_t g_zqv6_refill_frame;

/* All four camera-view addresses are set. */
int ws_view_configured(void);
/* Samples the camera words of guest memory into ws_view for this frame. */
void ws_view_sample(void);

/* Background layer views (bg2d variant). */
void gpu_ws_bg2d_begin_view_layer(uint32_t index, uint32_t addr, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(uint32_t index, uint32_t addr);
/* 0 when out is null or the frame is not native wide at a width of at most
 * 384; else the layer's view and the displayed width. */
int gpu_ws_bg2d_get_view(uint32_t index, WsView* out);

/* Column streaming hooks: each returns its input unless active. */
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int psx_ws_bg2d_undercap(int32_t count, int32_t limit);
int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int32_t psx_ws_zqv6_bg_stream_right(int32_t x);
int32_t psx_ws_zqv6_bg_startx(int32_t x);
int32_t psx_ws_zqv6_bg_stream_left(int32_t x);
int psx_ws_zqv6_bg_undercap(int32_t count);
int32_t psx_ws_zqv6_bg_cols(int32_t n);
int32_t psx_ws_zqv6_bg_startcol(int32_t col);
void psx_ws_zqv6_bg_refill_all(void);

/* Debug check: compares the visible ring cells of every layer with the map
 * data; stores the differing cells and returns the cells compared. */
int gpu_ws_zqv6_validate(int* mismatches);

#ifdef __cplusplus
}
#endif

#endif
