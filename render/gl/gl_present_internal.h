/* What the presentation files of the OpenGL renderer share: the swap with
 * its overlays and capture, the present records and the probe counters.
 * Main thread only; nothing here is for callers outside render/gl. */
#ifndef BRANTOVEX_RENDER_GL_GL_PRESENT_INTERNAL_H
#define BRANTOVEX_RENDER_GL_GL_PRESENT_INTERNAL_H

#include <stdint.h>

#include "render/gl/gl_entry_points.h"
#include "render/gl/gl_renderer.h"

/* The frontend's hooks (never null members after gl_present_host()). */
const GlPresentHost& gl_present_host(void);
/* The window's drawable size; 0 x 0 without one. */
void gl_present_window_size(int* w, int* h);
/* Overlays, a pending capture, then the swap; counts the swap. */
void gl_swap_with_osd(void);
void pres_record(int kind, int src_x, int src_y, int src_w, int src_h, int view_x, int view_y,
                 int view_w, int view_h);
void gl_present_count_skip(void);
/* B, G, R, A pixels into tex on unit 0: in place when the size is the one
 * remembered in tw x th, else re-specified and remembered. */
void gl_upload_bgra(GLuint tex, int* tw, int* th, const uint32_t* pixels, int w, int h);
/* For the native-wide present: the window bound and cleared when the
 * picture at v leaves bars; a target's source rectangle drawn in VRAM order
 * with gamma; the window kept as the hold copy, swapped with the latency
 * marks and a forced present counted down. */
void gl_present_begin(int win_w, int win_h, const int v[4]);
void gl_present_draw_target(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, int smooth,
                            const int v[4], int win_h, int scale);
void gl_present_swap(int win_w, int win_h);
/* Drops the hold copy and the overlay texture with the context. */
void gl_present_release(void);
void gl_present_records_release(void);

#endif
