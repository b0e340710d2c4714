// The overlay loader's entry points that dispatch calls; the loader fills
// them when it starts.
#include "runtime/dispatch/dispatch_overlay_hooks.h"

#include "platform/take_set_slots.h"

extern "C" {

int dispatch_overlay_runs_nothing(CPUState*, uint32_t) { return 0; }

DispatchOverlayHooks g_dispatch_overlay_hooks = {dispatch_overlay_runs_nothing,
                                                 dispatch_overlay_runs_nothing};

void dispatch_attach_overlay_hooks(const DispatchOverlayHooks* hooks) {
    take_set_slots(g_dispatch_overlay_hooks, hooks);
}

}  // extern "C"
