// The render-pass state of the OpenGL renderer and the switches every pass
// file reads: whether passes are refused and whether one may run now.
#include <cstdio>
#include <cstdlib>

#include "render/gl/gl_pass_blend.h"
#include "render/gl/gl_render_pass.h"
#include "render/gl/gl_render_pass_internal.h"
#include "render/gl/gl_render_pass_plan.h"

// Static storage starts at zero, so every image name and size without an initialiser reads as not
// yet made.
GlPassState pss;
GlPassPlanState pps;

bool pass_env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && *v != '0';
}

int pass_refuse_switch(void) {
    // -1 means the environment was not read yet. If gl_renderer_pass_force_refuse runs first, its
    // value stands and the variable is not consulted.
    if (pss.s_pass_force_refuse < 0) {
        pss.s_pass_force_refuse = pass_env_on("PSX_RENDER_PASS_REFUSE") ? 1 : 0;
        if (pss.s_pass_force_refuse)
            std::fprintf(stderr,
                         "brantovex: render passes refused by the backend "
                         "(PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return pss.s_pass_force_refuse;
}

// The order decides which code is given when several reasons hold: 1 before 2, 2 before 6. The
// refuse switch is read ahead of them all, so its message appears even when the answer is 1.
int pass_unavailable_code(void) {
    const int refused = pass_refuse_switch();
    GlPassBlendView v{};
    gl_pass_blend_view(&v);
    if (!gls.s_ctx || !gls.s_raster_ok || !v.enabled || v.suspended || !v.flip_source ||
        !(v.source_hz > 0))
        return 1;
    if (gls.s_cpu_auth_dual || refused || gls.s_hiw) return 2;
    return v.history_valid ? 0 : 6;
}

extern "C" {

int gl_renderer_pass_ready(void) { return pass_unavailable_code() == 0; }

int gl_renderer_pass_force_refuse(int on) {
    pss.s_pass_force_refuse = on ? 1 : 0;
    return pss.s_pass_force_refuse;
}

uint64_t gl_renderer_pass_journaled(void) { return pss.s_pj_total; }
uint64_t gl_renderer_pass_backups_reused(void) { return pss.s_pb_reused; }

}  // extern "C"
