// The shadow check's state and the ways out of a run that its own end does
// not see: an exception or scheduler escape that unwinds through it, and a
// guest thread switch its native side must not make. An object of its own:
// the safe point and the scheduler call these, so every program that has
// them links this without the rest of the overlay loader.
#include "diagnostics/debug_globals.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_irq.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_shadow_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/lockstep.h"

namespace {

OverlayShadowState s;

// Both escapes first hand the cycles native code still owes to the clock.
void flush_pending() {
    if (g_overlay_flush_pending_cycles) {
        g_overlay_flush_pending_cycles();
        psx_overlay_flush_set(nullptr);
    }
}

// The run's state as if it had ended, and the candidate withdrawn when its
// native side was unwound.
void unwind_run() {
    OverlayCandidate* const c = s.s_shadow_cand;
    if (c != nullptr) {
        c->diff_passes = 0;
        c->device_touch = 1;
    }
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    s.n.s_shadow_escapes++;
    if (c != nullptr) {
        s.n.s_shadow_escapes_native++;
        gte_precision_speculative_end();
    }
    s.s_in_shadow = 0;
    s.s_shadow_cand = nullptr;
    overlay_irq_swap_suppress(s.saved_suppress);
    if (s.set_native_exec) s.set_native_exec(s.saved_native_exec);
    psx_shadow_mmio_watch_set(s.saved_mmio_watch);
    g_exec_phase = s.saved_exec_phase;
    overlay_shadow_restore_after_native();
}

}  // namespace

OverlayShadowState& overlay_shadow_state() { return s; }

void overlay_shadow_restore_after_native() {
    g_debug_current_func_addr = s.saved_func_addr;
    overlay_irq_set_suppress_counters(s.saved_irq_callcount, s.saved_irq_suppressed);
    g_psx_call_bail = s.saved_call_bail;
}

extern "C" {

int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!s.s_in_shadow || s.s_shadow_cand == nullptr) return 0;
    s.s_shadow_scheduler_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint32_t) {
    flush_pending();
    // A jump buffer set after the run began lies inside it: nothing unwinds.
    if (s.s_in_shadow && s.s_shadow_epoch >= epoch) unwind_run();
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
    flush_pending();
    if (s.s_in_shadow) unwind_run();
}

int psx_overlay_shadow_diff_active(void) { return s.s_in_shadow; }
}

namespace {
// The shadow's state lives in this file: only a run begun here needs the
// escapes to unwind it or a thread switch refused.
[[maybe_unused]] const bool attached_to_run_loop = [] {
    const OverlayRunLoopHooks hooks = {
        overlay_loader_shadow_escape_fixup, overlay_loader_shadow_scheduler_escape_fixup,
        overlay_loader_shadow_native_thread_switch_bail, psx_overlay_shadow_diff_active};
    overlay_attach_run_loop_hooks(&hooks);
    return true;
}();
}  // namespace
