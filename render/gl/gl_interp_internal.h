/* Temporal blending's captures and presents as the renderer's own files use
 * them: the VRAM and native-wide presents capture into it, and render passes
 * read its state and present pairs through it. Main thread only; nothing
 * here is for callers outside render/gl. */
#ifndef BRANTOVEX_RENDER_GL_GL_INTERP_INTERNAL_H
#define BRANTOVEX_RENDER_GL_GL_INTERP_INTERNAL_H

#include <stdint.h>

#include "render/gl/gl_entry_points.h"
#include "render/gl/gl_interp_schedule.h"

/* The blend state, read-only outside gl_interp.cpp. */
struct GlInterpState {
    int s_interp_enabled, s_interp_suspended;
    double s_interp_host_hz, s_interp_target_hz, s_interp_source_hz;
    int s_interp_blend_mode, s_interp_hold, s_interp_source, s_interp_diag;
    GLuint s_interp_fbo;
    int s_interp_valid, s_interp_cur, s_interp_prev;
    int s_interp_w, s_interp_h, s_interp_src_w, s_interp_src_h;
    int s_interp_source_path;
    int s_interp_force_4_3, s_interp_linear;
    int s_interp_origin_x, s_interp_origin_y;
    double s_interp_phase_lo, s_interp_phase_hi;
    FrameInterpolationSchedule s_interp_schedule;
    FrameFlipTracker s_interp_flip;
    uint64_t s_interp_captures, s_interp_swaps, s_interp_duplicates;
};
const GlInterpState& interp_state(void);
/* The present schedule, which render passes advance when they present a
 * due slot themselves. */
FrameInterpolationSchedule* interp_schedule(void);

/* Enabled and not suspended: the VRAM and native-wide presents capture
 * instead of drawing. */
int interp_active(void);
/* Captures invalid, sizes 0, no source path, schedule and flip tracker
 * reset, no origin, weight window [0, 1], render-pass generations closed. */
void interp_blend_reset(void);
/* Captures the rectangle (console pixels of src_fbo, which holds
 * s_out_scale texels per pixel); path 0 VRAM, 1 native-wide. */
void interp_capture(GLuint src_fbo, int x, int y, int w, int h, int smooth, int force_4_3, int path,
                    int origin_x, int origin_y, int dirty);
/* Presents the interval that began with the capture just taken, waiting for
 * each slot and for its end. */
void interp_present_source_interval(void);
/* One blended picture of two capture textures, swapped with the overlays. */
void interp_present_pair(GLuint prev, GLuint cur, double weight, int blend_mode);
/* Forgets the capture framebuffer and the blend state (context teardown). */
void interp_release(void);
/* The capture textures (three at the capture size). */
GLuint interp_texture(int index);

#endif
