/* DMA channels: switched on in the control register, started by writing
 * their channel control word, finished when its busy bit clears. */
#ifndef GUEST_SAMPLE_DMA_H
#define GUEST_SAMPLE_DMA_H

#include "hw.h"

static inline void dma_enable(int ch)
{
    DMA_DPCR |= 0x8u << (4 * ch);
}

static inline void dma_start(int ch, const void *madr, u32 bcr, u32 chcr)
{
    DMA_MADR(ch) = (u32)madr & 0x00FFFFFFu;
    DMA_BCR(ch) = bcr;
    DMA_CHCR(ch) = chcr;
}

static inline void dma_wait(int ch)
{
    while (DMA_CHCR(ch) & CHCR_BUSY)
        ;
}

#endif
