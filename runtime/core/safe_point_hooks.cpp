/*
 * Keeps the record of safe-point hooks, constant-initialised with working defaults so that static
 * initialisers in other files can attach theirs in whatever order they run.
 */
#include "runtime/core/safe_point_hooks.h"

#include "platform/take_set_slots.h"

namespace {

void nothing_to_poll(CPUState*, uint32_t) {}
int answer_no() { return 0; }
int no_pc_to_recover(CPUState*, uint32_t*) { return 0; }

}  // namespace

extern "C" {

int g_psx_selfcheck_on;
int g_psx_netplay_on;

constinit SafePointHooks g_safe_point_hooks = {
    nothing_to_poll, nothing_to_poll, nothing_to_poll, nothing_to_poll, answer_no, no_pc_to_recover,
};

void psx_safe_point_attach_hooks(const SafePointHooks* hooks) {
    take_set_slots(g_safe_point_hooks, hooks);
}

}  // extern "C"
