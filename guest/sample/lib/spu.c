#include "spu.h"

#include "dma.h"
#include "hw.h"

#define SPUCNT_ON 0xC000           /* enabled, unmuted */
#define SPUCNT_MODE_MASK 0x0030
#define SPUCNT_MODE_DMA_WRITE 0x0020

static void set_transfer_mode(u16 mode)
{
    SPU_CNT = (u16)((SPU_CNT & ~SPUCNT_MODE_MASK) | mode);
    while ((SPU_STAT & SPUCNT_MODE_MASK) != mode)
        ;
}

void spu_init(void)
{
    SPU_CNT = SPUCNT_ON;
    SPU_MAIN_VOL_L = 0x3FFF;
    SPU_MAIN_VOL_R = 0x3FFF;
    SPU_TRANSFER_CTRL = 0x0004;
    SPU_KOFF_LO = 0xFFFF;
    dma_enable(DMA_SPU);
}

void spu_upload(u32 spu_addr, const void *src, u32 bytes)
{
    set_transfer_mode(0);
    SPU_TRANSFER_ADDR = (u16)(spu_addr / 8);
    set_transfer_mode(SPUCNT_MODE_DMA_WRITE);
    dma_start(DMA_SPU, src, 16 | (bytes / 64) << 16, 0x01000201);
    dma_wait(DMA_SPU);
    set_transfer_mode(0);
}

void spu_play(int voice, u32 spu_addr, u32 sample_rate, int volume)
{
    SPU_VOICE(voice, SPU_VOICE_VOL_L) = (u16)volume;
    SPU_VOICE(voice, SPU_VOICE_VOL_R) = (u16)volume;
    SPU_VOICE(voice, SPU_VOICE_PITCH) = (u16)((sample_rate << 12) / 44100);
    SPU_VOICE(voice, SPU_VOICE_START) = (u16)(spu_addr / 8);
    SPU_VOICE(voice, SPU_VOICE_ADSR1) = 0x00FF;  /* fastest attack, full sustain */
    SPU_VOICE(voice, SPU_VOICE_ADSR2) = 0x0000;
    SPU_KON_LO = (u16)(1u << voice);
}
