#include "mdec.h"

#include "dma.h"
#include "hw.h"

#define MDEC_STAT_IN_FULL (1u << 30)

static void put_words(const void *src, u32 n)
{
    const u8 *b = src;
    for (u32 i = 0; i < n; i++, b += 4) {
        while (MDEC_STAT & MDEC_STAT_IN_FULL)
            ;
        MDEC_DATA = b[0] | b[1] << 8 | b[2] << 16 | (u32)b[3] << 24;
    }
}

void mdec_reset(void)
{
    MDEC_CTRL = 0x80000000;             /* abort and reset */
    MDEC_CTRL = 0x60000000;             /* requests for DMA in and out */
    dma_enable(DMA_MDEC_IN);
    dma_enable(DMA_MDEC_OUT);
}

void mdec_set_tables(const u8 quant[128], const s16 scale[64])
{
    MDEC_DATA = 0x40000001;             /* luma and chroma tables */
    put_words(quant, 32);
    MDEC_DATA = 0x60000000;             /* scale matrix */
    put_words(scale, 32);
}

/* The decode command with its output depth, then the stream, one word a
 * request so no word beyond the command's count is sent; the output drained
 * in blocks of 32 words. */
static void decode(u32 command, const u32 *stream, u32 words, u32 *out, u32 out_blocks)
{
    MDEC_DATA = command | (words & 0xFFFF);
    dma_start(DMA_MDEC_IN, stream, 1 | words << 16, 0x01000201);
    dma_start(DMA_MDEC_OUT, out, 32 | out_blocks << 16, 0x01000200);
    dma_wait(DMA_MDEC_IN);
    dma_wait(DMA_MDEC_OUT);
}

void mdec_decode15(const u32 *stream, u32 words, u32 *out, u32 macroblocks)
{
    decode(0x38000000, stream, words, out, macroblocks * 4);   /* 15-bit, mask bit clear */
}

void mdec_decode24(const u32 *stream, u32 words, u32 *out, u32 macroblocks)
{
    decode(0x30000000, stream, words, out, macroblocks * 6);
}
