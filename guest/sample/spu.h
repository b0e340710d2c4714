/* The SPU: sound data uploaded by DMA channel 4, one-shot sounds played on
 * a voice each. */
#ifndef GUEST_SAMPLE_SPU_H
#define GUEST_SAMPLE_SPU_H

#include "guest.h"

#define SPU_DATA_START 0x1000 /* below: capture buffers */

void spu_init(void);
/* bytes (a multiple of 64) to SPU RAM at spu_addr (a multiple of 8). */
void spu_upload(u32 spu_addr, const void *src, u32 bytes);
void spu_play(int voice, u32 spu_addr, u32 sample_rate, int volume);

#endif
