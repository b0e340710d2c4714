/* The OpenGL renderer, the GPU's second backend: it owns the OpenGL context
 * on the game window, fills the renderer backend table (GL_BACKEND, "opengl")
 * and keeps its targets and programs for the life of the context. Main
 * thread only. */
#ifndef BRANTOVEX_RENDER_GL_GL_RENDERER_H
#define BRANTOVEX_RENDER_GL_GL_RENDERER_H

#include <stdint.h>

#include "runtime/gpu/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The GPU includes this header without SDL on its path. */
struct SDL_Window;

extern const RendererBackend GL_BACKEND;
const RendererBackend* gl_backend_get(void);

/* Creates the context on the window (made with the OpenGL flag), loads the
 * entry points, chooses the scale and builds the programs and targets.
 * Nonzero when ready; 0 leaves no context and the caller presents in
 * software. */
int gl_renderer_init_context(struct SDL_Window* window);
/* Releases the renderer and destroys the context; safe without one. */
void gl_renderer_shutdown(void);
/* Nonzero while a context exists and GPU drawing is ready. */
int gl_renderer_active(void);

/* Applied at the next context creation (negative: adaptive, falling back
 * to 1 where the driver refuses it). */
void gl_renderer_set_swap_interval(int interval);
/* Dual raster: the software rasteriser's VRAM stays the authority. */
void gl_renderer_set_cpu_auth_dual(int on);
/* The bezel artwork, width x height RGBA pixels; 1 when stored. */
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);

int gl_renderer_select_texture_bank(uint32_t bank);
int gl_renderer_texture_banks_supported(void);
int gl_renderer_select_texture_bank_live_clut(uint32_t bank);

/* The presenter's display aspect, as the frontend's display geometry sets it. */
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_fit_wide_aspect(int display_width, int* num, int* den);

/* The table's own slots (the others are the software rasteriser's). */
void glb_init(uint16_t* vram);
int glb_set_scale(int scale);
int glb_scale(void);
int glb_set_texture_filter(int filter);
int glb_texture_filter(void);
void glb_set_semi_transparency(int enabled, int mode);
void glb_set_mask_bits(int set_bit, int check_bit);
int glb_set_texture_window(uint32_t value);
void glb_set_color_modulation(int r, int g, int b, int raw);
void glb_set_draw_area(int x1, int y1, int x2, int y2);
int glb_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
void glb_set_draw_offset(int x, int y);

#ifdef __cplusplus
}
#endif

#endif
