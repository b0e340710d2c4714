/* The renderer's side of render-pass planning: the budget share, the memory
 * cap of the generation slots, the diagnostics record and the PNG dumps of
 * generations. Main thread only. */
#ifndef BRANTOVEX_RENDER_GL_GL_RENDER_PASS_PLAN_H
#define BRANTOVEX_RENDER_GL_GL_RENDER_PASS_PLAN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlPassDiag {
    uint64_t promotions;
    uint64_t presents;
    uint64_t blended;
    uint64_t expired;
    uint64_t unmatched;
    uint64_t early;
    uint64_t cost_us;
    uint64_t images;
    uint64_t late;
    uint64_t rewarms;
} GlPassDiag;

/* Arms PNG dumps of the next count promoted generations into the folder;
 * a count of 0 or less, an empty folder or one longer than 399 characters
 * disarms. Returns 1 when armed. */
int gl_renderer_pass_dump_arm(const char* dir, int count);
void gl_renderer_pass_diag(GlPassDiag* out);
/* While on, every render pass is refused; returns the switch. */
int gl_renderer_pass_force_refuse(int on);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
/* Pass image textures and their bytes. */
uint32_t gl_renderer_pass_image_textures(uint64_t* bytes);

/* PSX_RENDER_PASS_BUDGET, read once: 5 to 100, else 80. */
int gl_pass_budget_pct(void);
int gl_pass_budget_parse(const char* value);
/* Passes the two generation slots can hold at a capture of w x h pixels
 * within 256 MiB: 0 for none, at most 16. */
int gl_pass_memory_cap(int w, int h);
/* The dump file of image `index` at `phase` of dump `gen`; 0 when the name
 * does not fit. */
int gl_pass_dump_name(char* out, size_t size, uint64_t gen, unsigned index, unsigned phase);

#ifdef __cplusplus
}
#endif

#endif
