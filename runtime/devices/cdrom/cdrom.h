/* The CD-ROM drive controller as the guest sees it: four byte-wide ports at
 * 0x1F801800-0x1F801803 banked by an index register, parameter, response
 * and data FIFOs, the command set with its first and second responses,
 * interrupt line 2, the read stream with its eight-slot sector ring, the
 * word interface of DMA channel 3, the lid and the roster of a multi-disc
 * game. Time is counted in guest cycles of psx_cycle_count. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_CDROM_H
#define BRANTOVEX_RUNTIME_DEVICES_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Resets the controller and, when path is not null, mounts that image
 * (a failed open leaves the drive empty). */
void cdrom_init(const char* path);
/* The same reset, mounting an image the caller opened: the drive takes it
 * (null leaves the drive empty). */
void cdrom_init_image(struct iso_handle* image);
/* 1 when an image is mounted and the lid is closed. */
int cdrom_has_disc(void);

/* Byte ports; other addresses read 0 and ignore writes. */
uint32_t cdrom_read(uint32_t address);
/* What cdrom_read answers for the status (0x1F801800) and the interrupt
 * enable or flags register (0x1F801803). */
uint32_t cdrom_read_status(void);
uint32_t cdrom_read_flags(void);
/* What cdrom_read answers for the response (0x1F801801) and data
 * (0x1F801802) ports, which take from their queues. */
uint32_t cdrom_read_port(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);

/* Brings the controller forward by `cycles` (psx_cycle_count already
 * advanced). cdrom_tick is one millisecond of guest time. */
void cdrom_advance(uint32_t cycles);
void cdrom_tick(void);
/* Cycles until the controller next needs an advance; 0xFFFFFFFF for none
 * or when bit 2 of `mask` is clear. */
uint32_t cdrom_cycles_to_irq(uint32_t mask);

/* DMA channel 3 word path. */
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
/* Whole words channel 3 can take from the current sector now (0 when the
 * guest does not ask for data); counts nothing. */
uint32_t cdrom_dma_words_ready(void);
uint32_t cdrom_dma_sector_word_count(void);
/* LBA of the last sector read (-1 none) and of the last Setloc (-1 none). */
int32_t cdrom_get_delivered_lba(void);
int32_t cdrom_get_setloc_lba(void);

/* Roster of the discs of a multi-disc game, 1-based. A path that cannot be
 * kept (null or too long) leaves its position as an empty slot. */
void cdrom_disc_roster_set(const char* const* paths, int count, int selected);
int cdrom_disc_roster_count(void);
const char* cdrom_disc_roster_path(int n); /* "" for an empty slot, null outside */
int cdrom_disc_selected(void);
/* Opens the lid, swaps to roster disc n and closes two seconds later;
 * 1 on success. */
int cdrom_disc_select(int n);
/* Opens and closes the lid with the same image. */
void debug_force_cd_reinsert(void);
uint32_t cdrom_mounted_sector_count(void);
uint32_t cdrom_mounted_track_count(void);

/* Data-ready interrupts posted since the program started. */
uint64_t cdrom_get_dataready_fires(void);

/* XA-ADPCM and CD audio. 1 while an XA stream is being decoded; the second
 * also while a read stream runs with any of mode bits 3, 5 and 6 (a movie). */
int cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);

/* Disc speed. The game divisor (1 normal, n >= 2 faster, 0 instant) takes
 * effect when the game's executable starts; cdrom_set_speed at once. */
void cdrom_set_game_speed(int divisor);
void cdrom_notify_game_started(void);
void cdrom_set_speed(int divisor);
/* Sectors per NTSC frame in instant mode, clamped to 1-4,096. */
void cdrom_set_instant_rate(int n);
int cdrom_get_instant_rate(void);

/* Warm routes: when the game seeks to `arm_lba` and then to the listed LBAs
 * in order, the read stream runs at `rate` sectors per frame. At most 16
 * routes of 1-64 entries; others are ignored. */
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int entries, int rate);
void cdrom_warm_route_set_enabled(int flag);
/* A JSON fragment of the route state; its length, or `size` when buffer is
 * null or size <= 0. */
int cdrom_warm_route_stats_json(char* buffer, int size);

/* Read bursts: runs of delivered sectors no more than 30 frames apart. */
typedef struct ReadBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_ms, last_ms;
    uint32_t sectors;
    uint32_t rate;    /* the active route's rate, or the instant budget */
    uint32_t divisor; /* 0 while a warm route is active */
} ReadBurst;
int cdrom_get_bursts(ReadBurst* out, int max); /* newest first */
int cdrom_get_burst_total(void);
int cdrom_load_in_progress(void);
int cdrom_data_read_active(void);

/* The post-load boost: pending delays cut to 4,096 cycles, and kept so for
 * 180 guest frames after a save state or rewind point is loaded. */
void cdrom_accelerate_after_savestate(void);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);

/* Save-state section. */
uint32_t cdrom_snapshot_bytes(void);
int cdrom_snapshot_write(void* buffer);
int cdrom_snapshot_read(const void* data, uint32_t size);
/* 1 when the reader would accept the payload: the right size, counts within
 * 0-16, a last sector of at most 2,340 bytes and an instant budget of 1-4,096.
 * The reader runs it before restoring anything. */
int cdrom_snapshot_validate(const void* data, uint32_t size);
/* Closes the lid state after a restore; 0. Not used by the state loader. */
int cdrom_resync_deadlines_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
