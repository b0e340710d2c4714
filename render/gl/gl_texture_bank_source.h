/* What the OpenGL renderer reads of the mod texture banks. The mod runtime
 * defines both, and every program with the renderer links it: the calls stay
 * direct, since the batching question is asked for every textured triangle. */
#ifndef BRANTOVEX_RENDER_GL_GL_TEXTURE_BANK_SOURCE_H
#define BRANTOVEX_RENDER_GL_GL_TEXTURE_BANK_SOURCE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a semi-transparent triangle from a texture bank may join the
 * current textured batch. */
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi_mode);
/* A bank's VRAM words, width x height row by row; null when the bank has
 * none. The words stay valid until the mod runtime shuts down. */
const uint16_t* mod_texture_bank_pixels(uint32_t bank, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
