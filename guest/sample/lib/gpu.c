/*
 * Sends control words to GP1, drawing commands and pixels to GP0, and lists of primitives by DMA.
 * gpu_init must run first, as it sets the video mode and enables the DMA channels. A frame is
 * built with frame_begin and frame_add and handed over by frame_send, which returns while the
 * transfer runs, so the Frame must stay untouched until gpu_wait_idle returns.
 */
#include "gpu.h"

#include "dma.h"
#include "hw.h"

void gpu_wait_idle(void)
{
    /* The DMA must end first, since the GPU can look ready between two packets of a list. */
    dma_wait(DMA_GPU);
    while (!(GPU_STAT & GPUSTAT_CMD_READY))
        ;
}

void gpu_init(void)
{
    GPU_GP1 = 0x00000000;               /* reset */
    GPU_GP1 = 0x08000001;               /* 320 x 240, NTSC, 15-bit */
    GPU_GP1 = 0x06000000 | 0x260 | 0xC60 << 12; /* horizontal range */
    GPU_GP1 = 0x07000000 | 16 | 256 << 10;      /* vertical range */
    GPU_GP1 = 0x04000002;               /* DMA: CPU to GP0 */
    dma_enable(DMA_GPU);
    dma_enable(DMA_OTC);
    /* Two fills because a width of 1024 wraps to zero in this command, and 511 is its largest
       height. */
    gpu_fill(0, 0, 512, 511, 0);
    gpu_fill(512, 0, 512, 511, 0);
    gpu_show(0);
    gpu_set_draw_area(SCREEN_H);
    GPU_GP1 = 0x03000000;               /* display on */
}

void gpu_fill(int x, int y, int w, int h, u32 bgr)
{
    gpu_wait_idle();
    GPU_GP0 = 0x02000000 | (bgr & 0xFFFFFF);
    GPU_GP0 = (u32)y << 16 | (u32)x;
    GPU_GP0 = (u32)h << 16 | (u32)w;
}

void gpu_flat_quad(int x, int y, int w, int h, u32 bgr)
{
    gpu_wait_idle();
    GPU_GP0 = 0x28000000 | (bgr & 0xFFFFFF);
    /* Corners go top left, top right, bottom left, bottom right. They are relative to the drawing
       offset, while gpu_fill takes VRAM positions. */
    GPU_GP0 = (u32)y << 16 | (u32)x;
    GPU_GP0 = (u32)y << 16 | (u32)(x + w);
    GPU_GP0 = (u32)(y + h) << 16 | (u32)x;
    GPU_GP0 = (u32)(y + h) << 16 | (u32)(x + w);
}

void gpu_upload(int x, int y, int w, int h, const void *src)
{
    const u32 *words = src;
    /* Two 16-bit pixels make a word, so w * h must be even: a 16 x 1 palette is 8 words. */
    u32 n = (u32)(w * h) / 2;
    gpu_wait_idle();
    GPU_GP0 = 0x01000000;               /* flush the texture cache */
    GPU_GP0 = 0xA0000000;
    GPU_GP0 = (u32)y << 16 | (u32)x;
    GPU_GP0 = (u32)h << 16 | (u32)w;
    for (u32 i = 0; i < n; i++)
        GPU_GP0 = words[i];
}

void gpu_show(int y)
{
    GPU_GP1 = 0x05000000 | (u32)y << 10;
}

void gpu_set_24bit(int on)
{
    GPU_GP1 = 0x08000001 | (on ? 0x10 : 0);  /* 320 x 240, NTSC, 15- or 24-bit */
}

void gpu_set_draw_area(int draw_y)
{
    gpu_wait_idle();
    GPU_GP0 = 0xE1000000 | 0x600 | TEX_TPAGE; /* dither, draw in the shown area */
    GPU_GP0 = 0xE2000000;
    GPU_GP0 = 0xE3000000 | (u32)draw_y << 10;
    GPU_GP0 = 0xE4000000 | (SCREEN_W - 1) | (u32)(draw_y + SCREEN_H - 1) << 10;
    GPU_GP0 = 0xE5000000 | (u32)draw_y << 11;
}

void frame_begin(Frame *f)
{
    /* Channel 6 links every entry to the one before it; entry 0 ends the list. */
    dma_start(DMA_OTC, &f->ot[OT_LEN - 1], OT_LEN, 0x11000002);
    dma_wait(DMA_OTC);
    f->used = 0;
}

u32 *frame_add(Frame *f, int z, int words)
{
    /* The extra word is the list tag. A full buffer gives 0, which the caller has to check. */
    if (f->used + (u32)words + 1 > sizeof f->prims / 4)
        return 0;
    if (z < 0)
        z = 0;
    if (z >= OT_LEN)
        z = OT_LEN - 1;
    u32 *p = &f->prims[f->used];
    f->used += (u32)words + 1;
    /* The new primitive takes over the old head of entry z as its successor, so within one entry
       the last added is drawn first. */
    p[0] = (u32)words << 24 | (f->ot[z] & 0x00FFFFFF);
    f->ot[z] = (u32)p & 0x00FFFFFF;
    return p + 1;
}

void frame_send(Frame *f)
{
    gpu_wait_idle();
    while (!(GPU_STAT & GPUSTAT_DMA_READY))
        ;
    /* The list starts at the highest entry, so large z is drawn first and small z ends up on top. */
    dma_start(DMA_GPU, &f->ot[OT_LEN - 1], 0, 0x01000401);
}
