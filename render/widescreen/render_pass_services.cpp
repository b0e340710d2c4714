// The render passes' services before their owners attach: every answer
// no, every setter refuses.
#include "render/widescreen/render_pass_services.h"

#include "platform/take_set_slots.h"

namespace {

int answer_no() { return 0; }
int refuse(unsigned) { return 0; }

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
    take_set_slots(g_render_pass_services, services);
}

}  // extern "C"
