// Function and block lockstep: translated code runs once with every bus
// access recorded, then the interpreter runs the same code from a copy of
// the registers taken at the start, reads served from the recording, and
// the first difference in accesses, registers or path is latched.
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/store_attention.h"
#include "runtime/dispatch/json_out.h"
#include "runtime/dispatch/lockstep.h"
#include "runtime/dispatch/lockstep_internal.h"

namespace {

using ls::g_trace;
using ls::ReplayEnd;

// Instruction budgets of a replay: one that uses up its budget without ending otherwise is latched
// as "path-cap" instead of running on.
constexpr uint32_t kFuncStepLimit = 250000;
constexpr uint32_t kBlockStepLimit = 512;
// Trace entries copied into a divergence, so the report outlives the shared trace, which the next
// recording empties.
constexpr uint32_t kDivTrace = 48;

// `kind` indexes kFuncKinds or kBlockKinds, depending on the check that owns the record; the same
// number can mean different things in the two.
struct LsDivergence {
    uint32_t found, kind;
    uint32_t frame, entry, pc, addr, expected, actual, reg, steps;
    uint32_t trace_ops, replay_ops;  // entries recorded, and consumed by the replay
    uint32_t div_idx;                // trace position of the first copied entry
    uint32_t trace_n;
    ls::LsTraceEntry trace[kDivTrace];
};

// A check is active from an accepted ls_func_enter to its matching ls_func_exit, but records only
// from the first leader in between. `s_lsf_entry` is the address the exit must match;
// `s_lsf_dispatch_entry` is the block where recording began and where the replay starts.
struct LsFuncState {
    int s_lsf_frame_lo, s_lsf_frame_hi, s_lsf_record_only;
    int s_lsf_active, s_lsf_recording, s_lsf_saw_irq;
    int nested;  // refused entries inside the active check, still to exit
    uint64_t exceptions_at_start;
    uint32_t s_lsf_entry, s_lsf_dispatch_entry, s_lsf_frame;
    CPUState s_lsf_R0;
    uint64_t g_disabled, g_conflict, g_unhandled, g_overflow, g_skipped_irq, g_checked;
    LsDivergence s_lsf_div;
};

// While `s_ls_prev_valid` is set, a recording of `s_ls_block` is open, and the next leader closes
// it. `s_ls_R0` holds the registers from its start.
struct LsBlockState {
    int s_ls_frame_lo, s_ls_frame_hi, s_ls_record_only, s_ls_prev_valid;
    uint32_t s_ls_block, frame;
    uint64_t exceptions_at_start;
    CPUState s_ls_R0;
    int g_ls_dirty_observe;
    uint64_t g_blocks_checked;
    LsDivergence s_ls_div;
};

// Both start zeroed, so each window has hi 0 and both checks are off until a window is set.
LsFuncState f;
LsBlockState b;

// Indexed by LsDivergence::kind, so the order must match the numbers replay_function passes to
// latch.
const char* const kFuncKinds[] = {"none",
                                  "gpr",
                                  "hi",
                                  "lo",
                                  "pc",
                                  "write-val",
                                  "read-addr",
                                  "write-addr",
                                  "trace-exhausted",
                                  "trace-leftover",
                                  "path-cap",
                                  "unsupported"};
// The block check has no "pc" kind, so its bus kinds lie one below those of the function table:
// "write-val" is 4 here and 5 there.
const char* const kBlockKinds[] = {"none",
                                   "reg",
                                   "hi",
                                   "lo",
                                   "write-val",
                                   "read-addr",
                                   "write-addr",
                                   "trace-exhausted",
                                   "compiled-extra-ops",
                                   "path-cap"};

uint32_t frame_now() { return uint32_t(s_frame_count); }

// Both ends are inclusive: 100..100 checks frame 100 alone. Frames are widened to 64 bits so that
// a large unsigned count does not turn negative.
bool in_window(int lo, int hi, uint32_t frame) {
    return hi != 0 && int64_t(frame) >= lo && int64_t(frame) <= hi;
}

// Code below 64 KiB (the kernel area) or beyond RAM is not checked.
bool checkable(uint32_t address) {
    // Dropping the top three bits makes the address segments equal: 0x80010000 becomes 0x00010000
    // and is accepted, 0x8000FFFF becomes 0x0000FFFF and is refused.
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys >= 0x10000u && phys < g_psx_ram_size;
}

// Kept after each write of the window or the active flag (see lockstep.h).
void sync_func_quiet() { g_ls_func_busy = (f.s_lsf_frame_hi != 0 || f.s_lsf_active) ? 1u : 0u; }
// Derived from both checks, so it must be called again after either flag changes; otherwise one
// check ending could hide that the other still runs.
void sync_busy() { g_trace.checks_busy = f.s_lsf_active || b.s_ls_prev_valid; }

// The trace is emptied before the mode goes to 1, so the bus hooks append to a fresh one. The
// register copy must be taken before the block runs, as the replay starts from it.
void start_recording(CPUState* ctx, uint32_t block, CPUState& copy) {
    // The overlay shadow check shares this trace, so its finished recording is lost here and must
    // no longer count as replayable.
    g_trace.shadow_recorded = 0;
    ls::trace_clear();
    copy = *ctx;
    copy.pc = block;
    psx_ls_mode_set(1);
    g_trace.checks_busy = 1;
}

// A bus mismatch in the kinds of each check: read, write, value, exhausted.
uint32_t bus_kind(const uint32_t kinds[4]) {
    // Mismatch kinds run from 1 to 3, hence the minus one: a write mismatch (2) in the function
    // check picks kinds[1], which is 7, "write-addr". Running out of trace latches no mismatch and
    // takes the last slot.
    if (g_trace.s_ls_mismatch) return kinds[g_trace.s_ls_m_kind - 1];
    return kinds[3];
}

void latch(LsDivergence& d, uint32_t kind, uint32_t entry, uint32_t pc, uint32_t steps) {
    d.found = 1;
    d.kind = kind;
    d.frame = frame_now();
    d.entry = entry;
    d.pc = pc;
    d.steps = steps;
    d.trace_ops = g_trace.s_ls_trace_n;
    d.replay_ops = g_trace.s_ls_trace_idx;
    if (g_trace.s_ls_mismatch) {
        // The trace holds what translated code did, the replay is the
        // interpreter's: the mismatch's values go the other way round.
        d.pc = g_trace.s_ls_m_pc;
        d.addr = g_trace.s_ls_m_addr;
        // If translated code wrote 5 and the interpreter 7, the trace side (`s_ls_m_exp`) is 5 and
        // the replay side (`s_ls_m_act`) is 7, so 7 is reported as expected and 5 as actual.
        d.expected = g_trace.s_ls_m_act;
        d.actual = g_trace.s_ls_m_exp;
    }
    const uint32_t at = d.replay_ops;
    // Centres the copy on the replay position: at 100 it starts at entry 76 and takes up to 48
    // entries, at 10 it starts at 0.
    d.div_idx = at > kDivTrace / 2 ? at - kDivTrace / 2 : 0;
    d.trace_n = 0;
    for (uint32_t i = d.div_idx; i < d.trace_ops && d.trace_n < kDivTrace; i++)
        d.trace[d.trace_n++] = g_trace.s_ls_trace[i];
}

// The first register that differs: 0-31, 32 HI, 33 LO; -1 when none.
int first_difference(const CPUState& interp, const CPUState& compiled) {
    // Only the general registers, HI and LO are compared; pc and coprocessor state are not.
    for (int i = 0; i < 32; i++)
        if (interp.gpr[i] != compiled.gpr[i]) return i;
    if (interp.hi != compiled.hi) return 32;
    if (interp.lo != compiled.lo) return 33;
    return -1;
}

void latch_registers(LsDivergence& d, int r, const CPUState& interp, const CPUState& compiled,
                     uint32_t reg_kind, uint32_t entry, uint32_t steps) {
    const uint32_t expected = r < 32 ? interp.gpr[r] : r == 32 ? interp.hi : interp.lo;
    const uint32_t actual = r < 32 ? compiled.gpr[r] : r == 32 ? compiled.hi : compiled.lo;
    // With `reg_kind` 1, HI (32) gives kind 2 and LO (33) gives kind 3, matching both name tables.
    // `reg` is then 0, so the kind alone tells which it was.
    latch(d, r < 32 ? reg_kind : reg_kind + uint32_t(r - 31), entry, interp.pc, steps);
    d.reg = r < 32 ? uint32_t(r) : 0;
    d.expected = expected;
    d.actual = actual;
}

void replay_function(CPUState* ctx) {
    // A zero pc is taken as a return through register 31; otherwise the routine left for the
    // address in pc. The replay stops there.
    const uint32_t continuation = ctx->pc != 0 ? ctx->pc : ctx->gpr[31];
    CPUState interp = f.s_lsf_R0;
    ls::trace_rewind();
    uint32_t steps = 0;
    // With `one_block` false the replay follows calls and branches until it reaches the
    // continuation, so ReplayEnd::Transfer cannot come back.
    const ReplayEnd end =
        ls::replay(&interp, f.s_lsf_dispatch_entry, continuation, kFuncStepLimit, false, &steps);
    LsDivergence& d = f.s_lsf_div;
    static const uint32_t kBus[4] = {6, 7, 5, 8};
    switch (end) {
        case ReplayEnd::Bus:
            latch(d, bus_kind(kBus), f.s_lsf_entry, interp.pc, steps);
            return;
        case ReplayEnd::Cap:
            latch(d, 10, f.s_lsf_entry, interp.pc, steps);
            return;
        case ReplayEnd::Unsupported:
            latch(d, 11, f.s_lsf_entry, interp.pc, steps);
            return;
        case ReplayEnd::Unreplayable:
        case ReplayEnd::Transfer:
            // Code that cannot be replayed proves nothing either way, so it is counted and not
            // latched.
            f.g_unhandled++;
            return;
        case ReplayEnd::Stop:
            break;
    }
    // Translated code made accesses the interpreter never did. This is tested before the
    // registers, so it is the kind reported when both differ.
    if (g_trace.s_ls_trace_idx < g_trace.s_ls_trace_n) {
        latch(d, 9, f.s_lsf_entry, interp.pc, steps);
        return;
    }
    const int r = first_difference(interp, *ctx);
    if (r >= 0) {
        latch_registers(d, r, interp, *ctx, 1, f.s_lsf_entry, steps);
        return;
    }
    f.g_checked++;
}

// Ends the recorded block at the leader `next` and replays it.
void close_block(uint32_t next, CPUState* ctx) {
    // Recording must be off before the replay, which saves the current mode and restores it at its
    // end.
    psx_ls_mode_set(0);
    b.s_ls_prev_valid = 0;
    sync_busy();
    // A guest exception ran its handler in between: nothing to compare.
    if (b.s_ls_record_only || g_trace.s_ls_overflow || g_trace.exceptions != b.exceptions_at_start)
        return;
    CPUState interp = b.s_ls_R0;
    ls::trace_rewind();
    uint32_t steps = 0;
    // A block that branches to itself has `next` equal to its own start. The replay tests for the
    // stop only after one instruction, so the body still runs.
    const ReplayEnd end = ls::replay(&interp, b.s_ls_block, next, kBlockStepLimit, true, &steps);
    // Counts replays whatever their outcome, unlike `g_checked`, which replay_function raises only
    // after a full match.
    b.g_blocks_checked++;
    LsDivergence& d = b.s_ls_div;
    static const uint32_t kBus[4] = {5, 6, 4, 7};
    switch (end) {
        case ReplayEnd::Bus:
            latch(d, bus_kind(kBus), b.s_ls_block, interp.pc, steps);
            return;
        case ReplayEnd::Cap:
            latch(d, 9, b.s_ls_block, interp.pc, steps);
            return;
        case ReplayEnd::Stop:
            break;
        // Unsupported instructions end here too, whereas the function check latches them as kind
        // 11.
        default:
            // Left for code the recording went on into: nothing to compare.
            return;
    }
    if (g_trace.s_ls_trace_idx < g_trace.s_ls_trace_n) {
        latch(d, 8, b.s_ls_block, interp.pc, steps);
        return;
    }
    const int r = first_difference(interp, *ctx);
    if (r >= 0) latch_registers(d, r, interp, *ctx, 1, b.s_ls_block, steps);
}

using dispatch_json::JsonOut;

// Leaves the JSON object open: the callers add their own fields and trace_json closes it.
void common_json(JsonOut& o, const LsDivergence& d, const char* const* names, uint32_t n_names,
                 const char* entry_name) {
    o.add(
        "{\"found\":%u,\"kind\":\"%s\",\"frame\":%u,\"%s\":\"0x%08X\",\"pc\":\"0x%08X\","
        "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
        "\"reg\":%u",
        d.found, d.kind < n_names ? names[d.kind] : "none", d.frame, entry_name, d.entry, d.pc,
        d.addr, d.expected, d.actual, d.reg);
}

void trace_json(JsonOut& o, const LsDivergence& d) {
    o.add(",\"div_idx\":%u,\"trace\":[", d.div_idx);
    // An entry takes at most 25 characters, so going on only with more than 40 left always keeps
    // room for the closing "]}".
    for (uint32_t i = 0; i < d.trace_n && !o.nearly_full(40); i++) {
        const ls::LsTraceEntry& e = d.trace[i];
        o.add("%s\"%c%u:%08X=%08X\"", i ? "," : "", e.kind ? 'W' : 'R', unsigned(e.width),
              e.address, e.value);
    }
    o.add("]}");
}

}  // namespace

