/* What the widescreen layer asks of the OpenGL renderer: the render
 * passes' side (see render/gl/gl_render_pass.h) and the projected
 * triangles (render/gl/gl_projected.h). The renderer fills the record when
 * it offers itself to the GPU; until then every field answers as if no
 * renderer were there: no pass target, nothing planned or drawn, VRAM
 * unchanged, no projective drawing. Main thread only. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_WIDE_RENDERER_HOOKS_H
#define BRANTOVEX_RENDER_WIDESCREEN_WIDE_RENDERER_HOOKS_H

#include <stdint.h>

#include "render/gl/gl_projected.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WideRendererHooks {
    int (*pass_unavailable)(void);
    uint32_t (*pass_plan)(uint32_t frames, uint32_t offset, int32_t* phases, int capacity,
                          uint32_t* wanted);
    int (*pass_begin)(int x, int y, int w, int h, int new_generation, uint32_t period,
                      int reuse_backups);
    void (*pass_end)(uint32_t phase, int keep);
    uint32_t (*pass_leaks)(void);
    int (*pass_verify_vram)(void);
    void (*pass_note_cost)(uint64_t ticks);
    void (*pass_service_presents)(void);
    void (*pass_set_flip_shown)(int flip);
    int (*projective_supported)(void);
    void (*note_wide_triangle_recovery)(int flag);
    void (*draw_projected_triangle)(const GlProjectedVertex vertices[3], int page, int clut_x,
                                    int clut_y, int raw, int blend, int perspective);
} WideRendererHooks;

extern WideRendererHooks g_wide_renderer;

/* Fields left NULL keep what is in force. */
void wide_attach_renderer(const WideRendererHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
