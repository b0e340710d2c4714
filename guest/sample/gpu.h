/* The GPU: display set-up, VRAM uploads and fills, and frames built as an
 * ordering table of primitives sent by DMA channel 2. */
#ifndef GUEST_SAMPLE_GPU_H
#define GUEST_SAMPLE_GPU_H

#include "guest.h"

#define SCREEN_W 320
#define SCREEN_H 240
#define OT_LEN 1024 /* entry 0 is drawn last */

/* Where the texture page and its colour table live in VRAM. */
#define TEX_VRAM_X 640
#define TEX_VRAM_Y 0
#define CLUT_VRAM_X 640
#define CLUT_VRAM_Y 256
#define TEX_TPAGE ((TEX_VRAM_X / 64) | (TEX_VRAM_Y / 256) << 4)
#define TEX_CLUT ((CLUT_VRAM_X / 16) | CLUT_VRAM_Y << 6)

void gpu_init(void);
void gpu_wait_idle(void);
void gpu_fill(int x, int y, int w, int h, u32 bgr);
/* A flat four-point polygon covering w x h pixels at (x, y) of the drawing
 * offset: the same pixels as a fill, but drawn as a primitive. */
void gpu_flat_quad(int x, int y, int w, int h, u32 bgr);
/* w x h halfwords from src (w * h even) to VRAM at (x, y). */
void gpu_upload(int x, int y, int w, int h, const void *src);
/* Shows the buffer at VRAM line y; draws into the one at line draw_y. */
void gpu_show(int y);
void gpu_set_draw_area(int draw_y);
/* The display reads VRAM as 24-bit colour (pictures only: the GPU draws in
 * 15-bit) or back as 15-bit. */
void gpu_set_24bit(int on);

/* One frame's ordering table and primitive space. */
typedef struct Frame {
    u32 ot[OT_LEN];
    u32 prims[8192];
    u32 used;
} Frame;

void frame_begin(Frame *f);
/* Space for a primitive of `words` words (tag excluded), linked into the
 * table at depth z (clamped); returns the first word after the tag. */
u32 *frame_add(Frame *f, int z, int words);
void frame_send(Frame *f);

#endif
