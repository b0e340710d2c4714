/* Hardware registers the game touches directly. */
#ifndef GUEST_SAMPLE_HW_H
#define GUEST_SAMPLE_HW_H

#include "guest.h"

/* Maps interrupt, GPU, MDEC, DMA and SPU registers to volatile lvalues, so plain assignments and
   reads become device accesses. The SPU's are 16 bits wide, the others 32. Channel and voice
   macros compute an address from a number without checking its range. */
#define HW8(addr) (*(volatile u8 *)(addr))
#define HW16(addr) (*(volatile u16 *)(addr))

/* Interrupt controller */
#define I_STAT GUEST_REG32(0x1F801070)
#define I_MASK GUEST_REG32(0x1F801074)

/* GPU */
#define GPU_GP0 GUEST_REG32(0x1F801810)
#define GPU_GP1 GUEST_REG32(0x1F801814)
/* Same address as GPU_GP1: a write is a command, a read returns status, so |= would send status
   bits back as a command. */
#define GPU_STAT GUEST_REG32(0x1F801814)
#define GPUSTAT_CMD_READY (1u << 26)
#define GPUSTAT_DMA_READY (1u << 28)

/* MDEC */
#define MDEC_DATA GUEST_REG32(0x1F801820)
#define MDEC_CTRL GUEST_REG32(0x1F801824)
#define MDEC_STAT GUEST_REG32(0x1F801824)

/* DMA: channel n at 0x1F801080 + 16n. */
#define DMA_MADR(n) GUEST_REG32(0x1F801080 + 16 * (n))
#define DMA_BCR(n) GUEST_REG32(0x1F801084 + 16 * (n))
/* Channel 2 gives 0x1F801088 + 32 = 0x1F8010A8. dma_start writes this last, since it starts the
   transfer. */
#define DMA_CHCR(n) GUEST_REG32(0x1F801088 + 16 * (n))
#define DMA_DPCR GUEST_REG32(0x1F8010F0)
#define DMA_MDEC_IN 0
#define DMA_MDEC_OUT 1
#define DMA_GPU 2
#define DMA_CDROM 3
#define DMA_SPU 4
#define DMA_OTC 6
#define CHCR_BUSY (1u << 24)

/* SPU */
#define SPU_VOICE(v, reg) HW16(0x1F801C00 + 16 * (v) + (reg))
#define SPU_VOICE_VOL_L 0x0
#define SPU_VOICE_VOL_R 0x2
#define SPU_VOICE_PITCH 0x4
#define SPU_VOICE_START 0x6
#define SPU_VOICE_ADSR1 0x8
#define SPU_VOICE_ADSR2 0xA
#define SPU_MAIN_VOL_L HW16(0x1F801D80)
#define SPU_MAIN_VOL_R HW16(0x1F801D82)
#define SPU_REVERB_VOL_L HW16(0x1F801D84)
#define SPU_REVERB_VOL_R HW16(0x1F801D86)
#define SPU_KON_LO HW16(0x1F801D88)
#define SPU_KOFF_LO HW16(0x1F801D8C)
#define SPU_EON_LO HW16(0x1F801D98)
#define SPU_REVERB_BASE HW16(0x1F801DA2)
#define SPU_CD_VOL_L HW16(0x1F801DB0)
#define SPU_CD_VOL_R HW16(0x1F801DB2)
/* Takes a byte offset, not an index: 0x1C0 gives 0x1F801DC0. */
#define SPU_REVERB(reg) HW16(0x1F801C00 + (reg)) /* 0x1C0..0x1FE */
#define SPU_TRANSFER_ADDR HW16(0x1F801DA6)
#define SPU_CNT HW16(0x1F801DAA)
#define SPU_TRANSFER_CTRL HW16(0x1F801DAC)
#define SPU_STAT HW16(0x1F801DAE)

#endif
