#include "runtime/core/gte_services.h"

namespace {

void nothing_to_note(int) {}
int answer_no() { return 0; }
void nothing_to_rederive() {}

}  // namespace

extern "C" {

psx_projection_command_fn g_psx_projection_command;

constinit GteHostHooks g_gte_host_hooks = {nothing_to_note, answer_no, answer_no,
                                           nothing_to_rederive};

void gte_attach_host_hooks(const GteHostHooks* hooks) {
    GteHostHooks& h = g_gte_host_hooks;
    if (hooks->note_project) h.note_project = hooks->note_project;
    if (hooks->present_native_43) h.present_native_43 = hooks->present_native_43;
    if (hooks->precise_nclip_enabled) h.precise_nclip_enabled = hooks->precise_nclip_enabled;
    if (hooks->rederive_precision) h.rederive_precision = hooks->rederive_precision;
}

}  // extern "C"
