/* What the guest dispatchers and the interpreter keep for the crash report
 * and the rings: the dispatch depth, the recent function entries, the last
 * interpreted block and two JSON probes. The probes not built yet come from
 * diagnostics/standin_dispatch.cpp. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_RECORDS_H
#define BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_dispatch_depth;
extern uint32_t g_psx_recursion_func;
extern uint32_t g_psx_recent_fn[64];
extern uint32_t g_psx_recent_fn_i;

typedef struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, sp, frame;
} DirtyRamBlockLog;
extern uint64_t g_dirty_ram_block_log_seq;
extern DirtyRamBlockLog g_dirty_ram_block_log;

int dirty_ram_re954_json(char* buf, int size);
int dirty_ram_xprobe_json(char* buf, int size);

/* The interpreter's boundary probe: its trip settings and watched targets. */
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_count(void);
int dirty_ram_xprobe_watch_get(int index, uint32_t* out);

/* The call/return window: calls whose target lies in lo..hi (armed while
 * lo < hi) are recorded before and after; record s in slot s mod 64. */
#define PSX_CALLRET_RING_SIZE 64u
typedef struct PsxCallretRecord {
    uint64_t cyc;
    uint32_t f, pc, tgt, path, sp_b, ra_b, s0_b, s3_b, pc_a, ra_a, sp_a, s0_a, s3_a, v0_a;
    uint32_t bail, rfe, esc, in_exc, dstatic, dblocks, dexc, last_func;
} PsxCallretRecord;
extern uint32_t g_callret_lo, g_callret_hi;
extern uint64_t g_callret_seq;
extern PsxCallretRecord g_callret_ring[PSX_CALLRET_RING_SIZE];
int callret_armed(void);

#ifdef __cplusplus
}
#endif

#endif
