// The mod hook counts and entry points the dispatch layer calls; the mod
// runtime fills them.
#include "runtime/dispatch/dispatch_mod_hooks.h"

#include "platform/take_set_slots.h"

namespace {

int no_function_entry(CPUState*, uint32_t) { return 0; }
int no_guest_function(CPUState*, uint32_t) { return 0; }
void no_instruction(CPUState*, uint32_t, uint32_t) {}

}  // namespace

extern "C" {

int32_t g_psx_mod_function_entry_hooks;
int32_t g_psx_mod_guest_functions;
int32_t g_psx_mod_instruction_hooks;

DispatchModHooks g_dispatch_mod_hooks = {no_function_entry, no_guest_function, no_instruction};

void dispatch_attach_mod_hooks(const DispatchModHooks* hooks) {
    take_set_slots(g_dispatch_mod_hooks, hooks);
}

}  // extern "C"
