// The widescreen layer's renderer before the OpenGL renderer attaches.
#include "render/widescreen/wide_renderer_hooks.h"

#include "platform/take_set_slots.h"

namespace {

int no_target() { return 6; }
// The caller's wanted count is cleared as well as the return value, while the phases array is left
// untouched, so with 0 planned none of its entries may be read.
uint32_t nothing_planned(uint32_t, uint32_t, int32_t*, int, uint32_t* wanted) {
    if (wanted) *wanted = 0;
    return 0;
}
int not_begun(int, int, int, int, int, uint32_t, int) { return 0; }
void no_pass_end(uint32_t, int) {}
uint32_t no_leaks() { return 0; }
int vram_unchanged() { return 1; }
void no_cost(uint64_t) {}
void nothing() {}
void no_flip(int) {}
int answer_no() { return 0; }
void no_flag(int) {}
void no_triangle(const GlProjectedVertex*, int, int, int, int, int, int) {}

}  // namespace

extern "C" {

// Constant-initialised, so an attach from a static initialiser never finds
// it unset.
constinit WideRendererHooks g_wide_renderer = {
    .pass_unavailable = no_target,
    .pass_plan = nothing_planned,
    .pass_begin = not_begun,
    .pass_end = no_pass_end,
    .pass_leaks = no_leaks,
    .pass_verify_vram = vram_unchanged,
    .pass_note_cost = no_cost,
    .pass_service_presents = nothing,
    .pass_set_flip_shown = no_flip,
    .projective_supported = answer_no,
    .note_wide_triangle_recovery = no_flag,
    .draw_projected_triangle = no_triangle,
};

void wide_attach_renderer(const WideRendererHooks* hooks) {
    take_set_slots(g_wide_renderer, hooks);
}

}  // extern "C"
