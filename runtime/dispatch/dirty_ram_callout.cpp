// Calls made by interpreted code: into translated routines, overlays or the
// dispatcher, with the check that the callee returned the way it was called.
// A callee that did not raises a bail that unwinds the native frames.
#include <cstdint>
#include <cstdlib>

#include "diagnostics/debug_globals.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timed_load.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/dispatch_mod_hooks.h"
#include "runtime/dispatch/dispatch_overlay_hooks.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/lockstep.h"

namespace {

int s_stack_check = -1;
uint32_t s_stack_limit_kb;

bool stack_check_on() {
    if (s_stack_check < 0) {
        const char* owner = std::getenv("PSX_MIXED_OWNER");
        s_stack_check = (owner != nullptr && owner[0] == '0') ? 0 : 1;
        const char* kb = std::getenv("PSX_MIXED_STACK_KB");
        long v = 700;
        if (kb != nullptr && kb[0] != '\0') v = std::strtol(kb, nullptr, 10);
        if (v < 64) v = 64;
        if (v > 0x400000) v = 0x400000;
        s_stack_limit_kb = uint32_t(v);
    }
    return s_stack_check != 0;
}

inline bool in_span(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    return g_dirty_ram.s_span_hi != 0 && phys >= g_dirty_ram.s_span_lo &&
           phys < g_dirty_ram.s_span_hi;
}

// After a native callee ran: continue in line at ret when it returned as
// called, otherwise leave with what it left. `code` takes the call/return
// watch's end code: `base` when it returned, base - 3 a bail, base - 2 a
// continuation left, base - 1 a broken call contract; 256 is added when the
// interrupt check at the return took control.
int after_native(CPUState* ctx, uint32_t ret, uint32_t sp, uint32_t* next_out, uint32_t base,
                 uint32_t* code) {
    *code = base - 3;
    if (g_psx_call_bail) return 1;
    *code = base - 2;
    if (ctx->pc != 0 && ctx->pc != ret) return 1;
    *code = base - 1;
    if (psx_call_contract(ctx, ret, sp)) return 1;
    *code = base + 256;
    if (dirty_ram_pump_boundary(ctx, ret, 5)) return 1;
    *code = base;
    ctx->pc = 0;
    *next_out = ret;
    return 0;
}

// A callee the interpreter runs itself is entered here, where a mod's
// function-entry hook may take the call (the PC is then the return address).
int follow_call(CPUState* ctx, uint32_t target) {
    ctx->pc = target;
    if (g_psx_mod_function_entry_hooks != 0) {
        interp_ld_flush(ctx);
        g_dispatch_mod_hooks.function_entry(ctx, target);
    }
    return 1;
}

// Callees the rule last followed inside the interpreter for reasons that
// hold while the code stamp stands: not run natively (interpretation forced,
// or no translated routine there), no overlay loader to ask, a dirty page.
// A JAL's verdict also read the callee's first word, kept with it (a JALR's
// does not). An empty entry's stamp is one the code stamp never takes, and
// nothing is kept under a stamp of 0.
struct FollowEntry {
    uint64_t stamp;
    uint32_t target;
    uint32_t word;
};
constexpr uint32_t kFollowEntries = 512;
constexpr uint64_t kNoStamp = ~0ull;
struct FollowCache {
    FollowEntry entry[kFollowEntries];
};
constexpr FollowCache empty_follow_cache() {
    FollowCache c{};
    for (FollowEntry& e : c.entry) e.stamp = kNoStamp;
    return c;
}
constinit FollowCache s_follow = empty_follow_cache();

inline FollowEntry& follow_entry(uint32_t target) {
    return s_follow.entry[(target >> 2) & (kFollowEntries - 1)];
}

inline bool follow_kept(uint32_t target, int is_jalr) {
    const FollowEntry& e = follow_entry(target);
    return e.target == target && e.stamp == g_code_watch_stamp &&
           g_dispatch_overlay_hooks.call_native == dispatch_overlay_runs_nothing &&
           (is_jalr || (e.word == interp::ram_word(target) && e.word != 0xFFFFFFFFu));
}

// A callee followed at once with a held load: the load lands first.
__attribute__((noinline)) int follow_flushed(CPUState* ctx, uint32_t target) {
    interp_ld_flush(ctx);
    ctx->pc = target;
    return 1;
}

// The rule's first tests passed by and a verdict kept: the callee is
// followed, as the full rule would.
inline bool follow_at_once(uint32_t pc, uint32_t target, uint32_t link_reg, int is_jalr) {
    return !(g_precise_mode || g_ls_replay_active) && !in_span(pc) &&
           !(is_jalr && link_reg != 31) && follow_kept(target, is_jalr);
}

// After the full rule followed a dirty callee: keeps the verdict when none
// of what it read can change without moving the stamp (or the word).
void follow_keep(uint32_t target, uint32_t word, bool word_followed) {
    if (g_dispatch_overlay_hooks.call_native != dispatch_overlay_runs_nothing ||
        g_code_watch_stamp == 0)
        return;
    if (!dirty_ram_interp_forced() && psx_game_is_function_entry(target)) return;
    // A JAL never follows 0xFFFFFFFF: it stands for no word.
    follow_entry(target) = {g_code_watch_stamp, target, word_followed ? word : 0xFFFFFFFFu};
}

// The call-out rule; `code` takes the call/return watch's end code.
int call_out(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t link_reg, int is_jalr,
             uint32_t* next_out, uint32_t* code) {
    const uint32_t ret = pc + 8;
    const uint32_t sp = ctx->gpr[29];
    *code = 1;
    if (g_precise_mode || g_ls_replay_active) return follow_call(ctx, target);
    *code = 14;
    if (in_span(pc) || (is_jalr && link_reg != 31)) return follow_call(ctx, target);
    ctx->pc = 0;
    if (interp_enter_compiled(ctx, target)) return after_native(ctx, ret, sp, next_out, 5, code);
    ctx->pc = 0;
    interp_ld_flush(ctx);
    if (g_dispatch_overlay_hooks.call_native(ctx, target))
        return after_native(ctx, ret, sp, next_out, 10, code);
    // A dirty callee above the kernel area is followed inside the interpreter.
    if (interp_pc_in_ram(target) && (target & 0x1FFFFFFFu & g_psx_ram_mask) >= 0x10000u &&
        dirty_ram_is_dirty(target)) {
        const uint32_t w = interp::ram_word(target);
        const bool by_word =
            w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && dirty_ram_word_looks_decodable(w);
        *code = 14;
        if (is_jalr || by_word) {
            follow_keep(target, w, by_word);
            return follow_call(ctx, target);
        }
    }
    const int left = dispatch_nonlocal_call(ctx, target, ret, next_out);
    *code = g_dirty_ram.g_nl_exit_code + (g_dirty_ram.g_nl_exit_code == 13 && left ? 256u : 0u);
    return left;
}

// A JALR inside the call/return window: the call as the ring records it.
__attribute__((noinline)) int call_out_watched(CPUState* ctx, uint32_t pc, uint32_t target,
                                               uint32_t link_reg, uint32_t* next_out) {
    const uint64_t seq = g_callret_seq++;
    PsxCallretRecord before{};
    before.cyc = psx_get_cycle_count();
    before.f = uint32_t(s_frame_count);
    before.pc = pc;
    before.tgt = target;
    before.sp_b = ctx->gpr[29];
    before.ra_b = ctx->gpr[31];
    before.s0_b = ctx->gpr[16];
    before.s3_b = ctx->gpr[19];
    const uint64_t statics = g_dispatch_static_hits, runs = g_dirty_ram.g_dirty_ram_blocks_run,
                   checks = psx_interrupt_total_checks();
    g_callret_ring[seq % PSX_CALLRET_RING_SIZE] = before;
    uint32_t code = 0;
    const int left = call_out(ctx, pc, target, link_reg, 1, next_out, &code);
    PsxCallretRecord& r = g_callret_ring[seq % PSX_CALLRET_RING_SIZE];
    r = before;
    r.path = code;
    r.pc_a = left ? ctx->pc : *next_out;
    r.ra_a = ctx->gpr[31];
    r.sp_a = ctx->gpr[29];
    r.s0_a = ctx->gpr[16];
    r.s3_a = ctx->gpr[19];
    r.v0_a = ctx->gpr[2];
    r.bail = g_psx_call_bail;
    r.rfe = g_rfe_escape_pending;
    r.esc = g_exc_escape_reason;
    r.in_exc = psx_get_in_exception();
    r.dstatic = uint32_t(g_dispatch_static_hits - statics);
    r.dblocks = uint32_t(g_dirty_ram.g_dirty_ram_blocks_run - runs);
    r.dexc = uint32_t(psx_interrupt_total_checks() - checks);
    r.last_func = g_dirty_ram.g_psx_recursion_func;
    return left;
}

// The full rule outside the call/return window.
__attribute__((noinline)) int call_out_unwatched(CPUState* ctx, uint32_t pc, uint32_t target,
                                                 uint32_t link_reg, int is_jalr,
                                                 uint32_t* next_out) {
    uint32_t code;
    return call_out(ctx, pc, target, link_reg, is_jalr, next_out, &code);
}

// dirty_ram_call_follows_at_once with any of its switches on.
__attribute__((noinline)) int follows_at_once_switched(CPUState* ctx, uint32_t pc, uint32_t target,
                                                       uint32_t link_reg, int is_jalr) {
    if (is_jalr && g_callret_lo < g_callret_hi && pc >= g_callret_lo && pc < g_callret_hi) return 0;
    if (g_psx_mod_function_entry_hooks != 0 || !follow_at_once(pc, target, link_reg, is_jalr))
        return 0;
    if (g_dirty_ram.s_ld_pend_armed | g_dirty_ram.s_ld_pend_age) return follow_flushed(ctx, target);
    ctx->pc = target;
    return 1;
}

}  // namespace

