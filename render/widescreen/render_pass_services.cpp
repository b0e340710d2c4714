// The render passes' services before their owners attach: every answer no.
#include "render/widescreen/render_pass_services.h"

namespace {

int answer_no() { return 0; }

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
};

void render_pass_attach_services(const RenderPassServices* services) {
    if (!services) return;
    RenderPassServices& s = g_render_pass_services;
    take(s.rewind_is_open, services->rewind_is_open);
    take(s.selfcheck_resim_active, services->selfcheck_resim_active);
}

}  // extern "C"
