/* What render passes read of temporal blending and ask of it: whether it
 * is set up for guest flips, the capture it takes, the present schedule of
 * the current source interval and the blended present. Main thread only;
 * for render/gl's own files. */
#ifndef BRANTOVEX_RENDER_GL_GL_PASS_BLEND_H
#define BRANTOVEX_RENDER_GL_GL_PASS_BLEND_H

#include "render/gl/gl_entry_points.h"

struct GlPassBlendView {
    int enabled, suspended;
    int flip_source;   /* follows guest frame flips */
    int history_valid; /* a capture exists */
    double source_hz;
    int capture_w, capture_h;
    int source_path; /* 0 VRAM, 1 native-wide, -1 none */
    int blend_mode;
    /* The schedule, in performance-counter ticks. */
    double interval_end, next_present, present_period;
};

void gl_pass_blend_view(GlPassBlendView* out);
/* The next present slot due by now and not later than limit; 0 when none. */
int gl_pass_blend_due(double now, double limit, double* due);
/* The due slot was presented. */
void gl_pass_blend_consume(void);
/* One blended present of two images at the weight. */
void gl_pass_blend_present_pair(GLuint prev, GLuint cur, float weight, int mode);

/* What the blend loop calls of render passes. */
/* Blend-state reset: both generation slots emptied, no promotion pending. */
void pass_gen_reset(void);
/* A new guest frame captured under the flip source: arms the promotion
 * when the building generation predicted it, else drops the current one. */
void pass_gen_arm(int origin_x, int origin_y, int path, int capture_w, int capture_h);
/* A source interval begins: counted for the planner, and the armed
 * generation becomes current. */
void pass_gen_interval(double start, double length);
/* 1 when a frame of the current generation was presented at t. */
int pass_gen_present(double t);
/* Ticks the blend loop slept, and ticks one blended present took. */
void pass_note_idle(uint64_t ticks);
void pass_note_present(uint64_t ticks);

#endif
