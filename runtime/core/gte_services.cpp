#include "runtime/core/gte_services.h"

#include "platform/take_set_slots.h"

namespace {

void nothing_to_note(int) {}
int answer_no() { return 0; }
void nothing_to_rederive() {}

}  // namespace

extern "C" {

psx_projection_command_fn g_psx_projection_command;

constinit GteHostHooks g_gte_host_hooks = {nothing_to_note, answer_no, answer_no,
                                           nothing_to_rederive};

void gte_attach_host_hooks(const GteHostHooks* hooks) { take_set_slots(g_gte_host_hooks, hooks); }

}  // extern "C"
