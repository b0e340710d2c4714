/*
 * Holds the VBLANK callbacks, preset to a function that does nothing until an attach supplies real
 * ones.
 */
#include "runtime/core/vblank_hooks.h"

#include "platform/take_set_slots.h"

namespace {

void nothing_to_do() {}

}  // namespace

extern "C" {

constinit VblankHooks g_vblank_hooks = {nothing_to_do, nothing_to_do};

void interrupts_attach_vblank_hooks(const VblankHooks* hooks) {
    take_set_slots(g_vblank_hooks, hooks);
}

}  // extern "C"
