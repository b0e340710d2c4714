// The mod hook counts and entry points the dispatch layer calls; the mod
// runtime fills them.
#include "runtime/dispatch/dispatch_mod_hooks.h"

namespace {

int no_function_entry(CPUState*, uint32_t) { return 0; }
int no_guest_function(CPUState*, uint32_t) { return 0; }
void no_instruction(CPUState*, uint32_t, uint32_t) {}

template <typename Fn>
void take(Fn& slot, Fn given) {
    if (given != nullptr) slot = given;
}

}  // namespace

extern "C" {

int32_t g_psx_mod_function_entry_hooks;
int32_t g_psx_mod_guest_functions;
int32_t g_psx_mod_instruction_hooks;

DispatchModHooks g_dispatch_mod_hooks = {no_function_entry, no_guest_function, no_instruction};

void dispatch_attach_mod_hooks(const DispatchModHooks* hooks) {
    if (hooks == nullptr) return;
    take(g_dispatch_mod_hooks.function_entry, hooks->function_entry);
    take(g_dispatch_mod_hooks.guest_function, hooks->guest_function);
    take(g_dispatch_mod_hooks.instruction, hooks->instruction);
}

}  // extern "C"
