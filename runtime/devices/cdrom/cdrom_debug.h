/* What the CD-ROM controller records of its own work for the debug server,
 * the freeze and crash reports and the DMA controller's transfer history:
 * a trace of every port access and internal event, the command and sector
 * histories, the last sector read, the per-sector timing ring and a
 * register record. Nothing here feeds back into emulation, and save states
 * leave it out. Fixed static rings indexed by sequence numbers. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_CDROM_DEBUG_H
#define BRANTOVEX_RUNTIME_DEVICES_CDROM_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_TRACE_ENTRIES 65536u
#define CDROM_COMMAND_HISTORY_ENTRIES 8192u
#define CDROM_SECTOR_HISTORY_ENTRIES 8192u
#define CDROM_SECTOR_PREVIEW_BYTES 128u
#define CDROM_TIMING_RECORDS 4096u

/* One event. Kind 's' (a sector kept from the ring) packs file << 8 |
 * channel into `address` and submode << 8 | coding into `value`; 'M' (disc
 * swapped) has the disc number in `address` and 1 in `value`. */
typedef struct CdromTraceEntry {
    uint64_t seq;
    uint32_t address; /* port address or first value */
    uint32_t value;
    uint32_t func;
    uint32_t pc;
    uint32_t frame;
    uint32_t i_stat;
    uint8_t kind; /* a letter: W R C Q X I F f N O w S s A a D P M */
    uint8_t width;
    uint8_t index_reg, stat_reg, irq_enable, irq_flag;
    uint8_t param_count, response_read, response_count, slot_unread;
    uint8_t request_reg, mode_reg, pending_cmd, pending_armed, reading, read_cmd;
    uint32_t slot_read_pos;
    uint32_t slot_size;
    uint32_t second_response_cycles; /* 0 when none is armed or it is due */
    uint32_t read_delay;
} CdromTraceEntry;

typedef struct CdromCommandHistoryEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t func;
    uint32_t pc;
    uint32_t i_stat;
    uint8_t tag; /* 'C' issued, 'Q' queued */
    uint8_t command;
    uint8_t param_count;
    uint8_t params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect, read_min, read_sec, read_sect;
    uint8_t read_cmd, reading, pending_cmd, pending_armed, queued_cmd, queued_present;
    uint8_t response_count;
    uint8_t response[16];
} CdromCommandHistoryEntry;

typedef struct CdromSectorHistoryEntry {
    uint64_t seq;
    int32_t lba;
    int32_t bytes;
    uint32_t frame;
    uint8_t mode;
    uint8_t have_raw;
    uint8_t raw_mode;
    uint8_t file, channel, submode, coding;
    uint8_t delivered;
    uint8_t xa_audio;
    uint8_t withheld;
    uint16_t preview_len;
    uint8_t preview[CDROM_SECTOR_PREVIEW_BYTES];
} CdromSectorHistoryEntry;

/* Flags of a timing record. */
enum {
    CDROM_TIMING_DATA = 1u << 0,
    CDROM_TIMING_DMA = 1u << 1,
    CDROM_TIMING_HELD = 1u << 2,
    CDROM_TIMING_REPLACED = 1u << 3,
    CDROM_TIMING_POSTED = 1u << 4,
    CDROM_TIMING_PRESENTED = 1u << 5,
};

typedef struct CdromTimingRecord {
    uint64_t seq;
    uint64_t due_cycle;
    uint64_t produced_cycle;
    uint64_t posted_cycle;
    uint64_t presented_cycle;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
} CdromTimingRecord;

typedef struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t pending_cmd, queued_cmd, queued_present, queued_param_count;
    uint32_t disc_present;
    uint32_t param_count, response_read, response_count;
    uint32_t slot_read_pos, slot_unread, slot_size;
    uint32_t reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay;
    uint32_t present_cycles;
    uint32_t pending_armed;
    uint32_t pending_cycles;
    uint32_t pending_second;
    int32_t disc_speed_divisor;
    uint32_t i_stat;
    uint32_t last_sector_lba, last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t pending_dataready;
} CdromDebugSnapshot;

typedef struct CdromLastSectorInfo {
    uint32_t slot_unread;
    uint32_t slot_read_pos;
    uint32_t slot_size;
    int32_t last_sector_lba;
    uint32_t last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode;
    uint8_t last_sector_have_raw;
} CdromLastSectorInfo;

/* Each stores the ring's address in `out` (when not null) and returns the
 * number of entries ever written; slot n % size holds entry n. The trace
 * ring is laid out from its records by the call that asks for its address:
 * later entries show after the next such call. */
uint64_t cdrom_debug_get_trace(const CdromTraceEntry** out);
void cdrom_debug_clear_trace(void);
uint64_t cdrom_debug_get_command_history(const CdromCommandHistoryEntry** out);
void cdrom_debug_clear_command_history(void);
uint64_t cdrom_debug_get_sector_history(const CdromSectorHistoryEntry** out);
void cdrom_debug_clear_sector_history(void);

/* Copies up to `length` bytes of the last sector from `offset`; returns the
 * count, 0 for a null `dst` or an offset at or past its size. */
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, void* dst,
                                      CdromLastSectorInfo* info);
CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* record);

/* Timing statistics: a new window (returns now), the records ever written,
 * one record by sequence (1 while still in the ring), and the statistics
 * of the window as a JSON fragment (its length; 0 and nothing written for
 * a null buffer or a size of 0 or less). */
uint64_t cdrom_timing_reset(void);
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t sequence, CdromTimingRecord* out);
int cdrom_timing_stats_json(char* buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
