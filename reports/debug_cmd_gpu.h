/* The debug commands on the GPU: display and drawing state, the GP0 census,
 * the GP0 and GP1 traces, the GPU timeline, the renderer's scaling and frame
 * timings, a VRAM peek, the shaded-quad capture and the frame fingerprints.
 * Emulation thread only. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_GPU_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_GP1_TRACE_ENTRIES 524288u

/* One GP1 write as the trace keeps it (80 bytes). */
typedef struct DebugGp1Entry {
    uint64_t seq;
    uint32_t val, func, pc, cpu_pc, ra, sp, a0, a1, sr, epc, frame;
    uint8_t reserved[24];
} DebugGp1Entry;

/* Server start: the GP1 trace, allocated once and zeroed. Nothing writes it
 * in this program, so it stays empty. */
void debug_gp1_trace_start(void);
/* Frees the GP1 trace as before any server start; tests only. */
void debug_gp1_trace_reset_for_tests(void);

void handle_gpu_state(int id, const char* req);
void handle_gpu_opcodes(int id, const char* req);
void handle_gpu_ring_stats(int id, const char* req);
void handle_gpu_frame_dump(int id, const char* req);
void handle_gp1_dump(int id, const char* req);
void handle_gpu_timeline(int id, const char* req);
void handle_video_info(int id, const char* req);
void handle_vram_peek(int id, const char* req);
void handle_capture_quads(int id, const char* req);
void handle_get_quads(int id, const char* req);
void handle_frame_perf(int id, const char* req);
void handle_frame_fingerprint(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
