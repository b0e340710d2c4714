/* The render passes: the pure planning, blend choice, cost tracking and
 * VRAM journal functions the OpenGL renderer calls, and the store routing
 * the memory bus calls. The routing is not built yet;
 * render/widescreen/render_pass_seam.cpp answers for it (no pass is ever
 * running, so no store is redirected). */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_H
#define BRANTOVEX_RENDER_WIDESCREEN_RENDER_PASS_H

#include <stdint.h>

#include "runtime/core/mod_arena.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Times in performance-counter ticks. */
typedef struct RenderPassPlanInput {
    double next_present;
    double present_period;
    double source_start;
    double source_period;
    double cost_per_pass; /* 0 while no estimate exists */
    double budget;        /* negative: no limit */
    uint32_t max_passes;
} RenderPassPlanInput;

typedef struct RenderPassCost {
    double estimate;
    double samples[3];
    uint32_t sample_count;
    uint32_t skipped;
    uint32_t plans_since_probe;
    uint32_t reprobe_interval; /* 0 = 30 */
    double reference;          /* estimate when a re-probe began, 0 when none runs */
} RenderPassCost;

enum { RENDER_PASS_JOURNAL_MAX = 64 };
typedef struct RenderPassVramJournal {
    int32_t count;
    int32_t x[RENDER_PASS_JOURNAL_MAX];
    int32_t y[RENDER_PASS_JOURNAL_MAX];
    int32_t width[RENDER_PASS_JOURNAL_MAX];
    int32_t height[RENDER_PASS_JOURNAL_MAX];
    uint16_t* pixels[RENDER_PASS_JOURNAL_MAX];
    uint64_t capacity[RENDER_PASS_JOURNAL_MAX];
} RenderPassVramJournal;

/* Phases (1/65,536 of the source period) of the presents in the coming
 * source frame that passes should render; returns the number written. */
uint32_t render_pass_plan_phases(const RenderPassPlanInput* in, int32_t* phases, uint32_t* wanted);
/* The image pair and blend factor at phase t among sorted phases; 0 when
 * t > 4 or there are no phases. */
int render_pass_gen_select(const uint32_t* phases, uint32_t count, double t, uint32_t* lo,
                           uint32_t* hi, float* blend);
int render_pass_select(const uint32_t* phases, uint32_t count, double t, uint32_t* lo, uint32_t* hi,
                       float* blend);
int render_pass_gen_flip_matches(int flip, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                 uint32_t a4, uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3,
                                 uint32_t b4);
double render_pass_ema(double average, double sample);
void render_pass_cost_add(RenderPassCost* cost, double ticks, int probe);
double render_pass_cost_estimate(const RenderPassCost* cost);
/* 1 when a re-probe starts. */
int render_pass_cost_note_plan(RenderPassCost* cost);
double render_pass_budget(double slack, double extra, double period, double share);
/* 0 nothing to save, 1 save the clipped rectangle (x, y, w, h), 2 it
 * cannot be saved. */
int render_pass_vram_policy(const RenderPassVramJournal* journal, int image_x, int image_y,
                            int image_w, int image_h, int vram_w, int vram_h, int journal_on,
                            int32_t* x, int32_t* y, int32_t* w, int32_t* h);
int render_pass_journal_add(RenderPassVramJournal* journal, const uint16_t* vram, int stride, int x,
                            int y, int w, int h);
/* Copies the entries back newest first and empties the journal. */
void render_pass_journal_rollback(RenderPassVramJournal* journal, uint16_t* vram, int stride);
void render_pass_journal_free(RenderPassVramJournal* journal);

/* Empties every projection history and removes the GTE's projection hook;
 * at each plugin activation and after each state load. */
void psx_projection_reset_session(void);

/* Applies one sandboxed store; -1 when applied or disabled, else a refusal
 * code 0 to 5. */
int render_pass_store_to(RenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         uint32_t width);

#ifdef __cplusplus
}
#endif

#endif