extern "C" {

int interp_enter_compiled(CPUState* ctx, uint32_t pc) {
    if (dirty_ram_interp_forced() || !psx_game_text_native_ok(pc)) return 0;
    if (stack_check_on() && dirty_ram_host_stack_used() > uintptr_t(s_stack_limit_kb) * 1024u) {
        // Too deep to nest another native frame: unwind to the outermost
        // dispatcher, which continues at the target.
        ctx->pc = pc;
        g_psx_call_bail = 1;
        return 1;
    }
    // Native code sees registers as they are after the held load lands.
    interp_ld_flush(ctx);
    const int saved_phase = g_exec_phase;
    g_dirty_ram.g_mixed_depth++;
    g_exec_phase = 3;
    if ((pc & 0x1FFFFFFFu) == PSX_SITE_A954_PHYS)
        dirty_ram_site_note(PSX_SITE_REENTRY_INTERP_A954, psx_get_cycle_count());
    ls_func_enter(pc, ctx);
    const int ran = psx_dispatch_game_compiled(ctx, pc);
    ls_func_exit(pc, ctx, ran);
    g_exec_phase = saved_phase;
    g_dirty_ram.g_mixed_depth--;
    return ran;
}

int psx_call_contract(CPUState* ctx, uint32_t ret, uint32_t sp) {
    if (g_psx_call_bail) {
        if (ctx->pc == ret && ctx->gpr[29] == sp) {
            g_psx_call_bail = 0;
            ctx->pc = 0;
            g_dirty_ram.g_psx_bail_resolved++;
            return 0;
        }
        return 1;
    }
    if (ctx->gpr[29] == sp && ctx->gpr[31] == ret) return 0;
    g_psx_call_bail = 1;
    g_dirty_ram.g_psx_bail_first++;
    psx_bail_record(ret, sp, ctx->gpr[31], ctx->gpr[29]);
    ctx->pc = ctx->gpr[31];
    return 1;
}

int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next_out) {
    interp_ld_flush(ctx);
    const int saved_phase = g_exec_phase;
    g_exec_phase = 3;
    ctx->pc = 0;
    psx_dispatch_call(ctx, target, ret);
    g_exec_phase = saved_phase;
    if (g_psx_call_bail) {
        g_dirty_ram.g_nl_exit_code = 11;
        return 1;
    }
    // Reaching the return address is the same as returning.
    if (ctx->pc != 0 && ctx->pc != ret) {
        g_dirty_ram.g_nl_exit_code = 12;
        return 1;
    }
    g_dirty_ram.g_nl_exit_code = 13;
    if (dirty_ram_pump_boundary(ctx, ret, 5)) return 1;
    ctx->pc = 0;
    *next_out = ret;
    return 0;
}

