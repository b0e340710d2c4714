/* The debug server's trace stores: write traces, call rings, the store
 * probe, the I/O register traces and the saved-register trace. The record
 * layouts are the contract between a recorder and the dumps (the commands
 * and the freeze-dump exporters); nothing in the runtime records into them
 * yet, so they stay empty once allocated. */
#ifndef BRANTOVEX_REPORTS_DEBUG_TRACE_RINGS_H
#define BRANTOVEX_REPORTS_DEBUG_TRACE_RINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WTRACE_RING_SIZE 262144u
#define WTRACE_BOOT_SIZE 262144u
#define WTRACE_ALL_SIZE 4194304u
#define WTRACE_TRANS_SIZE 1048576u
#define CALL_FOCUS_SIZE 1048576u
#define WTRACE_RANGES_MAX 64
#define WTRACE_ENV_RANGES_MAX 8
#define MMIO_TRACE_SIZE 262144u
#define MMIO_RTRACE_RANGES_MAX 8
#define FN_RING_SIZE 262144u
#define PROBE_TRACE_SIZE 65536u
#define SREG_TRACE_SIZE 262144u

typedef struct WtraceRecord {
    uint64_t seq;
    uint32_t addr, old, new_, ra, func, pc, cpu_pc;
    uint32_t sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, s4, s5;
    uint32_t frame;
    uint8_t w;
    int8_t dma_ch;
} WtraceRecord;

typedef struct WtraceAllRecord {
    uint64_t seq;
    uint32_t addr, new_, pc, ra, frame;
    uint8_t w;
} WtraceAllRecord;

typedef struct WtraceTransRecord {
    uint64_t seq;
    uint32_t addr, old, new_, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
    uint8_t w;
} WtraceTransRecord;

typedef struct CallFocusRecord {
    uint64_t seq;
    uint32_t func, ra, pc, frame, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3;
    uint32_t stk10, stk14, stk18, stk20, stk40;
    uint32_t obj, obj10, obj14, obj18, obj30, obj30_0, obj30_1, obj34, obj35, obj36, obj37, obj38;
    uint32_t obj3c, obj40, obj44, obj45, obj46, obj49, obj4a, obj50;
    uint32_t obje0, obje3, obje4, obje5, obje6, obje8, obje9, objea;
} CallFocusRecord;

typedef struct MmioTraceRecord {
    uint64_t seq;
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t w;
} MmioTraceRecord;

typedef struct FnEntryRecord {
    uint64_t seq, exit_seq;
    uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3, depth, frame;
} FnEntryRecord;

typedef struct FnExitRecord {
    uint64_t seq, entry_seq;
    uint32_t func, v0, v1, depth, frame;
} FnExitRecord;

typedef struct ProbeTraceRecord {
    uint64_t seq;
    uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask,
        frame;
    uint8_t in_exc;
} ProbeTraceRecord;

typedef struct SregTraceRecord {
    uint64_t seq;
    uint32_t tcb, func, ra, sp, s0, s1, s2, s3, s4, s5, s6, s7;
    uint32_t prev_s0, prev_s1, prev_s2, prev_s3, a0, a1, a2, a3;
    uint32_t stk10, stk14, stk18, stk1c, stk20, stk28, stk40;
    uint32_t task_ptr, task_state, task_mode, task_submode, frame;
    uint8_t reason;
} SregTraceRecord;

typedef struct TraceRange {
    uint32_t lo, hi; /* physical, lo inclusive, hi exclusive */
} TraceRange;

typedef struct DebugTraceRings {
    /* Write-trace ring and its range table. */
    WtraceRecord* s_wtrace;
    uint32_t s_wtrace_head; /* next slot: the oldest once wrapped */
    uint64_t s_wtrace_seq;  /* records ever written */
    TraceRange s_wtrace_ranges[WTRACE_RANGES_MAX];
    int s_wtrace_range_count;
    /* Boot trace: filled once, never wraps. */
    WtraceRecord* s_wtrace_boot;
    uint32_t s_wtrace_boot_count;
    uint64_t s_wtrace_boot_total;
    int s_wtrace_boot_range_count;
    /* All writes. */
    WtraceAllRecord* s_wtrace_all;
    uint32_t s_wtrace_all_head;
    uint64_t s_wtrace_all_seq;
    /* Value transitions: sequence s in slot s mod the size. */
    WtraceTransRecord* s_wtrace_trans;
    uint64_t s_wtrace_trans_seq;
    int s_wtrace_trans_range_count;
    /* Ranges accepted from PSX_WTRACE_BOOT_RANGES, or why they were refused. */
    int s_wtrace_env_ranges;
    char s_wtrace_env_error[96];
    TraceRange s_wtrace_env_range[WTRACE_ENV_RANGES_MAX];
    /* Call focus: sequence s in slot s mod the size while its seq matches. */
    CallFocusRecord* s_call_focus;
    uint64_t s_call_focus_seq;
    /* Call-entry and call-exit rings with their counters and filter. */
    FnEntryRecord* s_fn_entry;
    uint64_t s_fn_entry_seq;
    FnExitRecord* s_fn_exit;
    uint64_t s_fn_exit_seq;
    int s_fn_stack_top;
    uint64_t s_fn_unmatched_returns, s_fn_stack_overflows, s_fn_tail_calls;
    uint64_t s_fn_direct_seen, s_fn_direct_no_cpu, s_fn_direct_filtered;
    uint32_t s_fn_trace_filter_lo, s_fn_trace_filter_hi;
    int s_fn_trace_active;
    /* Store probe (static storage, there without the server start). */
    ProbeTraceRecord* s_probe_trace;
    uint64_t s_probe_trace_seq;
    /* I/O register trace over armed ranges, and the trace of every access. */
    TraceRange s_mmio_rtrace_ranges[MMIO_RTRACE_RANGES_MAX];
    int s_mmio_rtrace_range_count;
    MmioTraceRecord* s_mmio_rtrace;
    uint32_t s_mmio_rtrace_head;
    uint64_t s_mmio_rtrace_seq;
    MmioTraceRecord* s_mmio_trace;
    uint32_t s_mmio_trace_head;
    uint64_t s_mmio_trace_seq;
    /* Saved-register trace (static storage) and the recorder's last-seen
     * values. */
    SregTraceRecord* s_sreg_trace;
    uint64_t s_sreg_trace_seq;
    uint8_t s_sreg_last[1280];
} DebugTraceRings;

extern DebugTraceRings g_debug_trace_rings;

/* The server start's part: allocates the rings not yet allocated
 * (zero-filled), zeroes every counter and head, loads the start ranges,
 * reads PSX_WTRACE_BOOT_RANGES, PSX_FN_FILTER and the probe switches. */
void debug_trace_rings_start(void);

/* Parses a PSX_WTRACE_BOOT_RANGES value into at most 8 ranges; returns the
 * count, or -1 with the reason in err. */
int wtrace_parse_env_ranges(const char* text, TraceRange* out, char* err, unsigned err_cap);

#ifdef __cplusplus
}
#endif

#endif
