/* Opt-in measurements of the frontend tick: a periodic frame-rate line, a
 * runtime performance report and a one-shot benchmark window, the stack
 * depth profile, the ring of load-acceleration transitions and the per-frame
 * probe after state loads. All off by default (one flag test per tick
 * each); the stack probe and the transition ring always run. Main thread
 * only. */
#ifndef BRANTOVEX_HOST_FRONTEND_DIAG_H
#define BRANTOVEX_HOST_FRONTEND_DIAG_H

#include <stdint.h>

#include "host/frontend/stack_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RuntimePerfSnapshot {
    uint64_t counter, frames;
    uint64_t guest_work, pacer, autocapture, provider_poll;
    uint64_t dirty_instructions, dirty_dispatches;
    uint32_t overlay_loads, overlay_invalidations, overlay_unregistered;
    uint64_t native_dispatches, interpreted_dispatches, stale_blocks;
    uint32_t revalidations;
    uint32_t hot_native_owner;
    uint64_t hot_native_activations;
    uint64_t shadow_runs, divergences;
    uint32_t first_divergence;
    uint32_t capture_triggers;
    uint64_t last_dispatch_delta;
    int32_t captured_overlays;
} RuntimePerfSnapshot;

typedef struct LoadTransitionEntry {
    uint32_t frame;
    uint32_t ms;
    uint16_t load_run;
    uint8_t cd_read;
    uint8_t cd_load;
    uint8_t turbo;
} LoadTransitionEntry;

/* The machine core's post-load cycle diagnostics switch, on while the
 * post-load probe runs. */
extern uint32_t g_plp_cycle_diag;

/* Tick step 6: PSX_FRAME_REPORT_MS. */
void frame_report_tick(uint64_t frames);
/* Tick step 7: set-up on the first call, guest-time accounting and the
 * benchmark window, then the report. */
void runtime_perf_tick_begin(void);
void runtime_perf_diag_tick(void);
RuntimePerfSnapshot runtime_perf_snapshot(uint64_t counter);
int runtime_perf_enabled(void);
/* The tick's exit step stamps the end of host work. */
void runtime_perf_note_exit(void);
/* Adds counter ticks spent waiting on the pacer. */
void runtime_perf_add_pacer(uint64_t ticks);
/* The tick's overlay steps are timed from a stamp (0 while the diagnostics
 * are off, and then nothing is added). */
uint64_t runtime_perf_stamp(void);
void runtime_perf_add_autocapture(uint64_t since);
void runtime_perf_add_provider_poll(uint64_t since);

/* Tick step 9: the used stack, one ring sample every 128th frame. */
void stack_probe_tick(uint64_t frame);

/* Records a change of the read, load or turbo state (tick step 17). */
void load_transition_note(uint32_t frame, int load_run, int cd_read, int cd_load, int turbo);
uint64_t load_transition_total(void);
/* 1 with a copy when seq < total and total - seq <= 512. */
int load_transition_get(uint64_t seq, LoadTransitionEntry* out);

/* Arms the post-load probe when PSX_POST_LOAD_PROBE is on (read at the
 * first load), else switches it off. */
void post_load_probe_arm(void);
void post_load_probe_on_vblank(int turbo, int reached);
/* Blanks the probe still has to report (0 when off). */
int post_load_probe_left(void);
/* Forgets the probe and its setting (part of frontend_diag_reset). */
void post_load_probe_reset(void);

/* Forgets every setting read and every record, the probe's too (tests). */
void frontend_diag_reset(void);
/* The performance counter with its frequency and the millisecond clock the
 * diagnostics read; tests put their own here (null restores the real). */
void frontend_diag_set_clocks(uint64_t (*counter)(void), uint64_t frequency, uint32_t (*ms)(void));

#ifdef __cplusplus
}
#endif

#endif
