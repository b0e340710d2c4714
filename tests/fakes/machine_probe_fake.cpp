// The machine's counters and state readers that the frontend's diagnostics
// (the post-load probe, the runtime report) read, for the programs that
// test the frontend without the machine: everything stands at rest.
#include "overlays/overlay_autocapture.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_irq.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_status.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/vsync_query.h"

namespace {
// Stores zero through p and does nothing when p is null, so a caller may pass null for a counter
// it has no use for. T is deduced from the pointer, so each store has the full width of its
// target.
template <typename T>
void zero(T* p) {
    if (p) *p = 0;
}
}  // namespace

extern "C" {
// Defined without initializers: static storage sets them to zero before any constructor runs, and
// none of the functions below changes them. There is no reset here, so a test that writes one must
// put it back itself.
uint64_t g_vblank_raise_count, g_vblank_deliver_count, g_vblank_ack_count, g_guest_store_count;
uint64_t g_idle_skip_count, g_idle_skip_cycles;
uint32_t g_idle_skip_last_pc;
uint64_t g_plp_adv_calls, g_plp_adv_sum, g_plp_svc_calls;
uint32_t g_plp_adv_max_chunk;
int32_t g_call_unit_depth, g_psx_dispatch_depth;

uint32_t psx_last_irq_check_pc(void) { return 0; }
uint32_t psx_compiled_irq_resume_pc(void) { return 0; }
// Each output is cleared on its own, so passing null for one still gives zeros in the others. The
// commas only chain the calls into one statement; their order has no effect.
void psx_get_freeze_diag(uint64_t* checks, int32_t* dispatches, uint32_t* in_exception,
                         uint64_t* cooldown, uint64_t* entries, uint64_t* blocked) {
    zero(checks), zero(dispatches), zero(in_exception), zero(cooldown), zero(entries),
        zero(blocked);
}
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none,
                                   uint64_t* total, uint64_t* eval, uint64_t* delivered) {
    zero(entry), zero(fast_sr), zero(fast_none), zero(total), zero(eval), zero(delivered);
}
// The CPU state is left unnamed and unread, so the answer is the same for every argument, null
// included.
uint32_t psx_sched_current_tcb(CPUState*) { return 0; }
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    zero(hits), zero(cycles);
}
// Assigning a fresh snapshot overwrites the whole record, so nothing from an earlier use of the
// caller's buffer survives. The result is the argument itself: null in gives null out, and the
// caller keeps ownership.
CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* r) {
    if (r) *r = CdromDebugSnapshot{};
    return r;
}
int cdrom_savestate_boost_vblanks_remaining(void) { return 0; }
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none,
                                     uint64_t* sr, uint64_t* delivered, uint64_t* enter) {
    zero(unit), zero(suppressed), zero(none), zero(sr), zero(delivered), zero(enter);
}
// The three disp_ and stale_ outputs are 64-bit and the rest 32-bit, so zero is instantiated for
// both widths in this one statement.
void overlay_loader_get_counters(uint32_t* loads, uint32_t* invalidations, uint32_t* no_manifest,
                                 uint64_t* disp_native, uint64_t* disp_interp,
                                 uint64_t* stale_blocked, uint32_t* blacklist_pc,
                                 uint32_t* blacklist_addr, uint32_t* blacklist_size,
                                 uint32_t* libraries, uint32_t* revalidations) {
    zero(loads), zero(invalidations), zero(no_manifest), zero(disp_native), zero(disp_interp),
        zero(stale_blocked), zero(blacklist_pc), zero(blacklist_addr), zero(blacklist_size),
        zero(libraries), zero(revalidations);
}
// Both outputs are written even though the result is 0, so a caller that ignores the result reads
// zeros and not leftovers.
int overlay_loader_take_hot_native(uint32_t* address, uint32_t* count) {
    zero(address), zero(count);
    return 0;
}
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* address) {
    zero(calls), zero(divergences), zero(address);
}
void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* triggers, uint64_t* last_delta) {
    zero(enabled), zero(triggers), zero(last_delta);
}
unsigned overlay_capture_count(void) { return 0; }
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    zero(total_us), zero(max_us), zero(last_us);
}
}
