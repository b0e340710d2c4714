// The overlay loader's entry points that dispatch calls; the loader fills
// them when it starts.
#include "runtime/dispatch/dispatch_overlay_hooks.h"

namespace {

template <typename Fn>
void take(Fn& slot, Fn given) {
    if (given != nullptr) slot = given;
}

}  // namespace

extern "C" {

int dispatch_overlay_runs_nothing(CPUState*, uint32_t) { return 0; }

DispatchOverlayHooks g_dispatch_overlay_hooks = {dispatch_overlay_runs_nothing,
                                                 dispatch_overlay_runs_nothing};

void dispatch_attach_overlay_hooks(const DispatchOverlayHooks* hooks) {
    if (hooks == nullptr) return;
    take(g_dispatch_overlay_hooks.dispatch, hooks->dispatch);
    take(g_dispatch_overlay_hooks.call_native, hooks->call_native);
}

}  // extern "C"
