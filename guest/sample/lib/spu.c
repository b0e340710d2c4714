#include "spu.h"

#include "dma.h"
#include "hw.h"

#define SPUCNT_ON 0xC000           /* enabled, unmuted */
#define SPUCNT_REVERB 0x0080
#define SPUCNT_CD_AUDIO 0x0001
#define SPUCNT_MODE_MASK 0x0030
#define SPUCNT_MODE_DMA_WRITE 0x0020

/* The reverb: a room of a few metres. Delays and addresses are in 8-byte
 * units inside the work area, gains 0x8000 = 1.0. Written to registers
 * 0x1C0..0x1FE in order. */
static const u16 reverb_room[32] = {
    0x00E0, 0x0080,                 /* all-pass delays 1, 2 */
    0x7000,                         /* reflection gain */
    0x5000, 0x4C00, 0x4800, 0x4400, /* comb gains 1-4 */
    0x6000,                         /* wall gain */
    0x5000, 0x4C00,                 /* all-pass gains 1, 2 */
    0x1000, 0x0F80,                 /* same-side reflection left, right */
    0x0E00, 0x0DC0, 0x0C80, 0x0C40, /* combs 1, 2 left, right */
    0x0E80, 0x0E40,                 /* same-side sources */
    0x0F40, 0x0F00,                 /* cross-side reflection left, right */
    0x0B80, 0x0B40, 0x0A00, 0x09C0, /* combs 3, 4 left, right */
    0x0E00, 0x0DC0,                 /* cross-side sources */
    0x0900, 0x08C0, 0x0700, 0x06C0, /* all-pass 1, 2 left, right */
    0x7000, 0x7000,                 /* input gains */
};

static u16 control;

static void set_control(u16 value)
{
    control = value;
    SPU_CNT = value;
}

static void set_transfer_mode(u16 mode)
{
    set_control((u16)((control & ~SPUCNT_MODE_MASK) | mode));
    while ((SPU_STAT & SPUCNT_MODE_MASK) != mode)
        ;
}

void spu_init(void)
{
    set_control(SPUCNT_ON | SPUCNT_CD_AUDIO);
    SPU_MAIN_VOL_L = 0x3FFF;
    SPU_MAIN_VOL_R = 0x3FFF;
    SPU_CD_VOL_L = 0x7FFF;
    SPU_CD_VOL_R = 0x7FFF;
    SPU_REVERB_VOL_L = 0;
    SPU_REVERB_VOL_R = 0;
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

u32 spu_pitch(u32 sample_rate) { return (sample_rate << 12) / 44100; }

void spu_voice_play(int voice, u32 spu_addr, u32 pitch, int volume, u16 adsr1, u16 adsr2)
{
    SPU_VOICE(voice, SPU_VOICE_VOL_L) = (u16)volume;
    SPU_VOICE(voice, SPU_VOICE_VOL_R) = (u16)volume;
    SPU_VOICE(voice, SPU_VOICE_PITCH) = (u16)(pitch > 0x3FFF ? 0x3FFF : pitch);
    SPU_VOICE(voice, SPU_VOICE_START) = (u16)(spu_addr / 8);
    SPU_VOICE(voice, SPU_VOICE_ADSR1) = adsr1;
    SPU_VOICE(voice, SPU_VOICE_ADSR2) = adsr2;
    SPU_KON_LO = (u16)(1u << voice);
}

void spu_voice_release(u32 mask) { SPU_KOFF_LO = (u16)mask; }

void spu_reverb_on(u32 voices)
{
    /* A silent work area first, so the reverb starts from quiet. */
    static u32 zeros[16 * 64 / 4];
    set_control(control & ~SPUCNT_REVERB);
    for (u32 a = SPU_REVERB_START; a < 0x80000; a += sizeof zeros)
        spu_upload(a, zeros, sizeof zeros);
    SPU_REVERB_BASE = SPU_REVERB_START / 8;
    for (int i = 0; i < 32; i++)
        SPU_REVERB(0x1C0 + 2 * i) = reverb_room[i];
    SPU_REVERB_VOL_L = 0x3000;
    SPU_REVERB_VOL_R = 0x3000;
    SPU_EON_LO = (u16)voices;
    set_control(control | SPUCNT_REVERB);
}

void spu_reverb_off(void)
{
    set_control(control & ~SPUCNT_REVERB);
    SPU_EON_LO = 0;
    SPU_REVERB_VOL_L = 0;
    SPU_REVERB_VOL_R = 0;
}
