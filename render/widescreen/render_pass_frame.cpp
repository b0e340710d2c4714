// The frame driver: a whole frame's worth of render passes from one call,
// and turning on generated in-between frames at a rate a mod option names.
#include <cstdlib>
#include <cstring>

#include "render/widescreen/render_pass_services.h"
#include "render/widescreen/render_pass_sandbox.h"

namespace {

constexpr int kMaxPhases = 16;

struct RenderPassFrameState {
    int s_crossfade;  // 1 while the blend fell back to crossfading
};

RenderPassFrameState fs;

}  // namespace

extern "C" {

uint32_t render_pass_rate_parse(const char* value) {
    if (!value || !*value || std::strcmp(value, "display") == 0) return 0;
    for (const char* c = value; *c; ++c)
        if (*c < '0' || *c > '9') return 0;
    const unsigned long n = std::strtoul(value, nullptr, 10);
    return n > 0xFFFFFFFFul ? 0 : uint32_t(n);
}

int psx_mod_render_pass_frame(CPUState* cpu, const RenderPassFrameDesc* frame,
                              RenderPassDrawFn draw, uint64_t user) {
    // Passes refused or disabled: the renderer crossfades instead of holding.
    const uint32_t status = psx_mod_render_pass_status();
    const int crossfade = status == 2 || status == 3;
    if (crossfade != fs.s_crossfade) {
        fs.s_crossfade = crossfade;
        g_render_pass_services.set_frame_interpolation_blend(crossfade ? 1 : 2);
    }
    if (!frame || frame->size < 20 || frame->frames < 1 || frame->frames > 8 || frame->offset > 8)
        return 0;
    int32_t phases[kMaxPhases];
    const int n = psx_mod_render_pass_plan(frame->frames, frame->offset, phases, kMaxPhases);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const RenderPassDesc pass = {16,       uint32_t(phases[i]), frame->x,
                                     frame->y, frame->width,        frame->height};
        kept += psx_mod_render_pass(cpu, &pass, draw, user);
    }
    return kept;
}

void render_pass_activate_rate(const char* value, int flip) {
    const uint32_t rate = render_pass_rate_parse(value);
    fs.s_crossfade = 0;
    const RenderPassServices& frontend = g_render_pass_services;
    if (!frontend.set_frame_interpolation_source(1)) return;
    if (!psx_mod_set_render_pass_flip(uint32_t(flip))) return;
    if (!frontend.set_frame_interpolation_blend(2)) return;
    frontend.set_frame_interpolation(rate);
}

}  // extern "C"
