#include "runtime/core/vblank_hooks.h"

namespace {

void nothing_to_do() {}

}  // namespace

extern "C" {

constinit VblankHooks g_vblank_hooks = {nothing_to_do, nothing_to_do};

void interrupts_attach_vblank_hooks(const VblankHooks* hooks) {
    if (hooks->tick) g_vblank_hooks.tick = hooks->tick;
    if (hooks->clear_deferred_present)
        g_vblank_hooks.clear_deferred_present = hooks->clear_deferred_present;
}

}  // extern "C"
