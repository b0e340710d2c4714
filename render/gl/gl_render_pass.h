/* The renderer's side of a sandboxed render pass: whether it can take one,
 * the phases it plans, the pass image and VRAM backups around the guest
 * code, the pass cost and the generated frames it presents. Main thread
 * only. */
#ifndef BRANTOVEX_RENDER_GL_GL_RENDER_PASS_H
#define BRANTOVEX_RENDER_GL_GL_RENDER_PASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when a pass is possible now; 1 blending is not set up for generated
 * frames, 2 refused, 6 no target. */
int gl_renderer_pass_unavailable(void);
/* 1 exactly when gl_renderer_pass_unavailable would answer 0. */
int gl_renderer_pass_ready(void);
/* Phases (1/65,536 of a guest frame) of the coming frame; returns how many
 * were written and the number wanted without limits. */
uint32_t gl_renderer_pass_plan(uint32_t frames, uint32_t offset, int32_t* phases, int capacity,
                               uint32_t* wanted);
/* 1 when the renderer is ready to receive a pass into the rectangle. */
int gl_renderer_pass_begin(int x, int y, int w, int h, int new_generation, uint32_t period,
                           int reuse_backups);
/* Keeps the pass image at phase when keep is set, else drops it; rolls
 * back the journalled VRAM either way. */
void gl_renderer_pass_end(uint32_t phase, int keep);
/* VRAM writes during passes the journal could not take, ever. */
uint32_t gl_renderer_pass_leaks(void);
/* 1 when VRAM is as it was before the pass. */
int gl_renderer_pass_verify_vram(void);
void gl_renderer_pass_note_cost(uint64_t ticks);
void gl_renderer_pass_service_presents(void);
/* Which of a flipped pair is shown (0 or 1). */
void gl_renderer_pass_set_flip_shown(int flip);

#ifdef __cplusplus
}
#endif

#endif
