// The render passes' services before their owners attach: every answer
// no, every setter refuses.
#include "render/widescreen/render_pass_services.h"

namespace {

int answer_no() { return 0; }
int refuse(unsigned) { return 0; }

template <typename F>
void take(F& field, F given) {
    if (given) field = given;
}

}  // namespace

extern "C" {

// Constant-initialised, so an owner attaching from a static initialiser
// never finds it unset.
constinit RenderPassServices g_render_pass_services = {
    .rewind_is_open = answer_no,
    .selfcheck_resim_active = answer_no,
    .presentation_fast_forward = answer_no,
    .set_frame_interpolation = refuse,
    .set_frame_interpolation_blend = refuse,
    .set_frame_interpolation_source = refuse,
};

void render_pass_attach_services(const RenderPassServices* services) {
    if (!services) return;
    RenderPassServices& s = g_render_pass_services;
    take(s.rewind_is_open, services->rewind_is_open);
    take(s.selfcheck_resim_active, services->selfcheck_resim_active);
    take(s.presentation_fast_forward, services->presentation_fast_forward);
    take(s.set_frame_interpolation, services->set_frame_interpolation);
    take(s.set_frame_interpolation_blend, services->set_frame_interpolation_blend);
    take(s.set_frame_interpolation_source, services->set_frame_interpolation_source);
}

}  // extern "C"
