// Presenting the current render-pass generation: the image pair due at a
// present time, blended when it falls between two images.
#include "render/gl/gl_pass_blend.h"
#include "render/gl/gl_render_pass_internal.h"

int pass_gen_present(double t) {
    GlPassGeneration& g = pss.s_pgen[pss.s_pgen_cur];
    GlPassBlendView v{};
    gl_pass_blend_view(&v);
    if (!g.open || !g.promoted || !(g.period_ticks > 0) || int(g.source_kind) != v.source_path ||
        g.image_w != v.capture_w || g.image_h != v.capture_h)
        return 0;
    const double p = (t - g.start_ticks) / g.period_ticks;
    uint32_t lo = 0, hi = 0;
    float f = 0;
    if (!render_pass_gen_select(g.phases, g.count, p, &lo, &hi, &f)) {
        pass_count_expired();
        g.open = 0;
        return 0;
    }
    if (!gls.s_ctx || !v.enabled || v.suspended || !v.history_valid) return 0;
    const GLuint* tex = pss.s_pgen_tex[pss.s_pgen_cur];
    gl_pass_blend_present_pair(tex[lo], tex[hi], f, v.blend_mode);
    pass_count_present(lo != hi, p > 1.015625);
    return 1;
}
