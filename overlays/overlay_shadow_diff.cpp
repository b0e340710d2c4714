// One shadow run: the interpreter runs the guest function with its bus
// accesses recorded; the native function then runs on a private context
// with the recorded reads replayed and the clock, the instruction cache and
// the GTE's side effects sandboxed; the two end states are compared field
// by field.
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_irq.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_shadow_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/core/safe_point.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/lockstep.h"

namespace {

// Checks a candidate's native code against the interpreter on a live guest call.
// overlay_shadow_wants decides whether a call is taken; run_shadow_diff then lets the interpreter
// change the real CPU state, replays the native side on a copy of the starting state, and hands a
// mismatch to diverge. Everything shares the one state record, which the escape code also reads,
// so values are saved there before either side runs. A run ends through leave, or through the
// escape code when it is unwound. Clean runs raise diff_passes up to this cap; a divergence sets
// it back to 0.
constexpr uint32_t kPassCap = 32;
// Must not exceed the length of s_sdiv, which is also 512.
constexpr int kRecordCap = 512;
// Keeps one entry that diverges again and again from filling the table: at 16 records each, at
// least 32 entries find room.
constexpr int kRecordsPerEntry = 16;
// Bounds the native side when its continuations never reach the return address; the pc left over
// then goes into the comparison.
constexpr int kContinuationCap = 8192;

OverlayShadowState& s = overlay_shadow_state();

// Drops the top three address bits, so 0x80012340 and 0xA0012340 both become 0x00012340.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// The first difference between the two end states, in table order.
struct Difference {
    // Kind 0 means equal. Kinds 1 to 15 come from compare; run_shadow_diff adds 16 for a replay
    // that failed or could not begin, and 18 for a refused thread switch.
    int32_t kind = 0, index = -1;
    uint32_t native = 0, interp = 0;
};

// Returns true on a difference, which stops the || chain in compare. The test uses the full width
// of T, but the record keeps the low 32 bits, so cycle counts must be read from the 64-bit fields
// of the record.
template <typename T>
bool differ(Difference& d, int32_t kind, int32_t index, T native, T interp) {
    if (native == interp) return false;
    d = {kind, index, uint32_t(native), uint32_t(interp)};
    return true;
}

template <typename T, size_t N>
bool differ_each(Difference& d, int32_t kind, const T (&native)[N], const T (&interp)[N]) {
    for (size_t i = 0; i < N; i++)
        if (differ(d, kind, int32_t(i), native[i], interp[i])) return true;
    return false;
}

// The order decides which difference is reported: a wrong pc hides a wrong register, and cycles
// count only when all else matches. The kind numbers appear in the JSON dump, so renumbering them
// changes what its readers see.
Difference compare(const CPUState& n, const CPUState& i, uint64_t native_cycles,
                   uint64_t interp_cycles) {
    Difference d;
    differ(d, 1, -1, n.pc, i.pc) || differ_each(d, 2, n.gpr, i.gpr) ||
        differ(d, 3, -1, n.hi, i.hi) || differ(d, 4, -1, n.lo, i.lo) ||
        differ_each(d, 5, n.cop0, i.cop0) || differ_each(d, 6, n.gte_data, i.gte_data) ||
        differ_each(d, 7, n.gte_ctrl, i.gte_ctrl) ||
        differ(d, 8, -1, n.muldiv_ready, i.muldiv_ready) ||
        differ(d, 9, -1, n.gte_ready, i.gte_ready) ||
        differ_each(d, 10, n.load_credit, i.load_credit) ||
        differ(d, 11, -1, n.credit_slot, i.credit_slot) ||
        differ(d, 12, -1, n.last_load_slot, i.last_load_slot) ||
        differ(d, 13, -1, n.pending_load_reg, i.pending_load_reg) ||
        differ(d, 14, -1, n.pending_load_wait, i.pending_load_wait) ||
        differ(d, 15, -1, native_cycles, interp_cycles);
    return d;
}

// What one run knows when it records a divergence.
struct RunFacts {
    // Points at locals of run_shadow_diff, so diverge copies what it keeps.
    const CPUState* native;
    const CPUState* interp;
    uint64_t native_cycles, interp_cycles;
    uint32_t trace_ops, replay_ops;
    uint32_t trace_kind, trace_pc, trace_addr, trace_expected, trace_actual;
};

int records_at(uint32_t addr) {
    int n = 0;
    for (int i = 0; i < s.s_sdiv_n; i++) n += s.s_sdiv[i].addr == addr;
    return n;
}

// Counts every divergence, even when no record is stored. The scheduler flag, not the kind,
// decides the blacklisting: a run that fails its replay and also asked for a thread switch is
// recorded as 16 and still moves the candidate to state 2.
void diverge(OverlayCandidate& c, const Difference& d, const RunFacts& f) {
    s.n.s_shadow_divs++;
    c.diff_passes = 0;
    c.device_touch = 1;
    if (s.s_shadow_scheduler_bail && c.state != 2) {
        // Only a valid candidate is counted among the valid ones.
        if (c.state == 0 && overlay_load_counters().s_valid_count)
            overlay_load_counters().s_valid_count--;
        c.state = 2;
        overlay_loader_log("blacklist shadow scheduler divergence 0x%08X", c.entry);
    }
    // Taken once, whatever the kind, and independent of the record limits below. When a sandbox
    // refused to begin, the native registers here are simply those at entry.
    if (!s.s_detail_captured) {
        s.s_detail_captured = 1;
        s.s_detail_addr = c.entry;
        std::memcpy(s.s_detail_nat_gpr, f.native->gpr, sizeof s.s_detail_nat_gpr);
        std::memcpy(s.s_detail_int_gpr, f.interp->gpr, sizeof s.s_detail_int_gpr);
        s.s_detail_nat_hi = f.native->hi;
        s.s_detail_nat_lo = f.native->lo;
        s.s_detail_int_hi = f.interp->hi;
        s.s_detail_int_lo = f.interp->lo;
    }
    if (s.s_sdiv_n >= kRecordCap || records_at(c.entry) >= kRecordsPerEntry) return;
    // The run is already counted, so the first run has seq 1. No RAM comparison is made here,
    // hence the fixed -1, 0, 0 in the RAM fields.
    s.s_sdiv[s.s_sdiv_n++] = {s.n.s_shadow_calls,
                              c.entry,
                              d.kind,
                              d.index,
                              d.kind == 2 ? d.index : -1,
                              d.native,
                              d.interp,
                              d.kind == 3,
                              d.kind == 4,
                              -1,
                              0,
                              0,
                              f.native_cycles,
                              f.interp_cycles,
                              f.trace_ops,
                              f.replay_ops,
                              int32_t(f.trace_kind),
                              f.trace_pc,
                              f.trace_addr,
                              f.trace_expected,
                              f.trace_actual};
}

// Closes a run that was not unwound. It calls through set_native_exec, so that pointer must be set
// before any path gets here.
void leave() {
    s.set_native_exec(s.saved_native_exec);
    overlay_irq_swap_suppress(s.saved_suppress);
    s.s_in_shadow = 0;
}

// The native side on the private context, with the continuations it leaves
// followed to the return address.
void run_native_side(CPUState& ctx, OverlayCandidate& c, uint32_t ra) {
    // While this is set, a thread switch is refused and an escape blames the candidate; it must be
    // null again before the guest goes on.
    s.s_shadow_cand = &c;
    overlay_native_call(&ctx, c.native, uint32_t(c.dll));
    // A pc of 0 or ra means the function has returned. The pc is cleared before each dispatch so
    // that a callee that sets none ends the loop instead of being entered again.
    for (int n = 0; n < kContinuationCap && ctx.pc != 0 && ctx.pc != ra && !g_psx_call_bail; n++) {
        const uint32_t pc = ctx.pc;
        ctx.pc = 0;
        const int phase = g_exec_phase;
        g_exec_phase = 3;
        psx_dispatch_call(&ctx, pc, ra);
        g_exec_phase = phase;
    }
    s.s_shadow_cand = nullptr;
    gte_replay_side_effects_end();
}

}  // namespace

