// Seam of the renderer's render-pass side, which is not in this tree yet:
// there is no pass target, so no pass ever begins. Delete this file when
// the renderer's pass generations arrive.
#include "render/gl/gl_render_pass.h"
#include "render/gl/gl_render_pass_plan.h"

extern "C" {
int gl_renderer_pass_unavailable(void) { return 6; }
uint32_t gl_renderer_pass_plan(uint32_t, uint32_t, int32_t*, int, uint32_t* wanted) {
    if (wanted) *wanted = 0;
    return 0;
}
int gl_renderer_pass_begin(int, int, int, int, int, uint32_t, int) { return 0; }
void gl_renderer_pass_end(uint32_t, int) {}
uint32_t gl_renderer_pass_leaks(void) { return 0; }
int gl_renderer_pass_verify_vram(void) { return 1; }
void gl_renderer_pass_note_cost(uint64_t) {}
void gl_renderer_pass_service_presents(void) {}
void gl_renderer_pass_set_flip_shown(int) {}
// Every pass is refused already; the switch only reads back.
void gl_renderer_pass_force_refuse(int) {}
uint64_t gl_renderer_pass_journaled(void) { return 0; }
uint64_t gl_renderer_pass_backups_reused(void) { return 0; }
uint32_t gl_renderer_pass_image_textures(uint64_t* bytes) {
    if (bytes) *bytes = 0;
    return 0;
}
}