int dirty_ram_call_follows_at_once(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t link_reg,
                                   int is_jalr) {
    // The switches that refuse a call or may (mod hooks, precise mode,
    // lockstep replay, a confined span), in one test: usually all off.
    if (__builtin_expect((uint32_t(g_psx_mod_function_entry_hooks) | uint32_t(g_precise_mode) |
                          g_ls_replay_active | g_dirty_ram.s_span_hi) != 0,
                         0))
        return follows_at_once_switched(ctx, pc, target, link_reg, is_jalr);
    // The tests of follow_kept and the JALR-only ones, every one a refusal
    // with nothing changed, in the order that refuses a JAL soonest.
    const FollowEntry& e = follow_entry(target);
    if (e.target != target || e.stamp != g_code_watch_stamp ||
        g_dispatch_overlay_hooks.call_native != dispatch_overlay_runs_nothing)
        return 0;
    if (is_jalr) {
        if (link_reg != 31) return 0;
        if (g_callret_lo < g_callret_hi && pc >= g_callret_lo && pc < g_callret_hi) return 0;
    } else if (e.word != interp::ram_word(target) || e.word == 0xFFFFFFFFu) {
        return 0;
    }
    // A held load is rare: its flush apart keeps the usual way free of a frame.
    if (__builtin_expect((g_dirty_ram.s_ld_pend_armed | g_dirty_ram.s_ld_pend_age) != 0, 0))
        return follow_flushed(ctx, target);
    ctx->pc = target;
    return 1;
}

int dirty_ram_call_out(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t link_reg, int is_jalr,
                       uint32_t* next_out) {
    if (__builtin_expect(g_callret_lo < g_callret_hi, 0)) {
        if (is_jalr && pc >= g_callret_lo && pc < g_callret_hi)
            return call_out_watched(ctx, pc, target, link_reg, next_out);
    }
    if (follow_at_once(pc, target, link_reg, is_jalr)) {
        if (g_dirty_ram.s_ld_pend_armed | g_dirty_ram.s_ld_pend_age) interp_ld_flush(ctx);
        return follow_call(ctx, target);
    }
    return call_out_unwatched(ctx, pc, target, link_reg, is_jalr, next_out);
}

}  // extern "C"
