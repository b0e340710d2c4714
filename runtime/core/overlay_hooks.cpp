/*
 * Holds the hooks that lower layers call into the overlay loader, with defaults that hand over
 * owed cycles on an escape and otherwise answer no.
 */
#include "runtime/core/overlay_hooks.h"

#include "platform/take_set_slots.h"

namespace {

void flush_pending() {
    if (g_overlay_flush_pending_cycles) {
        g_overlay_flush_pending_cycles();
        // Cleared through the setter so the store-attention word follows the pointer.
        psx_overlay_flush_set(nullptr);
    }
}

void escape_flushes(uint64_t, uint32_t) { flush_pending(); }
int answer_no() { return 0; }

}  // namespace

extern "C" {

void (*g_overlay_flush_pending_cycles)(void);
int32_t g_call_unit_depth;

constinit OverlayRunLoopHooks g_overlay_run_loop_hooks = {escape_flushes, flush_pending, answer_no,
                                                          answer_no};

void overlay_attach_run_loop_hooks(const OverlayRunLoopHooks* hooks) {
    take_set_slots(g_overlay_run_loop_hooks, hooks);
}

}  // extern "C"
