/* Overlay capture: the evidence the dirty-RAM interpreter keeps of guest code
 * loaded at run time (executed words, dispatch entries) turned into capture
 * files for the outside compile command, committed additively (the current
 * file, a history folder by content signature, an optional durable log), and
 * the preservation of outgoing code before a CD-ROM DMA overwrites it.
 * Configuration runs before the game starts; captures and queries run on the
 * main thread; file work runs on the writer threads. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_CAPTURE_H
#define BRANTOVEX_OVERLAYS_OVERLAY_CAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVERLAY_CAPTURE_PATH_MAX 767
#define OVERLAY_CAPTURE_MAX_REGIONS 4096
/* The interpreter's per-word bitmaps cover 8 MiB of RAM. */
#define OVERLAY_CAPTURE_BITMAP_BYTES 262144u
#define OVERLAY_CAPTURE_BITMAP_WORDS (OVERLAY_CAPTURE_BITMAP_BYTES / 4u)

/* A frozen copy of guest RAM and of the evidence, made on the main thread and
 * handed to a writer; every buffer is owned by the record. */
typedef struct OverlayCaptureSnapshot {
    uint8_t* ram;            /* RAM-size bytes */
    uint32_t* dispatch_bits; /* 262,144 bytes */
    uint32_t* segment_bits;  /* 3 x 262,144 bytes: kuseg, kseg0, kseg1 */
    uint32_t* exec_bits;     /* 262,144 bytes */
    uint32_t* page_bits;     /* page_words words: the pages to write */
    uint32_t page_words;
    uint64_t commit_sig; /* 0 until committed */
    uint64_t seq;
    uint64_t retry_frame;
    uint32_t retry_count;
} OverlayCaptureSnapshot;

/* Configuration. A null or empty path selects "overlay_captures.json"; a path
 * longer than 767 characters is refused (0). Each setter starts the
 * preservation writer. */
int overlay_capture_set_path(const char* path);
void overlay_capture_init(const char* dir);
void overlay_capture_set_out_dir(const char* dir);
void overlay_capture_set_enabled(int on);
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);

/* The CD-ROM DMA calls (offsets are RAM offsets, as the DMA controller gives
 * them): before a block lands, and once it has. */
void overlay_capture_before_dma(uint32_t offset, uint32_t length);
void overlay_capture_on_dma(uint32_t load_addr, uint32_t size, const uint8_t* bytes);

unsigned overlay_capture_count(void);
uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size);
/* 1 once a capture was attempted after the game executable started. */
int overlay_capture_is_active(void);

/* Writes and commits a capture file of all of RAM now (reason
 * "shutdown-or-manual"); nothing before capture became active. */
void overlay_capture_write_json(void);
/* Shutdown: hands a held autocapture snapshot to the preservation queue and
 * drains the queue, with bounded retries. */
void overlay_capture_wait_pending(void);

/* Shared with autocapture. */
OverlayCaptureSnapshot* capture_snapshot_create(uint32_t first_byte, uint32_t end_byte);
void capture_snapshot_free(OverlayCaptureSnapshot* snapshot);
/* The signature of the committed file; 0 on failure. */
uint64_t write_and_commit_snapshot(uint32_t page_words, const uint32_t* page_bits,
                                   const uint32_t* dispatch_bits, const uint32_t* segment_bits,
                                   const uint32_t* exec_bits, const uint8_t* ram,
                                   const char* reason, uint64_t seq);
/* The next snapshot sequence number (the first is 1). */
uint64_t capture_next_snapshot_seq(void);
/* Names the calling writer thread (cut to the 15 characters the system
 * keeps) and lowers its priority. */
void capture_writer_thread_setup(const char* name);

/* 1 when the preservation writer thread runs (started when missing). */
int preserve_writer_start(void);
/* Shutdown hand-over of an autocapture snapshot: freed when committed, else
 * queued for the preservation writer (or dropped, with a message). */
void preserve_queue_shutdown_snapshot(OverlayCaptureSnapshot* snapshot);
/* Autocapture's side of the hand-over: joins its writer and gives up the
 * snapshot it holds (null when none). */
OverlayCaptureSnapshot* overlay_autocapture_release_write_job(void);

#ifdef __cplusplus
}
#endif

#endif
