/* The debug server's frame history: per guest frame a compact record of the
 * machine in a ring of 36,000 frames, the last 64 displayed pictures with a
 * VRAM copy each, a ring of frame fingerprints, and the record buffer that
 * captures guest memory reads during one chosen frame. Emulation thread only. */
#ifndef BRANTOVEX_REPORTS_DEBUG_FRAME_HISTORY_H
#define BRANTOVEX_REPORTS_DEBUG_FRAME_HISTORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_HISTORY_FRAMES 36000u
#define DEBUG_SNAPSHOT_SLOTS 4
#define DEBUG_SNAPSHOT_BYTES 128u
#define DEBUG_DISPLAY_RING 64u
#define DEBUG_DISPLAY_PICTURE_BYTES 327680u /* 640 x 256 16-bit pixels */
#define DEBUG_DISPLAY_VRAM_BYTES 1048576u   /* 1,024 x 512 16-bit pixels */
#define DEBUG_FP_RING 32768u
#define DEBUG_REC_CAPACITY 400000u

/* Records the frame that has just ended: the machine record, the displayed
 * picture and the fingerprint. Meant for the end of every guest frame. */
void debug_server_record_frame(void);

/* Server start: PSX_RECORD_FRAME and PSX_READ_WATCH (read before the socket
 * is made), then the ring itself, allocated once, and the snapshot slots. */
void debug_frame_history_read_switches(void);
void debug_frame_history_start(void);

/* Lowest and highest frame held by the display ring; 0 when empty. Returns
 * the number of entries held. */
int debug_display_ring_span(uint32_t* lowest, uint32_t* highest);

/* Command handlers. */
void handle_record_frame(int id, const char* req);
void handle_record_frame_dump(int id, const char* req);
void handle_record_reads_dump(int id, const char* req);
void handle_history(int id, const char* req);
void handle_get_frame(int id, const char* req);
void handle_frame_range(int id, const char* req);
void handle_frame_timeseries(int id, const char* req);
void handle_first_failure(int id, const char* req);
void handle_read_frame_ram(int id, const char* req);
void handle_set_snapshot(int id, const char* req);
void handle_get_snapshots(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
