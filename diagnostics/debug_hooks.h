/* Hooks through which the machine, the dispatchers and the devices report
 * to the debug server, and the records the crash report reads. All run on
 * the emulation thread. */
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_HOOKS_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CPUState CPUState;

#define DEBUG_UNKNOWN_RING 65536u
#define DEBUG_UNKNOWN_UNIQUE 1024u

/* Records a dispatch to an address no routine serves, and counts its
 * physical target among the distinct ones. */
void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0,
                                 uint32_t a1);
/* Distinct physical targets counted, and the count of one (0 if unseen). */
uint32_t debug_unknown_unique_count(void);
uint64_t debug_unknown_unique_hits(uint32_t phys);
/* The distinct target with the largest non-zero count (lowest slot on a
 * tie), whose count is then zeroed; 0 when no count is left. */
int debug_unknown_take_largest(uint32_t* phys, uint64_t* count);
/* Clears the distinct targets and counts them again from the ring. */
void debug_unknown_rebuild_unique(void);
/* Empties the unknown-dispatch ring and the movie-quiet flag; tests only. */
void debug_hooks_reset_for_tests(void);

/* Hooks offered to their callers; they record nothing yet. */
void debug_server_log_probe(uint32_t pc, CPUState* cpu);
void debug_server_log_restore_event(uint32_t kind, uint32_t target, uint32_t code);
void debug_server_log_thread_event(uint32_t kind, CPUState* cpu, uint32_t a, uint32_t b);
void debug_server_wait_if_paused(void);
void debug_server_log_call_entry_cpu(void);
void debug_server_trace_write_check(void);
void debug_server_cyc_observe(void);
/* Publishes the entry of the latest guest routine for the phase sampler. */
void debug_server_log_call_entry_fn(uint32_t addr);

/* Parses "lo,hi;lo,hi..." (C base 0, masked to physical, lo < hi) into
 * out[2 * i], out[2 * i + 1]. Returns the count, -1 on a syntax error, -2
 * when more ranges than cap are given. */
int psx_debug_parse_trace_ranges(const char* text, uint32_t (*out)[2], int cap);

/* Movie-quiet flag: stored as requested and enabled by PSX_DEBUG_FMV_QUIET
 * (on unless it starts with "0"). */
int debug_server_set_fmv_quiet(int quiet);
int debug_server_fmv_quiet(void);

/* The dispatch and unknown-dispatch rings as the crash report reads them. */
typedef struct CrashUnknownDispatch {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
} CrashUnknownDispatch;
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint32_t index);
uint64_t crash_trace_unknown_seq_get(void);
void crash_trace_unknown_get(CrashUnknownDispatch* out, uint32_t index);
/* The call/exit profile as JSON. */
int ce_profile_json(char* buf, int size);
/* A guest thread switch: the determinism poison tracking and a running
 * data-shard capture (runtime/dispatch/data_shards.cpp). */
void ds_note_thread_switch(void);

#ifdef __cplusplus
}
#endif

#endif
