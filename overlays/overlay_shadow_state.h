// The shadow check's one state record (kept by overlay_shadow_escape.cpp),
// shared by the run, its escapes, and its switches and reports.
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_SHADOW_STATE_H
#define BRANTOVEX_OVERLAYS_OVERLAY_SHADOW_STATE_H

#include <cstdint>

#include "overlays/overlay_shadow.h"

struct OverlayShadowState {
    int s_diff_mode;
    uint32_t s_diff_addr;
    int s_in_shadow;
    OverlayCandidate* s_shadow_cand;  // whose native side runs now
    uint64_t s_shadow_epoch;
    int s_shadow_scheduler_bail;
    // Saved at the start of a run for its end or an escape.
    int saved_suppress, saved_native_exec, saved_mmio_watch, saved_exec_phase;
    // The dispatcher's native-execution switch, set by the run, so that
    // the escapes need nothing else of the dispatcher.
    int (*set_native_exec)(int on);
    uint32_t saved_call_bail, saved_func_addr, saved_irq_callcount;
    uint64_t saved_irq_suppressed;
    OverlayShadowCounters n;
    // The first divergence of the process.
    int s_detail_captured;
    uint32_t s_detail_addr;
    uint32_t s_detail_nat_gpr[32], s_detail_int_gpr[32];
    uint32_t s_detail_nat_hi, s_detail_nat_lo, s_detail_int_hi, s_detail_int_lo;
    OverlayShadowDivergence s_sdiv[512];
    int s_sdiv_n;
};

OverlayShadowState& overlay_shadow_state();
// What both a run's end and an escape put back: the debug function
// address, the interrupt suppress counters and the dispatch bail flag.
void overlay_shadow_restore_after_native();

#endif
