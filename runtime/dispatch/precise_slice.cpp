// Precise block slicing: a translated block whose end would come after an
// interrupt could be taken, or after the next device event falls due, runs
// in the interpreter instead, one instruction at a time with an interrupt
// check around each, until a dispatcher can take over.
#include "runtime/dispatch/precise_slice.h"

#include <cstdlib>

#include "generated/psx_runtime.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/interp_internal.h"

namespace {

// Bounds a slice whose guest code loops without reaching a dispatchable address. On reaching it,
// ctx->pc holds the next address to run, so no guest work is lost.
constexpr uint32_t kSliceLimit = 200000;
constexpr uint32_t kPumpSiteSlice = 7;

// These values are published in g_slice_exit_reason, and the header documents them as 0 to 4, so
// their order must stay.
enum : uint32_t { kExitNone, kExitDispatchable, kExitUnsupported, kExitBail, kExitLimit };

struct SliceSettings {
    int loaded;
    int always;       // "PSX_PRECISE_ALWAYS"
    uint32_t margin;  // "PSX_PRECISE_MARGIN"
};
SliceSettings s_settings;

// Looks at the first character alone: "1" and "10" are on, while "0", "true" and an unset variable
// are off.
bool switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] == '1';
}

void load_settings() {
    s_settings.loaded = 1;
    s_settings.always = switch_on("PSX_PRECISE_ALWAYS");
    const char* m = std::getenv("PSX_PRECISE_MARGIN");
    const long v = m ? std::strtol(m, nullptr, 10) : 0;
    // Unset, negative or non-numeric text gives 0. The cap matters where long has 64 bits, as the
    // cast would otherwise cut off the high half.
    s_settings.margin = v > 0 ? uint32_t(v > 0x7FFFFFFFL ? 0x7FFFFFFFL : v) : 0;
}

uint32_t sr_of(const CPUState* ctx) { return ctx->cop0[12]; }

bool deliverable(const CPUState* ctx) {
    const uint32_t sr = sr_of(ctx);
    // Bits 8 and 9 are the two software lines in CAUSE and their masks in SR, so a line counts
    // only when set in both.
    const uint32_t soft = sr & ctx->cop0[13] & 0x300u;
    const uint32_t pending = soft | (i_stat & i_mask);
    // Bit 0 of SR enables interrupts, and bit 10 admits the hardware line that I_STAT and I_MASK
    // drive. With SR 0x401 and I_STAT and I_MASK both 1, the answer is true; with SR 0x001 it is
    // false.
    return pending != 0 && !psx_get_in_exception() && (sr & 1u) != 0 &&
           ((sr & 0x400u) != 0 || soft != 0);
}

// Whether an interrupt can be taken now, with the cycles charged so far in
// the clock first so that the devices have raised what falls due.
bool deliverable_now(const CPUState* ctx) {
    psx_cyc_batch_flush();
    return deliverable(ctx);
}

// Delivers the interrupt pending at a; answers where execution goes on.
uint32_t deliver(CPUState* ctx, uint32_t a) {
    ctx->pc = a;
    // Recorded before the check, because the handler may change I_STAT, I_MASK and SR.
    g_slice_last_committed = a;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = sr_of(ctx);
    const uint32_t saved_site = g_cosim_dirty_pump_site;
    psx_safe_resume_pc_set(a);
    g_cosim_dirty_pump_site = kPumpSiteSlice;
    g_dirty_ram.s_last_dirty_irq_pump_insns = g_dirty_ram.g_dirty_ram_insns_run;
    psx_check_interrupts(ctx);
    psx_safe_resume_pc_set(0);
    g_cosim_dirty_pump_site = saved_site;
    g_slice_irq_taken++;
    // A pc of 0 after the check means that execution goes on where it was interrupted, so a is
    // answered; another pc is followed as it stands.
    if (ctx->pc == 0) {
        g_async_rfe_fire_count++;
        return a;
    }
    return ctx->pc;
}

// A dispatcher can take over at a: outside the game text, in dirty RAM, or
// at a function entry.
bool dispatchable(uint32_t a) {
    // An address inside clean game text that is no function entry has nothing to dispatch to, so
    // the slice must interpret on from there.
    return !psx_game_address_in_text(a) || dirty_ram_is_dirty(a) || psx_game_is_function_entry(a);
}

