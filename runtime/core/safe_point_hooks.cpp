#include "runtime/core/safe_point_hooks.h"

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
    SafePointHooks& h = g_safe_point_hooks;
    if (hooks->savestate_poll) h.savestate_poll = hooks->savestate_poll;
    if (hooks->netplay_poll) h.netplay_poll = hooks->netplay_poll;
    if (hooks->selfcheck_poll) h.selfcheck_poll = hooks->selfcheck_poll;
    if (hooks->rewind_poll) h.rewind_poll = hooks->rewind_poll;
    if (hooks->mod_function_entry_active)
        h.mod_function_entry_active = hooks->mod_function_entry_active;
    if (hooks->netplay_recover_null_pc) h.netplay_recover_null_pc = hooks->netplay_recover_null_pc;
}

}  // extern "C"
