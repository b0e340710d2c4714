/* What the guest dispatchers and the interpreter keep for the crash report
 * and the rings: the dispatch depth, the recent function entries, the last
 * interpreted block, the watched-address counters, the boundary probe, the
 * call/return window and the instruction-log marker. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_RECORDS_H
#define BRANTOVEX_RUNTIME_DISPATCH_DISPATCH_RECORDS_H

#include <stdint.h>

#include "runtime/dispatch/dirty_ram_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_dispatch_depth;

/* Watched-address counters: per guest frame, how often compiled code was
 * re-entered from the interpreter at 0x8001A954 and how often 0x8001A954
 * and 0x80046264 were dispatched to dirty RAM. */
#define PSX_SITE_A954_PHYS 0x0001A954u
#define PSX_SITE_46264_PHYS 0x00046264u
enum { PSX_SITE_REENTRY_INTERP_A954, PSX_SITE_DISPATCH_A954, PSX_SITE_DISPATCH_46264 };
/* One event at a site; `cycle` is the guest clock now. */
void dirty_ram_site_note(int site, uint64_t cycle);
int dirty_ram_re954_json(char* buf, int size);
int dirty_ram_xprobe_json(char* buf, int size);
/* Forget the site counters, and the probe's watch list, rings and trip, as
 * at start; tests only. */
void dirty_ram_sites_reset_for_tests(void);
void dirty_ram_xprobe_reset_for_tests(void);

/* The interpreter's boundary probe: its trip settings and watched targets. */
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_count(void);
int dirty_ram_xprobe_watch_get(int index, uint32_t* out);

/* The call/return window: interpreted JALRs whose own address lies in
 * lo..hi-1 (armed while lo < hi) are recorded before and after the call,
 * with the end code in `path`; record s in slot s mod 64. */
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

/* The instruction log: frozen by tracing at a dispatch to the first bytes
 * of the physical space; a marker goes into it unless it is frozen. */
extern uint32_t g_insn_log_frozen;
typedef struct PsxInsnLogMarker {
    uint64_t seq;
    uint32_t pc, value, frame, code;
} PsxInsnLogMarker;
extern PsxInsnLogMarker g_insn_log_marker;
void dirty_ram_log_marker(uint32_t pc, uint32_t value, uint32_t code);

#ifdef __cplusplus
}
#endif

#endif
