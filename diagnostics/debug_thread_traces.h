/* The thread-event and restore-event traces of the debug server. Only the
 * server's thread and restore hooks would fill them, and those record
 * nothing in this runtime, so the arrays stay unallocated and read empty. */
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_THREAD_TRACES_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_THREAD_TRACES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_THREAD_TRACE_RING 65536u

typedef struct DebugThreadTraceRecord {
    uint64_t seq;
    uint32_t kind;
    uint32_t current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc;
    uint32_t func, store_pc, ra, sp, a[4], s[4], sr, epc;
    uint32_t saved_a[4], saved_s[4], saved_sp, saved_ra, saved_pc, saved_sr;
    uint32_t task_ptr, task_state, task_mode, task_submode, istat, imask, frame, in_exc;
} DebugThreadTraceRecord;

typedef struct DebugRestoreTraceRecord {
    uint64_t seq;
    uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq;
    uint32_t ra, sp, v0, v1, a[4], s0, s1, sr, epc, istat, imask, frame, in_exc;
} DebugRestoreTraceRecord;

typedef struct DebugThreadTraces {
    DebugThreadTraceRecord* s_thread_trace; /* null: never allocated */
    uint64_t s_thread_trace_seq;
    DebugRestoreTraceRecord* s_restore_trace;
    uint64_t s_restore_trace_seq;
} DebugThreadTraces;
extern DebugThreadTraces g_debug_thread_traces;

/* Names of the record kinds; "unknown" for any other number. */
const char* debug_thread_event_name(unsigned kind);
const char* debug_restore_event_name(unsigned kind);

#ifdef __cplusplus
}
#endif

#endif
