/* The OpenGL renderer as the GPU asks for it. Not built yet;
 * render/gl/gl_seam.cpp answers for it (no backend, so the GPU keeps the
 * software rasteriser; no texture banks). */
#ifndef BRANTOVEX_RENDER_GL_GL_RENDERER_H
#define BRANTOVEX_RENDER_GL_GL_RENDERER_H

#include <stdint.h>

#include "runtime/gpu/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

const RendererBackend* gl_backend_get(void);
int gl_renderer_select_texture_bank(uint32_t bank);
int gl_renderer_texture_banks_supported(void);
int gl_renderer_select_texture_bank_live_clut(uint32_t bank);

/* The presenter's display aspect, as the frontend's display geometry sets it. */
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_fit_wide_aspect(int display_width, int* num, int* den);

#ifdef __cplusplus
}
#endif

#endif
