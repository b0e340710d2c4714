// Offers the OpenGL renderer to the GPU through the GPU's services record,
// and its render passes and projected triangles to the widescreen layer.
#include "render/gl/gl_gpu_hooks.h"

#include "render/gl/gl_projected.h"
#include "render/gl/gl_render_pass.h"
#include "render/gl/gl_renderer.h"
#include "render/widescreen/wide_renderer_hooks.h"
#include "runtime/gpu/gpu_service_hooks.h"

namespace {

// Fills two records of function pointers, one for the GPU and one for the widescreen layer, and
// passes each to its attach function. The initialiser of this constant makes the call through the
// comma operator, so it happens during static initialisation, before main. A later direct call
// builds the same records and attaches them again.
[[maybe_unused]] const bool s_attached = (gl_attach_gpu_hooks(), true);

}  // namespace

extern "C" void gl_attach_gpu_hooks(void) {
    // Value-initialised, as is the second record below, so an entry that is not assigned here
    // stays null. Both are locals whose address is passed.
    GpuServiceHooks hooks{};
    hooks.gl_backend_get = gl_backend_get;
    hooks.gl_renderer_select_texture_bank = gl_renderer_select_texture_bank;
    hooks.gl_renderer_select_texture_bank_live_clut = gl_renderer_select_texture_bank_live_clut;
    hooks.gl_renderer_texture_banks_supported = gl_renderer_texture_banks_supported;
    gpu_attach_service_hooks(&hooks);
    WideRendererHooks wide{};
    wide.pass_unavailable = gl_renderer_pass_unavailable;
    wide.pass_plan = gl_renderer_pass_plan;
    wide.pass_begin = gl_renderer_pass_begin;
    wide.pass_end = gl_renderer_pass_end;
    wide.pass_leaks = gl_renderer_pass_leaks;
    wide.pass_verify_vram = gl_renderer_pass_verify_vram;
    wide.pass_note_cost = gl_renderer_pass_note_cost;
    wide.pass_service_presents = gl_renderer_pass_service_presents;
    wide.pass_set_flip_shown = gl_renderer_pass_set_flip_shown;
    wide.projective_supported = gl_renderer_projective_supported;
    wide.note_wide_triangle_recovery = gl_renderer_note_wide_triangle_recovery;
    wide.draw_projected_triangle = gl_renderer_draw_projected_triangle;
    wide_attach_renderer(&wide);
}
