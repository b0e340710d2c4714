/* A generation of render-pass images: the picture from before the passes
 * at phase 0 and the pictures the passes captured, ordered by phase. */
#ifndef BRANTOVEX_RENDER_GL_GL_RENDER_PASS_GEN_H
#define BRANTOVEX_RENDER_GL_GL_RENDER_PASS_GEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { GL_PASS_GEN_IMAGES = 17 };

typedef struct GlPassGeneration {
    uint32_t open;
    uint32_t promoted;
    int32_t x, y, w, h;
    int32_t image_w, image_h;
    uint32_t source_kind;
    uint32_t count;
    uint32_t phases[GL_PASS_GEN_IMAGES];
    uint32_t period_frames;
    uint32_t flip_shown;
    double start_ticks;
    double period_ticks;
} GlPassGeneration;

/* Images one slot may hold at w x h pixels so that both slots stay within
 * 256 MiB: at most 17. */
int gl_pass_gen_images_allowed(int w, int h);
/* Puts the image texture `tex` captured at `phase` into its place by phase:
 * image 0 never moves, equal phases keep their order of arrival. `textures`
 * runs beside the phases. 0 when the generation is full. */
int gl_pass_gen_insert(GlPassGeneration* gen, uint32_t* textures, uint32_t tex, uint32_t phase);

#ifdef __cplusplus
}
#endif

#endif
