/* Shadow verification of native overlay code: the interpreter runs a guest
 * function for real while its bus accesses are recorded, then the native
 * function runs on a private copy of the context against the recording,
 * and the two end states are compared. The guest always keeps the
 * interpreter's result; a diverging candidate never runs natively again.
 * Main thread only. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_SHADOW_H
#define BRANTOVEX_OVERLAYS_OVERLAY_SHADOW_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

int overlay_loader_set_diff_mode(int on);
/* 1 while a shadow run is in progress (the GTE and the interrupt policy
 * ask). */
int psx_overlay_shadow_diff_active(void);
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* address);
/* The state with its records, and the first divergence's registers, as
 * JSON; both answer the length written. */
int overlay_loader_dump_shadow(char* buffer, int size);
int overlay_loader_dump_shadow_detail(char* buffer, int size);

#ifdef __cplusplus
}

struct OverlayCandidate;

// One divergence as the dump lists it.
struct OverlayShadowDivergence {
    uint64_t seq;
    uint32_t addr;
    int32_t kind, index, reg;
    uint32_t reg_native, reg_interp;
    int32_t hi, lo;
    int64_t ram_off;
    uint32_t ram_native, ram_interp;
    uint64_t cycle_native, cycle_interp;
    uint32_t trace_ops, replay_ops;
    int32_t trace_kind;
    uint32_t trace_pc, trace_addr, trace_expected, trace_actual;
};

// The diff address (0: every candidate), from PSX_OVERLAY_DIFF_ADDR.
void overlay_shadow_set_diff_addr(uint32_t address);
// What the dispatcher asks before a native run of c at pc: whether the
// diff takes this call (the exception gate aside), and which candidate's
// native side is running now (null when none).
bool overlay_shadow_wants(const OverlayCandidate& c, uint32_t pc);
const OverlayCandidate* overlay_shadow_candidate();
// 1 when c takes part in the diff at all.
int cand_selected_for_diff(const OverlayCandidate& c);
// One shadow run of c entered at pc; the guest ends in the interpreter's
// state.
void run_shadow_diff(CPUState* cpu, OverlayCandidate& c, uint32_t pc);

// The counters and records as tests and the dumps read them.
struct OverlayShadowCounters {
    uint64_t s_shadow_calls, s_shadow_divs, s_shadow_skipped_dev;
    uint32_t s_shadow_escapes, s_shadow_escapes_native;
};
const OverlayShadowCounters& overlay_shadow_counters();
int overlay_shadow_record_count();
const OverlayShadowDivergence* overlay_shadow_record(int index);
// Back to power-on: diff mode off, no records, no detail (tests).
void overlay_shadow_reset();
#endif

#endif
