/* The SPU: sound data uploaded by DMA channel 4, sounds played on a voice
 * each with their own envelope and pitch, CD audio (XA and CD-DA) mixed in,
 * and the reverb unit with its work area at the top of sound RAM. */
#ifndef GUEST_SAMPLE_SPU_H
#define GUEST_SAMPLE_SPU_H

#include "guest.h"

#define SPU_DATA_START 0x1000   /* below: capture buffers */
#define SPU_REVERB_START 0x70000 /* the reverb's work area, to the end of RAM */

/* Envelopes: attack, decay, sustain level (ADSR1) and sustain, release
 * (ADSR2) in the voice registers' layout. */
#define ADSR1_SHORT 0x00FF       /* fastest attack, full sustain */
#define ADSR2_SHORT 0x0000
#define ADSR1_SWELL 0x2868       /* slow linear attack, decay to a middle level */
#define ADSR2_SWELL 0xD80A       /* slow fall while held, quick linear release */

void spu_init(void);
/* bytes (a multiple of 64) to SPU RAM at spu_addr (a multiple of 8). */
void spu_upload(u32 spu_addr, const void *src, u32 bytes);
/* Keys a voice on: sound at spu_addr played at `pitch` (4096 = 44,100 Hz). */
void spu_voice_play(int voice, u32 spu_addr, u32 pitch, int volume, u16 adsr1, u16 adsr2);
/* Starts the release of the voices in `mask`. */
void spu_voice_release(u32 mask);
/* The reverb unit on (its work area cleared) with the voices in `mask`
 * feeding it. */
void spu_reverb_on(u32 voices);
void spu_reverb_off(void);
/* A sample rate in Hz as a voice pitch. */
u32 spu_pitch(u32 sample_rate);

#endif
