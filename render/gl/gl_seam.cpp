// Seam of the OpenGL renderer (render/gl), which is not built yet: the GPU
// asks for it and falls back to the software rasteriser; it has no texture
// banks. Delete this file when the OpenGL renderer arrives.
#include "render/gl/gl_renderer.h"

#include "runtime/gpu/gpu_neighbours.h"

extern "C" {
const RendererBackend* gl_backend_get(void) { return nullptr; }
int gl_renderer_select_texture_bank(uint32_t) { return 0; }
int gl_renderer_texture_banks_supported(void) { return 0; }
int gl_renderer_select_texture_bank_live_clut(uint32_t) { return 0; }
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_fit_wide_aspect(int, int*, int*) {}
}
