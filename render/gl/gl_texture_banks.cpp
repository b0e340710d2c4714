// Mod texture banks. None can be loaded yet, so no bank is ever selected
// and the GPU draws the game's own textures.
#include "render/gl/gl_renderer.h"

extern "C" {
int gl_renderer_select_texture_bank(uint32_t) { return 0; }
int gl_renderer_texture_banks_supported(void) { return 0; }
int gl_renderer_select_texture_bank_live_clut(uint32_t) { return 0; }
}
