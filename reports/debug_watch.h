/* Watches the debug server's commands arm on the emulation thread: the
 * BIOS-call recorder, byte watchpoints, the dirty-RAM break, the cycle watch
 * and the frame fingerprint's reset on a state load. */
#ifndef BRANTOVEX_REPORTS_DEBUG_WATCH_H
#define BRANTOVEX_REPORTS_DEBUG_WATCH_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_BIOSCALL_RING 65536u
#define DEBUG_BIOSCALL_UNIQUE 2048u
#define DEBUG_WATCHPOINTS 8
#define DEBUG_CYC_WATCH_RING 1024u

typedef struct DebugBiosCall {
    uint64_t seq;
    uint32_t table, index, fn, a0, a1, a2, a3, ra, cur_fn, frame;
    uint8_t in_exception;
} DebugBiosCall;

/* Records one BIOS call and counts the (table, index) pair; returns the
 * pair's slot in the table of distinct calls, -1 when that table is full. */
int psx_bioscall_record(uint32_t table, uint32_t index, uint32_t fn, uint32_t a0, uint32_t a1,
                        uint32_t a2, uint32_t a3, uint32_t ra);
uint64_t debug_bioscall_seq(void);
void debug_bioscall_get(DebugBiosCall* out, uint64_t n);
uint32_t debug_bioscall_unique_count(void);
uint64_t debug_bioscall_unique_hits(uint32_t table, uint32_t index);
/* Count of one slot of the table of distinct calls (0: free) and its pair. */
uint64_t debug_bioscall_unique_slot(uint32_t slot, uint32_t* table, uint32_t* index);
/* Forgets the BIOS calls, watchpoints, dirty break and cycle watch as at
 * start; tests only. */
void debug_watches_reset_for_tests(void);

/* Byte watchpoints; they report only to a persistent client. */
int debug_watchpoint_set(uint32_t addr);
void debug_watchpoints_clear(void);
/* Frees the first active slot watching exactly addr; 0 when none does. */
int debug_watchpoint_remove(uint32_t addr);
void debug_server_check_watchpoints(void);

typedef struct DebugDirtyBreak {
    int s_dirty_break_active;
    uint32_t s_dirty_break_lo, s_dirty_break_hi; /* half-open range */
    uint32_t s_dirty_break_hits;
    uint32_t s_dirty_break_target, s_dirty_break_ra;
    uint32_t s_dirty_break_a0, s_dirty_break_a1, s_dirty_break_a2, s_dirty_break_a3;
    uint32_t s_dirty_break_sp;
    uint64_t s_dirty_break_frame;
} DebugDirtyBreak;

typedef struct DebugCycleHit {
    uint32_t hit, phys;
    uint64_t cycles;
} DebugCycleHit;

typedef struct DebugCycleWatch {
    int armed;
    uint32_t anchor_raw, anchor, end_raw, end; /* end 0: no end address */
    uint32_t max_hits, hits;
    int in_region;
    uint64_t region_start;
    uint32_t last_phys;
    uint64_t last_cycle;
    DebugCycleHit s_cyc_watch_ring[DEBUG_CYC_WATCH_RING];
} DebugCycleWatch;

void debug_dirty_break_arm(uint32_t lo, uint32_t hi);
/* Stops the break; its range and last capture stay readable. */
void debug_dirty_break_disarm(void);
const DebugDirtyBreak* debug_dirty_break_state(void);
/* max_hits is clamped to 1..1,024; an end of 0 records single sightings. */
void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits);
/* Arms the cycle watch from PSX_CYC_WATCH ("pc" or "pc-end", C bases) and
 * PSX_CYC_WATCH_N (default 16); 1 when armed. */
int debug_cyc_watch_arm_from_env(void);
const DebugCycleWatch* debug_cyc_watch_state(void);
/* Disarms and empties the watch; max_hits and the last sighting stay. */
void debug_cyc_watch_clear(void);
/* Cycle watch, then dirty break for a dispatch to `target`; returns 1 when
 * the break range was hit (the caller may log it; pausing is not offered). */
int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState* cpu);

/* The frame fingerprint words: wr, pc, wc, ws, mmio, mc, sp, sc, qc. */
typedef struct DebugFingerprint {
    uint64_t words[9];
    int s_fp_reset_on_load;
    uint32_t s_fp_head;
    uint64_t s_fp_total;
} DebugFingerprint;
extern DebugFingerprint g_debug_fingerprint;
/* After a state load: resets the fingerprint when asked; 1 if it did. */
int debug_server_note_savestate_loaded(void);

#ifdef __cplusplus
}
#endif

#endif