extern "C" {

uint32_t g_ls_func_busy;

void ls_func_enter(uint32_t address, CPUState* ctx) {
    (void)ctx;
    if (f.s_lsf_frame_hi == 0 || f.s_lsf_div.found) return;
    // The trace and the mode word are shared, so a check starts only when nothing else records or
    // replays. Calls made inside an active check belong to its recording.
    if (g_ls_replay_active || g_ls_mode != 0 || f.s_lsf_active || g_trace.s_ls_shadow_owner != 0) {
        f.g_conflict++;
        // Counts the exit still to come. In a recursive routine the inner exit carries the same
        // address and would otherwise end the outer check early.
        if (f.s_lsf_active) f.nested++;
        return;
    }
    if (psx_get_in_exception()) {
        f.g_skipped_irq++;
        return;
    }
    const uint32_t frame = frame_now();
    if (!in_window(f.s_lsf_frame_lo, f.s_lsf_frame_hi, frame)) {
        f.g_disabled++;
        return;
    }
    if (!checkable(address)) return;
    f.s_lsf_active = 1;
    // Recording waits for the first ls_at_leader call, which knows the block the translated code
    // really starts with.
    f.s_lsf_recording = 0;
    f.s_lsf_saw_irq = 0;
    f.nested = 0;
    f.s_lsf_entry = address;
    f.s_lsf_frame = frame;
    sync_busy();
    sync_func_quiet();
}

void ls_func_exit(uint32_t address, CPUState* ctx, int ran) {
    if (!f.s_lsf_active) return;
    if (f.nested > 0) {
        f.nested--;
        return;
    }
    if (address != f.s_lsf_entry) {
        f.g_conflict++;
        return;
    }
    const int recorded = f.s_lsf_recording;
    if (recorded) psx_ls_mode_set(0);
    f.s_lsf_active = f.s_lsf_recording = 0;
    sync_busy();
    sync_func_quiet();
    // `exceptions_at_start` is set only when recording starts, so this result means something only
    // if `recorded` is set, which the chain below tests first.
    f.s_lsf_saw_irq = g_trace.exceptions != f.exceptions_at_start;
    if (!recorded || !ran)
        f.g_unhandled++;
    else if (f.s_lsf_saw_irq)
        f.g_skipped_irq++;
    else if (g_trace.s_ls_overflow)
        f.g_overflow++;
    else if (f.s_lsf_record_only)
        f.g_checked++;
    else
        replay_function(ctx);
}

void ls_at_leader(uint32_t block, CPUState* ctx) {
    if (f.s_lsf_active) {
        // Only the first leader outside an exception starts the recording; later leaders of the
        // same function leave it running.
        if (!f.s_lsf_recording && !g_ls_replay_active && !psx_get_in_exception()) {
            start_recording(ctx, block, f.s_lsf_R0);
            f.s_lsf_dispatch_entry = block;
            f.s_lsf_recording = 1;
            f.exceptions_at_start = g_trace.exceptions;
        }
        return;
    }
    if (b.s_ls_frame_hi == 0 || b.s_ls_div.found || g_ls_replay_active ||
        g_trace.s_ls_shadow_owner != 0)
        return;
    // One leader ends the previous block and may begin the next. Closing comes before the window
    // test, so the last block begun inside the window is still compared.
    if (b.s_ls_prev_valid) close_block(block, ctx);
    const uint32_t frame = frame_now();
    if (!in_window(b.s_ls_frame_lo, b.s_ls_frame_hi, frame) || psx_get_in_exception() ||
        b.g_ls_dirty_observe || !checkable(block))
        return;
    start_recording(ctx, block, b.s_ls_R0);
    b.s_ls_block = block;
    b.frame = frame;
    b.exceptions_at_start = g_trace.exceptions;
    b.s_ls_prev_valid = 1;
}

void ls_set_window(int lo, int hi) {
    b.s_ls_frame_lo = lo;
    b.s_ls_frame_hi = hi;
    // With hi 0, ls_at_leader returns before it could close an open recording, so that is dropped
    // here uncompared and the bus stops recording.
    if (hi == 0 && b.s_ls_prev_valid) {
        b.s_ls_prev_valid = 0;
        psx_ls_mode_set(0);
        sync_busy();
    }
}
void ls_set_record_only(int flag) { b.s_ls_record_only = flag != 0; }
void ls_func_set_window(int lo, int hi) {
    f.s_lsf_frame_lo = lo;
    f.s_lsf_frame_hi = hi;
    // A function already being checked keeps the busy word set even when the window is cleared, so
    // that its exit still arrives and ends the check.
    sync_func_quiet();
}
void ls_func_set_record_only(int flag) { f.s_lsf_record_only = flag != 0; }

// Returns the length without the terminating zero, or 0 for a null buffer or a size of 0. A group
// of fields that does not fit is left out whole.
int ls_get_diverge_json(char* buffer, int size) {
    JsonOut o(buffer, size);
    const LsDivergence& d = b.s_ls_div;
    common_json(o, d, kBlockKinds, sizeof kBlockKinds / sizeof *kBlockKinds, "block");
    o.add(",\"blocks_checked\":%llu,\"window\":[%d,%d]",
          static_cast<unsigned long long>(b.g_blocks_checked), b.s_ls_frame_lo, b.s_ls_frame_hi);
    trace_json(o, d);
    return o.length();
}

int ls_get_func_json(char* buffer, int size) {
    JsonOut o(buffer, size);
    const LsDivergence& d = f.s_lsf_div;
    common_json(o, d, kFuncKinds, sizeof kFuncKinds / sizeof *kFuncKinds, "entry");
    // `segments_checked` also counts record-only runs, which were recorded but not compared.
    o.add(
        ",\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,"
        "\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,"
        "\"window\":[%d,%d],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u",
        static_cast<unsigned long long>(f.g_checked),
        static_cast<unsigned long long>(f.g_skipped_irq),
        static_cast<unsigned long long>(f.g_overflow),
        static_cast<unsigned long long>(f.g_unhandled),
        static_cast<unsigned long long>(f.g_conflict),
        static_cast<unsigned long long>(f.g_disabled), f.s_lsf_frame_lo, f.s_lsf_frame_hi,
        d.trace_ops, d.replay_ops, d.steps);
    trace_json(o, d);
    return o.length();
}
}