int slice(CPUState* ctx, uint32_t pc) {
    g_slice_fired++;
    const int saved_precise = g_precise_mode, saved_active = g_dirty_interp_active,
              saved_phase = g_exec_phase;
    // Besides setting the interpreter's mode, this makes psx_slice_block_impl refuse, so a slice
    // cannot start inside another.
    psx_precise_mode_set(1);
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    ctx->pc = pc;
    g_slice_last_block = pc;
    g_slice_last_first_pc = pc;
    g_slice_last_first_insn = interp_pc_in_ram(pc) ? interp::ram_word(pc) : 0;

    // The reason starts as the limit, so only the loop running out of iterations leaves it so.
    uint32_t a = pc, iter = 0, reason = kExitLimit, want = 0;
    bool delivered = false;
    while (iter < kSliceLimit) {
        // A slice delivers at most one interrupt. This check comes before the first instruction,
        // so one already pending at entry lands on the block's first address.
        if (!delivered && deliverable_now(ctx)) {
            a = deliver(ctx, a);
            delivered = true;
            if (dispatchable(a)) {
                reason = kExitDispatchable;
                want = 1;
                break;
            }
        }
        if (!interp_pc_in_ram(a)) {
            reason = kExitUnsupported;
            break;
        }
        // Cleared for each instruction so that a flag left from earlier work is not taken for this
        // one.
        g_dirty_ram.g_unsupported_seen = 0;
        uint32_t next = 0;
        const int transfer = exec_one_fetched(ctx, a, interp::ram_word(a), &next);
        iter++;
        g_dirty_ram.g_dirty_ram_insns_run++;
        if (g_dirty_ram.g_unsupported_seen) {
            reason = kExitUnsupported;
            break;
        }
        if (g_psx_call_bail) {
            reason = kExitBail;
            break;
        }
        // After a transfer the target is in ctx->pc; otherwise next holds the following address.
        a = transfer ? ctx->pc : next;
        bool moved = transfer != 0;
        if (!delivered && deliverable_now(ctx)) {
            a = deliver(ctx, a);
            delivered = true;
            moved = true;
        }
        // Falling through onto a function entry does not end the slice; a transfer or an earlier
        // delivery is needed.
        if ((moved || delivered) && dispatchable(a)) {
            reason = kExitDispatchable;
            want = 1;
            break;
        }
    }
    ctx->pc = a;
    g_slice_exit_pc = a;
    g_slice_exit_reason = reason;
    g_slice_exit_iter = iter;
    g_slice_exit_want = want;
    g_slice_exit_dispatchable = dispatchable(a);
    g_slice_exit_dirty = dirty_ram_is_dirty(a) != 0;
    g_slice_exit_in_text = psx_game_address_in_text(a) != 0;
    psx_precise_mode_set(saved_precise);
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

}  // namespace

extern "C" {

int32_t g_psx_precise_slice;
uint64_t g_slice_fired, g_slice_irq_taken;
uint32_t g_slice_entry_deliverable, g_slice_last_block, g_slice_last_first_pc,
    g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask,
    g_slice_last_sr;
uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable,
    g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want;

void psx_precise_slice_set(int32_t on) {
    g_psx_precise_slice = on;
    psx_exit_attention_put(PSX_ATTEND_SLICER, on != 0);
}

int psx_precise_slice_init_from_env(void) {
    psx_precise_slice_set(switch_on("PSX_PRECISE_SLICE") ? 1 : 0);
    // Forces load_settings to read the other two variables again at the next request.
    s_settings.loaded = 0;
    return g_psx_precise_slice;
}

int psx_slice_block_impl(CPUState* ctx, uint32_t pc, uint32_t count, uint32_t force) {
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
    if (!s_settings.loaded) load_settings();
    const uint32_t due = cycles_to_next_event();
    // The sum saturates when it wraps: count 0xFFFFFFF0 with margin 0x20 would give 0x10, and so
    // becomes 0xFFFFFFFF.
    const uint32_t span =
        count + s_settings.margin < count ? 0xFFFFFFFFu : count + s_settings.margin;
    const bool irq = deliverable(ctx);
    // With margin 0, a block of 30 runs natively when the next event is 100 cycles away, but is
    // sliced when it is 30 away, as the span must be strictly below due.
    if (!irq && !s_settings.always && span < due && force == 0) return 0;
    g_slice_entry_deliverable = irq ? 1 : 0;
    return slice(ctx, pc);
}
}
