/* The MDEC: tables, then one colour decode fed by DMA channel 0 and drained
 * by DMA channel 1. */
#ifndef GUEST_SAMPLE_MDEC_H
#define GUEST_SAMPLE_MDEC_H

#include "guest.h"

void mdec_reset(void);
/* 64 luma then 64 chroma quantiser bytes; 64 halfwords of scale matrix. */
void mdec_set_tables(const u8 quant[128], const s16 scale[64]);
/* Decodes `words` stream words into 15-bit pixels, 128 words a macroblock. */
void mdec_decode15(const u32 *stream, u32 words, u32 *out, u32 macroblocks);
/* The same in 24-bit colour, 192 words a macroblock. */
void mdec_decode24(const u32 *stream, u32 words, u32 *out, u32 macroblocks);

#endif
