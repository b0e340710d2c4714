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
    int view_enabled, view_pad_left, view_pad_right; /* the shift sits in gls */
    int s_wide_refused_logged;
    int s_wide_fast;
    uint64_t s_wide_triangle_recovery_count;
    /* Backdrop gate of the batch being drawn (the batches drawn stretched
     * are counted in gls). */
    int s_bd_gate;
    /* Surfaces whose centre band is drawn directly until they are next
     * presented: a stretched backdrop lies over it, which the centre blit
     * would cover with the colour target's unstretched picture. */
    int s_wide_centre_direct[GL_WIDE_SLOTS];
};

extern GlWideState wides;

/* The surface's framebuffer for a base, made when missing; 0 when none. */
GLuint wide_fbo_for(int base);
/* Lookup only. */
GLuint pass_wide_fbo_for(int base);
/* Deletes every surface; no current surface. */
void wide_free_all(void);
/* The 4:3 centre from the colour target into the surface; nothing while
 * the surface's centre is drawn directly. */
void wide_blit_center(GLuint fbo, int base);
/* Whether the surface's centre is drawn directly this frame; its end, when
 * the surface has been presented. */
int wide_centre_direct(GLuint fbo);
void wide_centre_presented(GLuint fbo);
/* Before a batch with a backdrop gate is drawn into the colour target:
 * what the fast path left there comes over into the current surface, and
 * the rest of the frame is drawn into the surface directly, so that the
 * centre blit cannot cover the stretched backdrop with the unstretched one.
 * Replayed window tiles keep the blit. */
void wide_take_centre(int gate);

/* Drawing into the current surface (gl_wide_draw.cpp). Begin binds it with
 * the program whose uniforms are named in use (the program is named, as
 * two programs may give their uniforms the same locations); end binds the
 * colour target again. */
void wide_target_begin(int xoff, GLuint program, GLint xoff_loc, GLint xhalf_loc);
void wide_target_end(GLuint program, GLint xoff_loc, GLint xhalf_loc);
/* Scissor to those columns and the drawing area's rows. */
void wide_band_scissor_x(int x, int w);
/* The stretch and centre of a backdrop gate; counts a stretched batch. */
void wide_bd_scale(int gate, float* stretch, float* centre);
void wide_set_bd_scale(GLint xscale_loc, GLint xcenter_loc);
/* Whether a batch may skip the surface: it lies inside the centre band and
 * reaches the surface by the centre blit. */
int wide_fast_holds(const float* words, int count, int per_vertex);
/* The after-draw offers of a flat batch (or a line drawn at once) to the
 * window's tiles and the current surface. */
void wide_offer_flat(const GlFlatVertex* v, int count, int mode, int semi, int mask_set, int gate);
/* The same for the textured batch, whose state is still bound. */
void wide_offer_tex(int count);
/* A flat rectangle over the whole centre band drawn across the surface. */
void wide_band_backdrop(int y, int y2, uint16_t colour, int code);

/* The eight wide slots of the backend table. */
void glb_wide_configure(int width, int offset);
void glb_wide_set_view(int enabled, int shift, int left, int right);
uint16_t* glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int glb_render_wide_display(uint32_t* dst, int pitch, int base, int y, int rows);
int glb_wide_dump_full(uint32_t* dst, uint32_t capacity, int* w, int* h, int base);

/* 1 with a narrowed aspect when the wide surface would not fit the GPU. */
int gl_fit_wide_aspect(int display_width, int* num, int* den);

#endif