// Runs c once on both sides; *cpu receives only the interpreter's result. Call it when
// overlay_shadow_wants agreed, since the saved values have room for one run and nesting would
// overwrite them.
void run_shadow_diff(CPUState* cpu, OverlayCandidate& c, uint32_t pc) {
    // 1: enter, remembering what an escape must put back.
    s.s_in_shadow = 1;
    // Lets an escape tell whether it passes this run: with epoch 5 saved, a jump to epoch 5 or 4
    // unwinds it, one to epoch 6 does not.
    s.s_shadow_epoch = psx_exception_setjmp_epoch();
    s.saved_suppress = overlay_irq_swap_suppress(1);
    s.saved_native_exec = overlay_loader_get_native_exec();
    s.set_native_exec = overlay_loader_set_native_exec;
    overlay_loader_set_native_exec(0);
    s.saved_mmio_watch = g_shadow_mmio_watch;
    s.saved_exec_phase = g_exec_phase;
    s.saved_call_bail = g_psx_call_bail;
    s.saved_func_addr = g_debug_current_func_addr;
    overlay_irq_suppress_counters(&s.saved_irq_callcount, &s.saved_irq_suppressed);
    s.s_shadow_scheduler_bail = 0;

    // 2-4: the interpreter runs the function for real.
    const CPUState start = *cpu;
    // Read before the interpreter runs, because the guest function may change gpr[31].
    const uint32_t ra = cpu->gpr[31];
    const uint64_t c0 = psx_get_cycle_count();
    // The guest still needs the call when recording cannot start, so it is interpreted and counted
    // as skipped. If only the second recorder refuses, the abort below ends the first.
    if (!psx_icache_shadow_record_begin() || !ls_shadow_record_begin()) {
        dirty_ram_dispatch(cpu, pc, ra);
        s.n.s_shadow_calls++;
        s.n.s_shadow_skipped_dev++;
        psx_icache_shadow_abort();
        leave();
        return;
    }
    dirty_ram_dispatch(cpu, pc, ra);
    uint32_t ops = 0, device = 0;
    const int recorded = ls_shadow_record_end(&ops, &device);
    s.n.s_shadow_calls++;
    const CPUState interp = *cpu;
    const uint64_t interp_cycles = psx_get_cycle_count() - c0;
    // A skipped run leaves diff_passes alone: it is neither a pass nor a divergence.
    if (!recorded || device != 0) {
        s.n.s_shadow_skipped_dev++;
        psx_icache_shadow_abort();
        leave();
        return;
    }

    // 5: the sandboxes, in order; a refusal ends those begun.
    CPUState native = start;
    RunFacts f{&native, &interp, 0, interp_cycles, ops, 0, 0, 0, 0, 0, 0};
    // Each sandbox begins only if the one before did, so the flags show what to end. If the clock
    // refuses, bus and icache are true and just those two are closed, in reverse order.
    const bool bus = ls_shadow_replay_begin() != 0;
    const bool icache = bus && psx_icache_shadow_replay_begin() != 0;
    const bool clock = icache && psx_cycle_replay_begin(c0) != 0;
    const bool gte = clock && gte_replay_side_effects_begin() != 0;
    if (!gte) {
        if (clock) psx_cycle_replay_end();
        if (icache) psx_icache_shadow_replay_end();
        if (bus) ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        psx_icache_shadow_abort();
        overlay_shadow_restore_after_native();
        diverge(c, Difference{16, -1, 0, 0}, f);
        leave();
        return;
    }

    // 6-7: the native side, then every sandbox closed.
    run_native_side(native, c, ra);
    // Both sides count from c0: with c0 at 1000, an interpreter end at 1240 and a native end at
    // 1236 give 240 and 236, which is kind 15 if nothing else differs.
    f.native_cycles = psx_cycle_replay_end() - c0;
    psx_icache_shadow_replay_end();
    const int replayed = ls_shadow_replay_end(&f.replay_ops, &f.trace_kind, &f.trace_pc,
                                              &f.trace_addr, &f.trace_expected, &f.trace_actual);
    psx_icache_shadow_abort();
    // Must follow the native side, whose loop reads the bail flag. Without it, a bail raised by a
    // refused thread switch would remain set for the guest.
    overlay_shadow_restore_after_native();

    // 8: compare.
    Difference d;
    // A failed replay takes precedence over the end states, which are then not compared.
    if (!replayed)
        d.kind = 16;
    else
        d = compare(native, interp, f.native_cycles, f.interp_cycles);
    // Equal end states do not excuse a refused thread switch.
    if (d.kind == 0 && s.s_shadow_scheduler_bail) d.kind = 18;
    if (d.kind != 0)
        diverge(c, d, f);
    else if (c.diff_passes < kPassCap)
        c.diff_passes++;
    leave();
}

// Refuses nested runs and physical addresses below 0x10000: 0x8000FFFC is declined, 0x80010000 is
// not. Without a diff address a candidate is left alone after 32 clean passes; with one it is
// checked on every call. The selection test comes last because it may walk a chain of candidates.
bool overlay_shadow_wants(const OverlayCandidate& c, uint32_t pc) {
    return s.s_diff_mode && !s.s_in_shadow && phys(pc) >= 0x10000u &&
           (s.s_diff_addr != 0 || c.diff_passes < kPassCap) && cand_selected_for_diff(c);
}

const OverlayCandidate* overlay_shadow_candidate() { return s.s_shadow_cand; }
