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
/* The presenting steps every present shares (gl_present.cpp). */
/* Binds the window, full viewport, no scissor, stencil or blending; clears
 * to opaque black when asked. */
void present_begin_window(int w, int h, bool clear);
/* Whether the fitted viewport v (x, y, width, height from the top-left)
 * leaves bars in a w x h window. */
bool present_leaves_bars(const int v[4], int w, int h);
void present_set_viewport(const int v[4], int win_h);
/* Gamma and scanlines of the presentation and blend programs. */
void present_set_finish(const GlFinishUniforms& f, float gamma, int scanline, float lines,
                        float scale);
/* Binds tex on the active unit with linear or nearest filtering. */
void present_set_filter(GLuint tex, bool linear);
void present_draw_triangle(void);
/* The bezel over the whole window when the picture leaves bars. */
void present_bezel(const int v[4], int w, int h);
/* A source rectangle of a target drawn into the viewport v; the texture
 * holds scale x scale texels per source pixel. */
void present_target_quad(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, bool smooth,
                         const int v[4], int win_h, bool vram_order, bool gamma_on, int scale);
/* The hold copy of kind 2: the source rectangle (console pixels of a target
 * at s_out_scale) at the capture size, for presenting it again. */
void hold_capture_native_fbo(GLuint src_fbo, int x, int y, int w, int h, int smooth, int force_4_3);
/* Latency marks around the swap with overlays. */
void present_swap_marked(void);
/* For the native-wide present: the window bound and cleared when the
 * picture at v leaves bars; a target's source rectangle drawn in VRAM order
 * with gamma; the window kept as the hold copy and swapped with the latency
 * marks; one forced present counted down. */
void gl_present_begin(int win_w, int win_h, const int v[4]);
void gl_present_draw_target(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, int smooth,
                            const int v[4], int win_h, int scale);
void gl_present_swap(int win_w, int win_h);
void gl_present_count_down_forced(void);
/* Drops the hold copy and the overlay texture with the context. */
void gl_present_release(void);
void gl_present_records_release(void);

#endif
