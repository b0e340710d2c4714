/* Sandboxed render passes: a plugin re-runs a stretch of the game's drawing
 * code between two guest frames, at a phase of the frame, and the whole
 * machine is rolled back afterwards except for the image the pass drew.
 * Also the frame driver that runs a frame's worth of passes. Main thread
 * only. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_SANDBOX_H
#define BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_SANDBOX_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a plugin asks for: phase in 1/65,536 of the guest frame (1..65535),
 * the pass rectangle in VRAM pixels. size is at least 16. */
typedef struct RenderPassDesc {
    uint32_t size;
    uint32_t phase;
    uint16_t x, y, width, height;
} RenderPassDesc;

/* A frame's worth of passes: size at least 20, frames 1..8, offset 0..8. */
typedef struct RenderPassFrameDesc {
    uint32_t size;
    uint32_t frames;
    uint32_t offset;
    uint16_t x, y, width, height;
} RenderPassFrameDesc;

/* The plugin's drawing: non-zero keeps the pass. */
typedef int (*RenderPassDrawFn)(CPUState* cpu, uint64_t user, uint32_t phase);

typedef struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t passes, aborted, discarded, watchdog;
    uint64_t vram_leaks, nesting_repairs, verify_checks, verify_mismatch;
    uint64_t spans, span_failures;
    uint64_t dropped[6]; /* spu, cd, timer, dma, gpu, other */
    double last_pass_ms, avg_pass_ms;
    double avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t disabled;
    int32_t watchdog_fired;
} RenderPassStats;

/* 0 when a pass may run now, else the reason: 3 disabled after faults,
 * 4 network play, self-check, rewind or lockstep, 5 fast-forward, the
 * renderer's own code (1, 2, 6), 6 busy. */
uint32_t psx_mod_render_pass_status(void);
int psx_mod_render_pass_plan(uint32_t frames, uint32_t offset, int32_t* phases, int capacity);
/* 1 when the pass was kept. */
int psx_mod_render_pass(CPUState* cpu, const RenderPassDesc* pass, RenderPassDrawFn draw,
                        uint64_t user);
/* Runs guest code from start until stop inside a pass; 1 when it got there. */
int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t stop);
int psx_mod_set_render_pass_flip(uint32_t flip);
void render_pass_reset_session(void);
void render_pass_get_stats(RenderPassStats* out);

/* Passes kept. */
int psx_mod_render_pass_frame(CPUState* cpu, const RenderPassFrameDesc* frame,
                              RenderPassDrawFn draw, uint64_t user);
/* Turns on generated in-between frames at the rate a mod option's value
 * names (render_pass_rate_parse), flipped or not; the mod runtime looks the
 * value up (psx_mod_activate_render_pass_rate). */
void render_pass_activate_rate(const char* value, int flip);

/* PSX_RENDER_PASS_WATCHDOG's rule: 1000..7999999 accepted, else 0. */
uint64_t render_pass_watchdog_parse(const char* value);
/* The interpolation rate a mod option value names; 0 for "display" or
 * anything but a whole decimal number. */
uint32_t render_pass_rate_parse(const char* value);

#ifdef __cplusplus
}
#endif

#endif
