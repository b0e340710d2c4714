/* The sound processor: 512 KiB of sound RAM, the register file at
 * 0x1F801C00-0x1F801DFF with the current-volume window at 0x1F801E00,
 * 24 ADPCM voices, envelopes, noise, reverb, CD-audio input and the
 * capture buffers. The SPU is not clocked by guest cycles: register writes
 * act at once and the mix advances only through spu_render. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_SPU_H
#define BRANTOVEX_RUNTIME_DEVICES_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_RAM_BYTES 0x80000u
#define SPU_SNAPSHOT_BYTES 3120u
#define SPU_CD_RING_FRAMES 352800u

void spu_init(void);

/* Register file and current-volume window; other addresses read 0 and
 * ignore writes. */
uint16_t spu_read(uint32_t address);
/* spu_read of SPUSTAT (0x1F801DAE), which the guest polls; a word, so that
 * the port's read can end in it. */
uint32_t spu_read_status(void);
void spu_write(uint32_t address, uint32_t value);
uint16_t spu_ctrl_read(void);

/* DMA channel 4, one 32-bit word per call; shares the transfer address
 * with the register transfer port. */
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);

/* Mixes count 44,100 Hz stereo frames (left, right interleaved). */
void spu_render(int16_t* frames, int count);

/* CD audio arriving from the drive, 44,100 Hz stereo frames. */
void spu_cd_audio_push(const int16_t* frames, int count);
void spu_cd_audio_reset(void);

uint8_t* spu_get_ram_ptr(void);
const uint8_t* spu_get_ram(void);
uint32_t spu_get_ram_bytes(void);

/* Save-state section 9: registers, voices and globals (3,120 bytes). The
 * validator checks what the reader would refuse without restoring
 * anything; the reader refuses a section the validator refuses. */
uint32_t spu_snapshot_bytes(void);
int spu_snapshot_write(void* buffer);
int spu_snapshot_read(const void* data, uint32_t size);
int spu_snapshot_validate(const void* data, uint32_t size);

/* CRC-32 of the registers, voices and globals parts of a freshly written
 * section 9, for the state digests. */
void spu_snapshot_part_digests(uint32_t out[3]);

/* Save-state section 10: the whole sound RAM as it is. The reader takes
 * exactly SPU_RAM_BYTES and nothing else. */
uint32_t spu_ram_snapshot_bytes(void);
int spu_ram_snapshot_write(void* buffer);
int spu_ram_snapshot_read(const void* data, uint32_t size);

/* The SPU's output position: the guest cycle at which the next frame to mix
 * begins (the audio pump notes it after each pass) and the CD-audio frames
 * waiting in the ring for the mix. A state keeps both (u64 cycle, u32 1 when
 * the cycle is known, u32 frame count, then the frames as left, right s16
 * pairs in host order, as sound RAM is stored), so that a restore mixes on
 * from the same point with the same CD audio instead of from wherever the
 * clock stands at the first pump after the load with the ring emptied. Its
 * size is 0 while there is nothing to
 * keep (no pump has run and no CD audio waits). */
void spu_mix_position_note(uint64_t next_cycle);
uint32_t spu_mix_position_bytes(void);
uint32_t spu_mix_position_max_bytes(void);
int spu_mix_position_write(void* buffer);
int spu_mix_position_validate(const void* data, uint32_t size);
/* Takes a payload validate accepted. */
int spu_mix_position_read(const void* data, uint32_t size);
/* Forgets the position, noted or restored, before a load applies its
 * sections: it belonged to the run the load replaces. */
void spu_mix_position_forget(void);
/* 1 while a position restored by the last load waits for the pump. */
int spu_mix_position_restored(void);
/* The position the last load restored, once: 1 and *next_cycle set, or 0. */
int spu_mix_position_take_restored(uint64_t* next_cycle);

#ifdef __cplusplus
}
#endif

#endif
