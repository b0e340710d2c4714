// The widescreen layer reaches the renderer only through the record the
// renderer fills: a field left at its default would refuse every render
// pass or draw no projected triangle, without a word. Any program linking
// the renderer is attached before main; the program and the runner attach
// again where they start the renderer.
#include <gtest/gtest.h>

#include "render/gl/gl_gpu_hooks.h"
#include "render/gl/gl_projected.h"
#include "render/gl/gl_render_pass.h"
#include "render/widescreen/wide_renderer_hooks.h"

namespace {

template <typename F>
const void* address(F f) {
    return reinterpret_cast<const void*>(f);
}

void expect_renderer_attached(const char* when) {
    const WideRendererHooks& r = g_wide_renderer;
    const struct {
        const char* name;
        const void *attached, *owner;
    } fields[] = {
        {"pass_unavailable", address(r.pass_unavailable), address(gl_renderer_pass_unavailable)},
        {"pass_plan", address(r.pass_plan), address(gl_renderer_pass_plan)},
        {"pass_begin", address(r.pass_begin), address(gl_renderer_pass_begin)},
        {"pass_end", address(r.pass_end), address(gl_renderer_pass_end)},
        {"pass_leaks", address(r.pass_leaks), address(gl_renderer_pass_leaks)},
        {"pass_verify_vram", address(r.pass_verify_vram), address(gl_renderer_pass_verify_vram)},
        {"pass_note_cost", address(r.pass_note_cost), address(gl_renderer_pass_note_cost)},
        {"pass_service_presents", address(r.pass_service_presents),
         address(gl_renderer_pass_service_presents)},
        {"pass_set_flip_shown", address(r.pass_set_flip_shown),
         address(gl_renderer_pass_set_flip_shown)},
        {"projective_supported", address(r.projective_supported),
         address(gl_renderer_projective_supported)},
        {"note_wide_triangle_recovery", address(r.note_wide_triangle_recovery),
         address(gl_renderer_note_wide_triangle_recovery)},
        {"draw_projected_triangle", address(r.draw_projected_triangle),
         address(gl_renderer_draw_projected_triangle)},
    };
    for (const auto& f : fields) EXPECT_EQ(f.attached, f.owner) << f.name << ", " << when;
}

TEST(GlAttach, TheWidescreenLayerReachesTheRenderer) {
    expect_renderer_attached("before main");
    const WideRendererHooks kept = g_wide_renderer;
    g_wide_renderer = WideRendererHooks{};
    gl_attach_gpu_hooks();
    expect_renderer_attached("at start-up");
    g_wide_renderer = kept;
}

}  // namespace
