// The overlay shadow check over the bus trace: one interpreted run of a
// guest function records every bus access, then its native twin runs with
// the reads served from the trace and every write compared against it
// instead of reaching memory.
#include "runtime/core/bus_trace_hooks.h"
#include "runtime/core/cycles.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/store_attention.h"
#include "runtime/dispatch/lockstep.h"
#include "runtime/dispatch/lockstep_internal.h"

namespace {

struct LsShadowState {
    uint64_t exceptions_at_begin;  // guest exceptions taken before the recording
    // Device accesses are counted through the bus's MMIO watch.
    int mmio_watch_before;
    uint64_t mmio_hits_at_begin;
};
LsShadowState s;
ls::LsTrace& t = ls::g_trace;

void end_mmio_watch() { psx_shadow_mmio_watch_set(s.mmio_watch_before); }

}  // namespace

extern "C" {

void ls_shadow_record_unreplayable(void) {
    if (t.s_ls_shadow_owner == 1) t.s_ls_unreplayable = 1;
}

int ls_shadow_record_begin(void) {
    if (t.s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active || t.checks_busy) return 0;
    ls::trace_clear();
    s.exceptions_at_begin = t.exceptions;
    t.shadow_recorded = 0;
    s.mmio_watch_before = g_shadow_mmio_watch;
    s.mmio_hits_at_begin = g_shadow_mmio_hits;
    psx_shadow_mmio_watch_set(1);
    t.s_ls_shadow_owner = 1;
    psx_ls_mode_set(1);
    return 1;
}

// A guest exception taken during the recording ran a handler the replay
// will not run: it is reported as a device access, so the run is skipped.
int ls_shadow_record_end(uint32_t* ops, uint32_t* device_accesses) {
    if (t.s_ls_shadow_owner != 1) return 0;
    const uint64_t hits = g_shadow_mmio_hits - s.mmio_hits_at_begin;
    end_mmio_watch();
    t.s_ls_shadow_owner = 0;
    psx_ls_mode_set(0);
    if (ops) *ops = t.s_ls_trace_n;
    if (device_accesses) {
        const uint64_t n = hits + uint64_t(t.exceptions != s.exceptions_at_begin);
        *device_accesses = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
    }
    t.shadow_recorded = !t.s_ls_overflow && !t.s_ls_unreplayable;
    return t.shadow_recorded;
}

int ls_shadow_replay_begin(void) {
    if (t.s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active || !t.shadow_recorded ||
        t.checks_busy)
        return 0;
    ls::trace_rewind();
    t.s_ls_shadow_owner = 2;
    g_ls_replay_active = 1;
    psx_cyc_regime_update();
    psx_ls_mode_set(2);
    return 1;
}

int ls_shadow_replay_end(uint32_t* replayed, uint32_t* kind, uint32_t* pc, uint32_t* address,
                         uint32_t* expected, uint32_t* actual) {
    if (t.s_ls_shadow_owner != 2) return 0;
    t.s_ls_shadow_owner = 0;
    psx_ls_mode_set(0);
    g_ls_replay_active = 0;
    psx_cyc_regime_update();
    if (replayed) *replayed = t.s_ls_trace_idx;
    if (kind) *kind = t.s_ls_m_kind;
    if (pc) *pc = t.s_ls_m_pc;
    if (address) *address = t.s_ls_m_addr;
    if (expected) *expected = t.s_ls_m_exp;
    if (actual) *actual = t.s_ls_m_act;
    return !t.s_ls_mismatch && !t.s_ls_replay_done && t.s_ls_trace_idx == t.s_ls_trace_n;
}

void ls_shadow_abort(void) {
    if (t.s_ls_shadow_owner == 0) return;
    if (t.s_ls_shadow_owner == 1) end_mmio_watch();
    t.s_ls_shadow_owner = 0;
    t.shadow_recorded = 0;
    psx_ls_mode_set(0);
    g_ls_replay_active = 0;
    psx_cyc_regime_update();
}
}

namespace {

// Only a shadow record begun here heeds an unreplayable access.
[[maybe_unused]] const bool attached_to_bus = [] {
    const BusLockstepHooks hooks = {nullptr, nullptr, ls_shadow_record_unreplayable, nullptr};
    bus_attach_lockstep_hooks(&hooks);
    return true;
}();

}  // namespace
