/* Softens flicker by showing each ARGB8888 frame as the mean of itself and
 * the previous frame, in place. Nothing in this program engages it yet. */
#ifndef BRANTOVEX_LAUNCHER_UI_TARVO_FRAME_BLEND_H
#define BRANTOVEX_LAUNCHER_UI_TARVO_FRAME_BLEND_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarvoFrameBlend {
    uint32_t* history; /* tightly packed rows */
    size_t capacity;   /* pixels allocated */
    int width, height;
    int primed;
} TarvoFrameBlend;

TarvoFrameBlend* tarvo_frame_blend_create(void);
void tarvo_frame_blend_destroy(TarvoFrameBlend* fb);
void tarvo_frame_blend_reset(TarvoFrameBlend* fb);
/* 1 when the frame was blended with the previous one (which it replaces in
 * the history), 0 when it passed unchanged. pitch is in bytes. */
int tarvo_frame_blend_apply(TarvoFrameBlend* fb, uint32_t* pixels, int width, int height,
                            int pitch);
/* Like apply, but the history keeps the frame it holds. */
int tarvo_frame_blend_apply_holding(TarvoFrameBlend* fb, uint32_t* pixels, int width, int height,
                                    int pitch);

#ifdef __cplusplus
}
#endif

#endif
