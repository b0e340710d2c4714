/* The native-wide surfaces: up to four, one per framebuffer base, as wide as
 * the widescreen geometry asks at the internal scale. Main thread only; for
 * render/gl's own files. */
#ifndef BRANTOVEX_RENDER_GL_GL_WIDE_H
#define BRANTOVEX_RENDER_GL_GL_WIDE_H

#include <stdint.h>

#include "render/gl/gl_internal.h"

enum { GL_WIDE_SLOTS = 4 };

/* The surfaces and the view (the geometry and bases sit in gls). */
struct GlWideState {
    GLuint s_wide_tex[GL_WIDE_SLOTS], s_wide_rb[GL_WIDE_SLOTS], s_wide_fbo[GL_WIDE_SLOTS];
    int view_enabled, view_shift, view_pad_left, view_pad_right;
    int s_wide_refused_logged;
    int s_wide_fast;
    uint64_t s_wide_triangle_recovery_count;
};

extern GlWideState wides;

/* The surface's framebuffer for a base, made when missing; 0 when none. */
GLuint wide_fbo_for(int base);
/* Lookup only. */
GLuint pass_wide_fbo_for(int base);
/* Deletes every surface; no current surface. */
void wide_free_all(void);
/* The 4:3 centre from the colour target into the surface. */
void wide_blit_center(GLuint fbo, int base);

/* The eight wide slots of the backend table. */
void glb_wide_configure(int width, int offset);
void glb_wide_set_view(int enabled, int shift, int left, int right);
void glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int glb_render_wide_display(uint32_t* dst, int pitch, int base, int y, int rows);
int glb_wide_dump_full(uint32_t* dst, uint32_t capacity, int* w, int* h, int base);

/* 1 with a narrowed aspect when the wide surface would not fit the GPU. */
int gl_fit_wide_aspect(int display_width, int* num, int* den);
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
void gl_renderer_set_ws_ablate(int value);
int gl_renderer_get_ws_ablate(void);

#endif
