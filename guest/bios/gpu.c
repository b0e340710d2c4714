/* The GPU helper functions of the A table, A(46h)..A(4Eh): commands through
 * the GP0/GP1 ports and transfers through DMA channel 2. Waits are bounded,
 * so a GPU that never gets ready cannot hold the caller for ever. */
#include "kernel.h"

#define GP0 HW(0x1F801810u)
#define GP1 HW(0x1F801814u)
#define GPUSTAT HW(0x1F801814u)
#define D2_MADR HW(0x1F8010A0u)
#define D2_BCR HW(0x1F8010A4u)
#define D2_CHCR HW(0x1F8010A8u)
#define DPCR HW(0x1F8010F0u)

#define STAT_READY_CMD 0x04000000u
#define STAT_READY_DMA 0x10000000u
#define CHCR_BUSY 0x01000000u
#define WAIT_POLLS 0x400000u

static int wait_stat(u32 bit)
{
    for (u32 n = WAIT_POLLS; n; n--)
        if (GPUSTAT & bit) return 1;
    return 0;
}

static int wait_dma(void)
{
    for (u32 n = WAIT_POLLS; n; n--)
        if (!(D2_CHCR & CHCR_BUSY)) return 1;
    return 0;
}

/* A(48h) SendGP1Command(cmd) */
void SendGP1Command(u32 cmd) { GP1 = cmd; }

/* A(49h) GPU_cw(cmd): one GP0 word once the GPU takes commands. */
int GPU_cw(u32 cmd)
{
    int ok = wait_stat(STAT_READY_CMD);
    GP0 = cmd;
    return ok;
}

/* A(4Ah) GPU_cwp(src, count): count GP0 words. */
void GPU_cwp(const u32 *src, u32 count)
{
    wait_stat(STAT_READY_CMD);
    for (u32 i = 0; i < count; i++) GP0 = src[i];
}

/* The copy-to-VRAM command for a w x h rectangle at (x, y); its word count. */
static u32 begin_upload(u32 x, u32 y, u32 w, u32 h)
{
    wait_stat(STAT_READY_CMD);
    GP0 = 0x01000000u; /* clear the texture cache */
    GP0 = 0xA0000000u;
    GP0 = (y & 0x1FFu) << 16 | (x & 0x3FFu);
    GP0 = (h & 0x1FFu) << 16 | (w & 0x7FFu);
    return ((w & 0x7FFu) * (h & 0x1FFu) + 1) / 2;
}

/* A(46h) GPU_dw(x, y, w, h, src): a rectangle of 16-bit pixels to VRAM
 * through GP0. */
void GPU_dw(u32 x, u32 y, u32 w, u32 h, const u32 *src)
{
    u32 words = begin_upload(x, y, w, h);
    for (u32 i = 0; i < words; i++) GP0 = src[i];
}

/* A(47h) gpu_send_dma(x, y, w, h, src): the same rectangle through DMA
 * channel 2 in block mode; returns when the transfer ended. */
int gpu_send_dma(u32 x, u32 y, u32 w, u32 h, const u32 *src)
{
    u32 words = begin_upload(x, y, w, h);
    if (!words) return 1;
    u32 block = 16;
    while (words % block) block >>= 1;
    if (words / block > 0xFFFFu) return 0;
    wait_stat(STAT_READY_DMA);
    GP1 = 0x04000002u; /* DMA from the CPU to GP0 */
    DPCR |= 0x800u;
    D2_MADR = (u32)src;
    D2_BCR = (words / block) << 16 | block;
    D2_CHCR = 0x01000201u;
    return wait_dma();
}

/* A(4Bh) send_gpu_linked_list(src): the ordering table starting at src;
 * returns when the list has been sent. */
int send_gpu_linked_list(const u32 *src)
{
    wait_stat(STAT_READY_CMD);
    GP1 = 0x04000002u;
    DPCR |= 0x800u;
    D2_MADR = (u32)src;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u;
    return wait_dma();
}

/* A(4Ch) gpu_abort_dma(): stops channel 2 and the GPU's DMA requests and
 * empties its command buffer. */
void gpu_abort_dma(void)
{
    D2_CHCR = 0x00000401u;
    GP1 = 0x04000000u;
    GP1 = 0x01000000u;
}

/* A(4Dh) GetGPUStatus() */
u32 GetGPUStatus(void) { return GPUSTAT; }

/* A(4Eh) gpu_sync(): waits until channel 2 is idle and the GPU takes
 * commands; 0 when both came, -1 on a time-out. */
int gpu_sync(void) { return wait_dma() && wait_stat(STAT_READY_CMD) ? 0 : -1; }
