/* Memory cards as host files: raw 131,072-byte images, one per port. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_MEMCARD_H
#define BRANTOVEX_RUNTIME_DEVICES_MEMCARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_BYTES 131072u
#define MEMCARD_FRAME_BYTES 128u
#define MEMCARD_FRAMES 1024u
/* Guest frames without a sector write after which a dirty card is written
 * back: a save is several sectors, and the file is replaced once after the
 * last of them, never between. */
#define MEMCARD_QUIET_FRAMES 10u

typedef struct MemcardSlotConfig {
    const char* path; /* may be null or empty: card<N>.mcd in the folder */
    int32_t enabled;
} MemcardSlotConfig;

typedef struct MemcardSummary {
    uint32_t exists;
    uint32_t valid;
    uint32_t used_count;
    uint32_t entry_count;
    uint8_t used[15];
    int64_t mtime;
    int64_t bytes_read;
} MemcardSummary;

int memcard_init_slots(const char* directory, const MemcardSlotConfig* slots);
int memcard_init(const char* directory);
int memcard_is_present(int port);
int memcard_read_sector(int port, uint32_t sector, uint8_t* out128);
int memcard_write_sector(int port, uint32_t sector, const uint8_t* in128);
/* Writes a dirty image back; returns 0 when nothing needed writing or the
 * write succeeded, -1 when it failed (the card then stays dirty). */
int memcard_flush(int port);
void memcard_flush_all(void);
/* Called once a guest frame: writes back each card whose writes have been
 * quiet for MEMCARD_QUIET_FRAMES frames. 1 when such a write-back failed
 * (the card stays dirty and is tried again after the next guest write and
 * at exit), else 0. */
int memcard_frame_tick(void);
/* The latest card that could not be created or saved, as one short line
 * for the player ("" when none), a count that grows with each new one and
 * the card's path. */
const char* memcard_problem(uint32_t* seq, const char** path);
/* 1 when a card could not be created since memcard_init_slots, or its
 * last write-back failed. */
int memcard_lost(void);
void memcard_format(uint8_t* image);
int memcard_format_file(const char* path);
int memcard_summary_path(const char* path, MemcardSummary* out);
int memcard_export_raw(int port, uint8_t* destination);
int memcard_import_raw(int port, const uint8_t* source);
int memcard_rebind_dir(const char* directory);
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_rebind_path(int port, const char* path);
int memcard_reload_bound(void);
int memcard_debug_info(int port, const char** path, uint8_t* first_two, int* present, int* dirty);
uint32_t memcard_debug_read_buffer(int port, uint32_t offset, uint32_t length,
                                   uint8_t* destination);

#ifdef __cplusplus
}
#endif

#endif
