// The render passes' one state record, shared by the pass and its session
// entry points (status, reset, statistics). Internal to the render passes.
#ifndef BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_STATE_H
#define BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_STATE_H

#include <csetjmp>
#include <cstdint>

#include "render/widescreen/render_pass_checkpoint.h"
#include "render/widescreen/render_pass_sandbox.h"
#include "runtime/core/cycles.h"

struct RenderPassState {
    RenderPassCheckpoint s_ck;
    CycleFreezeState s_freeze;
    int s_nesting;
    CPUState* s_pass_cpu;
    int s_abort_armed;
    jmp_buf s_abort_jmp;
    char s_abort_detail[192];
    uint32_t s_leaks_before;
    double s_ms_per_tick;
    int s_open_generation;
    uint64_t s_plan_serial;
    uint32_t s_plan_period = 2;
    int s_restored_valid;
    uint64_t s_restored_plan, s_restored_stores, s_restored_cycle;
    RenderPassStats s_stats;
    int s_verify = -1;
    uint64_t s_watchdog_limit;  // 0 = not read yet
    // The running pass, kept here so the escape cannot lose it.
    uint32_t phase;
    int kept;
    uint64_t cycle_start, hash_before;
    uint64_t t_start, t_begun, t_drawn, t_ended;
};

extern RenderPassState rp;

// The running pass as the guest-span runner sees it: whether one runs, and
// a span's outcome counted (returns ok; 0 when no pass runs).
extern "C" int render_pass_running(void);
extern "C" int render_pass_note_span(int ok);

#endif
