/* Projected triangles from the widescreen layer, the textured-batching
 * switch and the drawing diagnostics the debug server reads. Main thread
 * only. */
#ifndef BRANTOVEX_RENDER_GL_GL_PROJECTED_H
#define BRANTOVEX_RENDER_GL_GL_PROJECTED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One projected vertex: X, Y, W (X / W and Y / W are VRAM pixels), u, v
 * (0 .. 255), r, g, b (0 .. 1). */
typedef struct GlProjectedVertex {
    double x, y, w, u, v, r, g, b;
} GlProjectedVertex;

/* The total and the seven reasons a textured batch was flushed early. */
typedef struct GlBatchDiag {
    uint64_t total;
    uint64_t reason[7];
} GlBatchDiag;

/* Frame timing aggregate; no GPU timer results are kept, so all zeros. */
typedef struct GlPerfAggregate {
    double total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg, scene_gpu_ms_avg,
        scene_gpu_ms_max, present_gpu_ms_avg, present_gpu_ms_max, prims_avg;
} GlPerfAggregate;

int gl_renderer_projective_supported(void);
/* Counts one oversize triangle that precise values let the wide surface
 * draw, when flag is set. */
void gl_renderer_note_wide_triangle_recovery(int flag);
uint64_t gl_renderer_wide_triangle_recovery_count(void);
/* blend: the console's semi-transparency mode, -1 for opaque. */
void gl_renderer_draw_projected_triangle(const GlProjectedVertex vertices[3], int page, int clut_x,
                                         int clut_y, int raw, int blend, int perspective);
void gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
/* Returns the flush total. */
uint64_t gl_renderer_batch_diag(GlBatchDiag* out);
/* Returns the primitive count; share (may be null) takes the textured share. */
uint64_t gl_renderer_perf_prim_split(double* share);
int gl_renderer_perf_aggregate(int which, GlPerfAggregate* out);

#ifdef __cplusplus
}
#endif

#endif
