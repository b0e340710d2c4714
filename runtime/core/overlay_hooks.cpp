#include "runtime/core/overlay_hooks.h"

namespace {

void flush_pending() {
    if (g_overlay_flush_pending_cycles) {
        g_overlay_flush_pending_cycles();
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
    OverlayRunLoopHooks& h = g_overlay_run_loop_hooks;
    if (hooks->escape_fixup) h.escape_fixup = hooks->escape_fixup;
    if (hooks->scheduler_escape_fixup) h.scheduler_escape_fixup = hooks->scheduler_escape_fixup;
    if (hooks->native_thread_switch_bail)
        h.native_thread_switch_bail = hooks->native_thread_switch_bail;
    if (hooks->shadow_diff_active) h.shadow_diff_active = hooks->shadow_diff_active;
}

}  // extern "C"
