// Dirty-RAM dispatch: who runs an address whose translated routine must not
// run, and the interpreter loop that runs it until execution reaches code
// that may run natively again.
#include "runtime/dispatch/dirty_ram.h"

#include <algorithm>
#include <cstdlib>

#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/pgxp.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/dispatch_mod_hooks.h"
#include "runtime/dispatch/dispatch_overlay_hooks.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/interp_block_run.h"
#include "runtime/dispatch/interp_exec_inline.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/lockstep.h"

extern "C" {
DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];
}

namespace {

constexpr uint32_t kSentinel = DIRTY_RAM_SENTINEL_PC;
constexpr uint64_t kInstructionGuard = 1000000;
constexpr uint64_t kPumpGap = DIRTY_RAM_PUMP_GAP;

int s_rec_limit;
int s_rec_guard;
int s_entry_poll = -1;

bool entry_poll_on() {
    if (s_entry_poll < 0) {
        const char* v = std::getenv("PSX_DIRTY_ENTRY_POLL");
        s_entry_poll = (v != nullptr && v[0] == '0') ? 0 : 1;
    }
    return s_entry_poll != 0;
}

inline uint32_t phys_of(uint32_t a) { return a & 0x1FFFFFFFu; }
inline uint32_t ram_offset(uint32_t a) { return a & 0x1FFFFFFFu & g_psx_ram_mask; }

inline bool in_span(uint32_t phys) {
    return g_dirty_ram.s_span_hi != 0 && phys >= g_dirty_ram.s_span_lo &&
           phys < g_dirty_ram.s_span_hi;
}

// The word at a RAM address could start a routine the interpreter can run.
bool first_word_runnable(uint32_t address) {
    const uint32_t w = interp::ram_word(address);
    return w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && dirty_ram_word_looks_decodable(w);
}

DirtyRamPcEntry* pc_table_record(CPUState* ctx, uint32_t pc) {
    const uint32_t phys = phys_of(pc);
    const uint32_t ram = ram_offset(pc);
    g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap[ram >> 7] |= 1u << ((pc >> 2) & 31u);
    g_dirty_ram_coverage.g_dirty_ram_dispatch_page_bitmap[ram >> 17] |= 1u << ((ram >> 12) & 31u);
    int seg = -1;
    if (pc < 0x20000000u)
        seg = 0;
    else if (pc >= 0x80000000u && pc < 0xA0000000u)
        seg = 1;
    else if (pc >= 0xA0000000u && pc < 0xC0000000u)
        seg = 2;
    if (seg >= 0)
        g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap[seg][ram >> 7] |= 1u
                                                                               << ((pc >> 2) & 31u);

    const uint32_t key = phys != 0 ? phys : 0x20000000u;  // 0 marks a free slot
    uint32_t slot = (phys * 0x9E3779B1u) & (DIRTY_RAM_PC_TABLE_SIZE - 1);
    for (int probe = 0; probe < 128; ++probe) {
        DirtyRamPcEntry& e = g_dirty_ram_pc_table[slot];
        if (e.address == key || e.address == 0) {
            e.address = key;
            e.dispatches++;
            if (pc != g_dirty_ram.g_dirty_interp_chain_target) {
                e.fresh_entries++;
                e.last_ra = ctx->gpr[31];
            }
            return &e;
        }
        slot = (slot + 1) & (DIRTY_RAM_PC_TABLE_SIZE - 1);
    }
    return nullptr;
}

// Ends a run: counts it and makes the held load visible.
void end_run(CPUState* ctx, DirtyRamPcEntry* entry, uint64_t n) {
    g_dirty_ram.g_dirty_ram_blocks_run++;
    if (entry != nullptr) entry->instructions += n;
    interp_ld_flush(ctx);
    g_dirty_ram.g_dirty_interp_chain_target = ctx->pc;
}

// Keeps the registers a run starts with as the one-record block log.
void log_block(const CPUState* ctx, uint32_t entry) {
    const uint64_t seq = g_dirty_ram.g_dirty_ram_block_log_seq;
    g_dirty_ram.g_dirty_ram_block_log = DirtyRamBlockLog{seq,
                                                         entry,
                                                         ctx->gpr[31],
                                                         ctx->gpr[4],
                                                         ctx->gpr[5],
                                                         ctx->gpr[6],
                                                         ctx->gpr[7],
                                                         ctx->gpr[8],
                                                         ctx->gpr[9],
                                                         ctx->gpr[29],
                                                         uint32_t(s_frame_count)};
    g_dirty_ram.g_dirty_ram_block_log_seq = seq + 1;
}

void record_abandoned(CPUState* ctx, uint32_t entry, uint32_t ra, uint32_t sp, uint64_t n,
                      uint32_t pc, uint32_t word, const char* reason) {
    g_dirty_ram.g_dirty_ram_last_unsupported_entry = entry;
    g_dirty_ram.g_dirty_ram_last_unsupported_entry_ra = ra;
    g_dirty_ram.g_dirty_ram_last_unsupported_entry_sp = sp;
    g_dirty_ram.g_dirty_ram_last_unsupported_insns = uint32_t(n);
    g_dirty_ram.g_dirty_ram_last_unsupported_pc = pc;
    g_dirty_ram.g_dirty_ram_last_unsupported_insn = word;
    g_dirty_ram.g_dirty_ram_last_unsupported_reason = reason;
}

// psx_interrupts_checked_at_current_cycle in line: the pc rules out most
// transfers without the call that reads the clock.
inline bool checked_at_current_cycle(uint32_t pc) {
    return ((g_psx_last_check_pc ^ pc) & 0x1FFFFFFFu) == 0 &&
           psx_interrupts_checked_at_current_cycle(pc);
}

// The interrupt check after a taken transfer (site 1). Outside render
// passes (where the check does nothing) its first act, the batch flush, is
// made here; when the check would then only count a quiet exit (the
// block-exit gate says so), it is counted here instead of called.
// quiet: left true only when nothing ran but the count of a quiet exit (no
// cycles to flush, so no device service).
inline int transfer_check(CPUState* ctx, uint32_t d, bool& quiet) {
    if (!g_psx_render_pass_active) {
        quiet = (g_psx_cyc_batch | uintptr_t(g_psx_cyc_local_acc)) == 0;
        psx_cyc_batch_flush();
        // The loose test first: it passes only where the exact one does.
        if (g_ls_suppress_record <= 0 &&
            (psx_exit_gate_pass_loose(ctx) || psx_exit_gate_pass(ctx))) {
            g_dirty_ram.s_last_dirty_irq_pump_insns = g_dirty_ram.g_dirty_ram_insns_run;
            ctx->pc = d;
            return 0;
        }
    }
    quiet = false;
    return dirty_ram_pump_boundary(ctx, d, 1);
}

// What a run keeps for its transfers: its bounds and the page verdicts it
// already has.
struct Run {
    uint64_t base;      // the instruction count at entry
    uint64_t guard_at;  // base + the instruction guard
    uint64_t next_poll;
    uint32_t stop;
    uint32_t page;  // page known to be fit for interpreting
    // The page last found dirty by a transfer, while no page changed its
    // verdict since (the code generation moves with every such change).
    uint32_t dirty_page, dirty_gen;
    bool kernel_loop;
    bool confined;  // started inside a confined span: ends where control leaves it
    bool native_possible;
    // Set by a transfer that went on while nothing ran that could change a
    // setting or the timing state: no interrupt check, device service,
    // return-from-exception escape or debug poll.
    bool quiet;
};

// A taken transfer, its delay slot run, with ctx->pc its continuation d (0:
// none) and n the run's instructions so far: every test a transfer makes,
// in this one place. True when the run goes on at d (ctx->pc is d); false
// when it ends there.
template <bool kModHooks>
INTERP_ALWAYS_INLINE inline bool transfer_goes_on(CPUState* ctx, Run& run, uint64_t n,
                                                  uint32_t& d) {
    run.quiet = true;
    if (g_psx_call_bail) return false;
    if (g_rfe_escape_pending) {
        run.quiet = false;
        psx_rfe_escape_check(ctx);
    }
    d = ctx->pc;
    if (d == 0) return false;
    if (!checked_at_current_cycle(d) && transfer_check(ctx, d, run.quiet)) return false;
    ctx->pc = d;
    const uint32_t offset = ram_offset(d);
    bool go_on;
    if (d >> 12 == run.dirty_page && g_dirty_ram_code_gen == run.dirty_gen && !run.confined) {
        // The page a transfer went on to last: in RAM, above the kernel
        // area, dirty, and the run no kernel loop.
        go_on = !(run.stop != 0 && d == run.stop);
    } else {
        go_on = !run.kernel_loop && !(run.stop != 0 && d == run.stop) && interp_pc_in_ram(d) &&
                !(run.confined && !in_span(phys_of(d))) && offset >= 0x10000u &&
                dirty_ram_is_dirty(d);
    }
    if (go_on) {
        if (offset < g_dirty_ram.g_overlay_region_floor) {
            if (g_dirty_ram.s_ld_pend_armed | g_dirty_ram.s_ld_pend_age) interp_ld_flush(ctx);
            const auto overlay = g_dispatch_overlay_hooks.dispatch;
            if (overlay != dispatch_overlay_runs_nothing && overlay(ctx, d)) go_on = false;
        }
        if (go_on && run.native_possible && interp_enter_compiled(ctx, d)) go_on = false;
    }
    if (!go_on) return false;
    run.page = d >> 12;
    run.dirty_page = run.page;
    run.dirty_gen = g_dirty_ram_code_gen;
    if (n >= run.next_poll) {
        run.quiet = false;
        debug_server_poll();
        run.next_poll = n + kPumpGap;
    }
    return true;
}

// Where a straight line stopped: the last instruction run, its result and
// its continuation, and the count of instructions run before it. A taken
// transfer the line made itself leaves `made` set and n the run's count:
// kEnded, the run ends; kGoOn, it goes on at pc (the guard not tested).
enum : uint8_t { kNotMade = 0, kEnded = 1, kGoOn = 2 };
struct Straight {
    int result;
    uint32_t pc, next;
    uint64_t before;
    uint8_t made;
    uint64_t n;
};

// Whether a block may run on the line: its sequential steps stay short of
// `end` (the last may reach it), the instruction guard is out of reach and
// no device falls due during it.
INTERP_ALWAYS_INLINE inline bool block_fits(const interp::Block& b, uint32_t end,
                                            uint64_t guard_at) {
    return b.last_step < end && g_dirty_ram.g_dirty_ram_insns_run + b.count + 1 < guard_at &&
           interp::block_room(b.total);
}

// Decoded blocks, where nothing asks for a hand-off at every word.
template <bool kModHooks>
INTERP_ALWAYS_INLINE inline bool blocks_on(bool allow_reentry) {
    return !kModHooks && !allow_reentry && interp::g_interp_blocks && interp::block_switches_off();
}

// Whether a chain may take the transfers of a run: none of them can end in
// the overlay loader, a landed held load or a span's edge. Read once per
// chain, as nothing a block runs changes them.
INTERP_ALWAYS_INLINE inline bool chain_fits_run(const Run& run) {
    return interp::g_interp_chain && !run.confined && !run.kernel_loop &&
           (g_dirty_ram.s_ld_pend_armed | g_dirty_ram.s_ld_pend_age) == 0 &&
           g_dispatch_overlay_hooks.dispatch == dispatch_overlay_runs_nothing;
}

// Whether nothing asks a transfer for more than the count of a quiet exit:
// no bail, escape, render pass, batched or local cycles, other charging
// regime, held recording, and nothing in the block-exit gate's word.
INTERP_ALWAYS_INLINE inline bool chain_switches_off() {
    return (g_psx_call_bail | g_rfe_escape_pending | g_psx_exit_attention |
            g_psx_render_pass_active | g_psx_cyc_regime | g_psx_cyc_batch) == 0 &&
           g_ls_suppress_record <= 0;
}

// What a chain keeps for its transfers: its page's bounds and the run's.
struct ChainBounds {
    uint32_t on_page;  // an aligned address on the page, its offset cleared
    // The run's stop where it lies on the page, else one that no test
    // passes: 1 is no aligned address, and no address lies below 0.
    uint32_t stop_at;
    uint32_t cut_at;
    uint32_t gen;
    bool native_possible;
    // The instruction count at which the run loop would poll or yield: a
    // block goes on the chain only while the transfer to it and all of it
    // stay short of it (the guard's own count lies no nearer).
    uint64_t count_limit;
};

// The bounds the proofs of the current chain epoch were made under (1: no
// page's address, so that the first chain starts an epoch).
ChainBounds s_proof_bounds{1u, 1u, 0u, 0u, false, 0u};

// The block a chain goes on to by the transfer `cur` left, as the run loop
// would when nothing asks for more than a quiet exit, or null where the
// chain ends. quiet: nothing run since the switches were last tested could
// have changed them.
// kNative: cb.native_possible where the caller was made for it (-1: read
// from cb).
template <int kNative = -1>
INTERP_ALWAYS_INLINE inline interp::Block* chain_next(CPUState* ctx, interp::Block* b,
                                                      const interp::Line& ln, const ChainBounds& cb,
                                                      const interp::BlockOutcome& cur, bool quiet) {
    const bool native = kNative < 0 ? cb.native_possible : kNative != 0;
    if (!quiet &&
        (g_dirty_ram.g_unsupported_seen || !chain_switches_off() || g_dirty_ram_code_gen != cb.gen))
        return nullptr;
    const uint32_t d = ctx->pc;
    const uint32_t way = b->next_pc[0] == d ? 0u : b->next_pc[1] == d ? 1u : 2u;
    if (way < 2u && b->next_proven[way] == interp::g_chain_epoch) {
        // The tests below that hang on the chain and the blocks alone held
        // when the proof was made.
        if (((g_psx_last_check_pc ^ d) & 0x1FFFFFFFu) == 0 || psx_quiet_exit_due()) return nullptr;
        if (native && psx_game_text_native_ok(d)) return nullptr;
        interp::Block* next = b->next[way];
        if (cur.before + 2 + next->count + 1 >= cb.count_limit) return nullptr;
        return next;
    }
    if ((d & 0xFFFFF003u) != cb.on_page || d == cb.stop_at) return nullptr;
    if (((g_psx_last_check_pc ^ d) & 0x1FFFFFFFu) == 0 || psx_quiet_exit_due()) return nullptr;
    // Native code there: the run loop hands over (asking again finds the
    // verdict this question kept).
    if (native && psx_game_text_native_ok(d)) return nullptr;
    interp::Block* next = interp::find_block_after(b, d, ln.words);
    // A block never leaves its page: only a stop on it can cut it short.
    // The transfer's count: the block left the count past its delay slot in
    // place, one more than the count before its transfer.
    if (next == nullptr || next->count == 0 || (cb.cut_at > d && next->last_step >= cb.cut_at) ||
        cur.before + 2 + next->count + 1 >= cb.count_limit)
        return nullptr;
    // find_block_after left d among b's ways.
    b->next_proven[b->next_pc[0] == d ? 0 : 1] = interp::g_chain_epoch;
    return next;
}

// The transfer: its count (the block puts it in place) and the quiet exit
// the check would count.
INTERP_ALWAYS_INLINE inline uint64_t chain_transfer(const interp::BlockOutcome& cur) {
    const uint64_t count = cur.before + 2;
    psx_quiet_exits_add_clear();
    g_dirty_ram.s_last_dirty_irq_pump_insns = count;
    return count;
}

// The block a carried step ran (null: the chain ends there) and its outcome.
struct CarriedStep {
    interp::Block* block;
    interp::BlockOutcome out;
};

// What the line's entry and the chain's start tested, for a step after
// something other than a block may have run (a delay slot on the exact
// road, a call out): blocks on with no switch asking for more, the cache's
// model as the chain was made for, no held load, no overlay loader to ask.
template <bool kTags>
INTERP_ALWAYS_INLINE inline bool chain_entry_holds() {
    return interp::g_interp_blocks && interp::g_interp_chain && interp::block_switches_off() &&
           (g_psx_icache_active > 0) == kTags &&
           (g_dirty_ram.s_ld_pend_armed | g_dirty_ram.s_ld_pend_age) == 0 &&
           g_dispatch_overlay_hooks.dispatch == dispatch_overlay_runs_nothing;
}

// The chain's step after a block that left a state other than the usual
// one: the next block takes it when it is the usual one but for credit
// carried in the current slot. The block may not have run whole, so
// everything the line's entry and the chain tested is tested again. Apart,
// with the outcome passed by value, so that the usual step keeps its
// registers; the line and the bounds are the caller's copies in its frame.
template <bool kTags, bool kCover>
__attribute__((noinline)) CarriedStep chain_carried(CPUState* ctx, interp::Block* b,
                                                    const interp::Line& ln, const ChainBounds& cb,
                                                    [[maybe_unused]] bool quiet,
                                                    const interp::BlockOutcome cur) {
    // Left by a transfer that goes on at ctx->pc.
    if (cur.result != 1 || !chain_entry_holds<kTags>()) return {nullptr, cur};
    const int32_t carry = interp::block_state_carried(ctx);
    if (carry < 0 || g_psx_cyc_regime != 0) return {nullptr, cur};
    // The last block's quiet end is not trusted: it may not have run whole.
    interp::Block* next = chain_next(ctx, b, ln, cb, cur, false);
    if (next == nullptr) return {nullptr, cur};
    if (carry == 0) {
        // The usual state after all.
        if (!interp::block_room(next->total)) return {nullptr, cur};
        const uint64_t count = chain_transfer(cur);
        return {next, interp::run_block<kTags, kCover>(ctx, *next, ln, count)};
    }
    const interp::BlockCarry* c = interp::block_carry(*next, uint32_t(carry));
    if (c == nullptr || !interp::block_room(c->total)) return {nullptr, cur};
    const uint64_t count = chain_transfer(cur);
    // A quick block checked whole under the current key compares nothing.
    if (next->quick() && next->checked == interp::g_block_check_key)
        return {next, interp::run_quick<kTags, kCover, true>(ctx, *next, ln, count, c)};
    return {next, interp::run_block<kTags, kCover, true>(ctx, *next, ln, count, c)};
}

// Whether the block may run as a quick one: checked whole under the
// current key, so that it compares nothing.
INTERP_ALWAYS_INLINE inline bool quick_now(const interp::Block& b) {
    return b.quick() && b.checked == interp::g_block_check_key;
}

// run_block apart from the chain's loop, which keeps its registers for the
// quick blocks it runs in line.
template <bool kTags, bool kCover>
__attribute__((noinline)) interp::BlockOutcome run_block_apart(CPUState* ctx, interp::Block& b,
                                                               const interp::Line& ln,
                                                               uint64_t count) {
    return interp::run_block<kTags, kCover>(ctx, b, ln, count);
}

// Where a chain's run of blocks stopped: the last block run and its
// outcome, and whether the chain ends there.
struct ChainRun {
    interp::Block* block;
    interp::BlockOutcome out;
    bool ended;
};

// A quick block not checked under the current key, before it runs: when
// every word still holds in RAM and every fetch hits in the cache, it is
// checked now, so that it runs as a quick one. Before it runs nothing can
// change either: the comparing road's compare as each word runs finds the
// same. Anything else leaves it to that road.
template <bool kTags>
__attribute__((noinline)) void recheck_quick(interp::Block& b, const interp::Line& ln) {
    // A block stays on its page, and the cache's tag entries follow a
    // page's words (the cache spans one page): both rows are read in step.
    const uint8_t* words = ln.words + (b.entry & 0xFFCu);
    const uint32_t* tags = &g_psx_icache_tv[(b.entry >> 2) & (PSX_ICACHE_ENTRIES - 1)];
    static_assert(PSX_ICACHE_ENTRIES * 4 == 4096, "the cache spans one page");
    uint32_t pc = b.entry;
    for (uint32_t i = 0; i < b.count; i++, pc += 4) {
        uint32_t w;
        __builtin_memcpy(&w, words + 4 * i, 4);
        if (w != b.insns[i].word || (kTags && tags[i] != pc)) return;
    }
    b.checked = interp::g_block_check_key;
}

// Whether the block may run as a simple one: quick, no barrier, no
// multiply/divide, checked whole under the current key.
INTERP_ALWAYS_INLINE inline bool simple_now(const interp::Block& b, uint64_t key) {
    return b.simple && b.checked == key;
}

// Where a run of simple blocks stopped: as ChainRun, or (go_on) at `block`,
// not simple, its transfer made at `count`, for the chain's other steps.
struct SimpleSteps {
    ChainRun run;
    bool go_on;
    uint64_t count;
};

// The chain's steps over simple blocks (run_quick's simple road and the
// chain's transfers between them), from `b`, its transfer made at `count`.
// Nothing such a block runs reads the clock, the batch, the quiet-exit
// countdown or the instruction counts, and nothing else moves them while it
// runs (no device falls due: the room is tested), so the run keeps them in
// registers and puts them into the runtime wherever it leaves the road or
// hands over: the runtime then holds what the block-by-block steps leave.
template <bool kTags, bool kCover, bool kNative>
INTERP_ALWAYS_INLINE inline SimpleSteps chain_simple(CPUState* ctx, interp::Block* b,
                                                     const interp::Line& ln, const ChainBounds& cb,
                                                     uint64_t count, uint64_t key) {
    uint32_t* r = ctx->gpr;
    // The clock as the steps would leave it is held + acc, the batch 0 once
    // a charge was made; the service deadline stays.
    const uint64_t held = psx_cycle_count + g_psx_cyc_batch;
    const uint64_t deadline = psx_next_service_cycle;
    uint64_t acc = 0;
    uint32_t left = g_psx_exit_countdown;
    uint64_t runs = 0, insns = 0, pumped = 0;
    const auto flush = [&] {
        if (acc != 0) {
            psx_cycle_count = held + acc;
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
        }
        g_psx_exit_countdown = left;
        interp::g_interp_block_runs += runs;
        if (pumped != 0) g_dirty_ram.s_last_dirty_irq_pump_insns = pumped;
    };
    for (;;) {
        runs++;
        const uint32_t branch = b->branch;
        uint32_t i = 0;
        uint32_t pc, to;
        // Every word before the transfer is plain: one row.
        if (branch != 0) {
            i = uint32_t(b->insns[0].row(ctx, b->insns[0]) - b->insns);
            if (__builtin_expect(i != branch, 0)) goto hand_over;
        }
        {
            pc = b->entry + 4 * branch;
            const uint32_t a = r[b->xfer_rs], t = r[b->xfer_rt];
            uint32_t target = b->xfer_target;
            bool taken = true;
            const uint32_t link = b->xfer_link;
            if (b->xfer == interp::kXferNe)
                taken = a != t;
            else if (b->xfer == interp::kXferEq)
                taken = a == t;
            else
                switch (b->xfer) {
                    case interp::kXferReg:
                        target = a;
                        if (target & 3u) goto hand_over;  // the exact road raises the address error
                        break;
                    case interp::kXferJump:
                        break;
                    default:
                        taken = interp::sign_branch_taken(b->xfer, a, link, pc, r);
                        break;
                }
            to = taken ? target : pc + 8;
        }
        {
            const interp::BlockInsn& slot = b->insns[branch + 1];
            if (__builtin_expect(slot.kind != interp::kBlockNone && slot.run(ctx, slot) != 0, 0)) {
                flush();
                return {{b, interp::quick_slot_exact(ctx, *b, ln, count, pc, to), false}, false, 0};
            }
        }
        {
            const interp::BlockSync& end = b->end;
            interp::block_note<kCover>(ln, *b, end.cover);
            acc += end.timing.charge;
            interp::apply_writes(ctx, end.timing);
            insns = count + branch + 1;
            ctx->pc = to;
            const interp::BlockOutcome out{interp::kRoadLeft, 1, pc, pc + 4, count + branch,
                                           b->ends_usual};
            if (!b->ends_usual) {
                flush();
                g_dirty_ram.g_dirty_ram_insns_run = insns;
                return {{b, out, false}, false, 0};
            }
            // chain_next for a quiet block, with the countdown held here.
            interp::Block* next = nullptr;
            const uint32_t d = to;
            const uint32_t way = b->next_pc[0] == d ? 0u : b->next_pc[1] == d ? 1u : 2u;
            const bool proven = way < 2u && b->next_proven[way] == interp::g_chain_epoch;
            if ((proven || ((d & 0xFFFFF003u) == cb.on_page && d != cb.stop_at)) &&
                ((g_psx_last_check_pc ^ d) & 0x1FFFFFFFu) != 0) {
                bool due = false;
                if (__builtin_expect(left <= 1, 0)) {
                    g_psx_exit_countdown = left;
                    due = psx_quiet_exit_due();
                    left = g_psx_exit_countdown;
                }
                if (!due && !(kNative && psx_game_text_native_ok(d))) {
                    if (proven) {
                        next = b->next[way];
                    } else {
                        next = interp::find_block_after(b, d, ln.words);
                        if (next != nullptr &&
                            (next->count == 0 || (cb.cut_at > d && next->last_step >= cb.cut_at)))
                            next = nullptr;
                        if (next != nullptr)
                            b->next_proven[b->next_pc[0] == d ? 0 : 1] = interp::g_chain_epoch;
                    }
                    if (next != nullptr && (out.before + 2 + next->count + 1 >= cb.count_limit ||
                                            held + acc + next->total >= deadline))
                        next = nullptr;
                }
            }
            if (next == nullptr) {
                flush();
                g_dirty_ram.g_dirty_ram_insns_run = insns;
                return {{b, out, true}, false, 0};
            }
            // chain_transfer.
            count = out.before + 2;
            left--;
            pumped = count;
            b = next;
            if (!simple_now(*b, key)) {
                flush();
                g_dirty_ram.g_dirty_ram_insns_run = insns;
                return {{b, out, false}, true, count};
            }
            continue;
        }
    hand_over:
        flush();
        interp::block_hand_over(ctx, *b, ln, i, 0);
        g_dirty_ram.g_dirty_ram_insns_run = count + i;
        const uint32_t at = b->entry + 4 * i;
        return {{b, {interp::kRoadExact, 0, at, at, count + i, false}, false}, false, 0};
    }
}

// The chain's usual steps: `block`, its transfer made at `count`, first,
// while each block leaves the usual state by a transfer the chain makes,
// and the carried steps (chain_carried) after a block that leaves a state
// other than the usual one. Quick blocks run in line, any other apart, so
// that the loop's few values stay in registers. Where a carried step finds
// no block, the chain ends there, as chain_blocks's own would end it.
template <bool kTags, bool kCover, bool kNative>
__attribute__((noinline)) ChainRun chain_run(CPUState* ctx, interp::Block* b,
                                             const interp::Line& line, const ChainBounds& bounds,
                                             uint64_t count) {
    // Copies in the frame: their fields are then one load away.
    const interp::Line ln = line;
    const ChainBounds cb = bounds;
    for (;;) {
        if (simple_now(*b, interp::g_block_check_key)) {
            const SimpleSteps s = chain_simple<kTags, kCover, kNative>(ctx, b, ln, cb, count,
                                                                       interp::g_block_check_key);
            if (!s.go_on) return s.run;
            b = s.run.block;
            count = s.count;
        }
        if (__builtin_expect(!quick_now(*b), 0) && b->quick()) recheck_quick<kTags>(*b, ln);
        interp::BlockOutcome out = quick_now(*b)
                                       ? interp::run_quick<kTags, kCover>(ctx, *b, ln, count)
                                       : run_block_apart<kTags, kCover>(ctx, *b, ln, count);
        if (out.road != interp::kRoadLeft) return {b, out, false};
        // A state other than the usual one: the carried steps, as
        // chain_blocks would make them, until one leaves the usual state.
        while (__builtin_expect(!out.usual, 0)) {
            const CarriedStep step = chain_carried<kTags, kCover>(ctx, b, ln, cb, false, out);
            if (step.block == nullptr) return {b, out, true};
            b = step.block;
            out = step.out;
            if (out.road != interp::kRoadLeft) return {b, out, true};
        }
        interp::Block* next = chain_next<kNative>(ctx, b, ln, cb, out, b->quiet_end);
        if (next == nullptr || !interp::block_room(next->total)) return {b, out, true};
        count = chain_transfer(out);
        b = next;
    }
}

// Runs `block` (entered as the straight line would: usual state, room, on
// `line`) and then, while each block leaves the usual state (or one but for
// credit carried in the current slot) by a plain taken or untaken transfer
// that goes on to a block of the same page which fits, makes that transfer
// as the run loop would when nothing asks for more than a quiet exit, and
// runs the next block. Returns the outcome of the last block run, its
// transfer (if any) not made, with `block` and `end` its block and its
// line's end: the straight line then goes on as if it had run that block
// itself.
template <bool kTags, bool kCover>
__attribute__((noinline)) interp::BlockOutcome chain_blocks(CPUState* ctx, interp::Block*& block,
                                                            const interp::Line& line, uint32_t& end,
                                                            Run& run) {
    interp::Block* b = block;
    // Whatever ran before the chain may have changed RAM or the tags.
    interp::g_block_check_key++;
    // Copies, so that the handlers' calls leave them in registers.
    const interp::Line ln = line;
    interp::BlockOutcome out =
        run_block_apart<kTags, kCover>(ctx, *b, ln, g_dirty_ram.g_dirty_ram_insns_run);
    // Only the page a transfer last went on to is known dirty without a look.
    const uint32_t page = b->entry >> 12;
    if (page != run.dirty_page || !chain_fits_run(run)) return out;
    interp::BlockOutcome cur = out;
    const uint32_t stop = run.stop;
    const bool stop_on_page = stop != 0 && (stop >> 12) == page;
    const ChainBounds cb{page << 12,
                         stop_on_page ? stop : 1u,
                         stop_on_page ? stop : 0u,
                         run.dirty_gen,
                         run.native_possible,
                         run.base + std::min<uint64_t>(run.next_poll, kInstructionGuard)};
    // A proof holds for the page, stop and cut it was made under: bounds of
    // their own start a new epoch.
    if (cb.on_page != s_proof_bounds.on_page || cb.stop_at != s_proof_bounds.stop_at ||
        cb.cut_at != s_proof_bounds.cut_at) {
        interp::g_chain_epoch++;
        s_proof_bounds = cb;
    }
    bool moved = false;
    // The last block run had no barrier and made no call: nothing it ran
    // can have changed the switches, the code generation or the
    // unsupported mark since they were last tested.
    bool quiet = false;
    for (;;) {
        if (cur.road != interp::kRoadLeft) break;
        if (__builtin_expect(!cur.usual, 0)) {
            const CarriedStep step = chain_carried<kTags, kCover>(ctx, b, ln, cb, quiet, cur);
            if (step.block == nullptr) break;
            b = step.block;
            cur = step.out;
        } else {
            interp::Block* next = chain_next(ctx, b, ln, cb, cur, quiet);
            if (next == nullptr || !interp::block_room(next->total)) break;
            const uint64_t count = chain_transfer(cur);
            const ChainRun steps = cb.native_possible
                                       ? chain_run<kTags, kCover, true>(ctx, next, ln, cb, count)
                                       : chain_run<kTags, kCover, false>(ctx, next, ln, cb, count);
            b = steps.block;
            cur = steps.out;
            if (steps.ended) {
                moved = true;
                break;
            }
        }
        moved = true;
        quiet = b->quiet_end;
    }
    out = cur;
    if (moved) {
        run.page = page;
        end = cb.cut_at > b->entry ? cb.cut_at : (page << 12) + 0x1000u;
        block = b;
    }
    return out;
}

// A straight line of a page already found fit for interpreting, outside the
// kernel area: the instructions run from the page's decoded records with only
// the work each instruction must do itself (held load, coverage, cache tag,
// cycle step). The run loop's tests on each sequential address do nothing
// here but at `end` (the page's end or the stop address) and at the
// instruction guard, so the line returns there, at any continuation other
// than the next word, and at an unsupported word: the run loop then treats
// that last instruction as its own. A taken transfer is tested here and the
// line goes on at its target when the run loop would enter a line there.
template <bool kModHooks>
INTERP_ALWAYS_INLINE inline Straight run_straight(CPUState* ctx, uint32_t pc, Run& run,
                                                  bool allow_reentry, interp::Line& line,
                                                  uint32_t& line_page) {
    const uint32_t stop = run.stop;
    const uint64_t guard_at = run.guard_at;
    uint32_t end;
    bool blocks, tags;
    Straight s;
    // The block the line last left by a transfer, while it goes on at the
    // transfer's continuation.
    interp::Block* from = nullptr;
    // The last block ran whole and left the usual entry state, and nothing
    // ran since that could change it or a setting.
    bool usual = false;
    // A page's line stays what it was: its RAM, its records and its
    // coverage row never move. The switches stay what they were while
    // nothing but blocks and quiet transfers ran.
    auto enter = [&](bool same_switches) {
        end = (pc | 0xFFFu) + 1;
        if (stop > pc && stop < end) end = stop;
        if ((pc >> 12) != line_page) {
            line = interp::line_of(pc);
            line_page = pc >> 12;
        }
        if (same_switches) return;
        blocks = blocks_on<kModHooks>(allow_reentry);
        tags = g_psx_icache_active > 0;
    };
    enter(false);
    for (;;) {
        if (blocks && (usual || (g_psx_cyc_regime == 0 && interp::block_state_usual(ctx)))) {
            interp::Block* b = interp::find_block_after(from, pc, line.words);
            from = nullptr;
            usual = false;
            if (b != nullptr && b->count != 0 && block_fits(*b, end, guard_at)) {
                // A chain stays on the line's page, whose coverage row is fixed.
                const bool cover = line.coverage != nullptr;
                const interp::BlockOutcome out =
                    tags ? (cover ? chain_blocks<true, true>(ctx, b, line, end, run)
                                  : chain_blocks<true, false>(ctx, b, line, end, run))
                         : (cover ? chain_blocks<false, true>(ctx, b, line, end, run)
                                  : chain_blocks<false, false>(ctx, b, line, end, run));
                if (out.road == interp::kRoadLeft) {
                    from = b;
                    usual = out.usual;
                    s = {out.result, out.pc, out.next, out.before, kNotMade, 0};
                    goto left;
                }
                pc = out.pc;
                // Where the exact road ends the line after the block's last word.
                if (pc == end) {
                    g_dirty_ram.g_dirty_ram_insns_run = out.before - 1;
                    return {0, pc - 4, pc, out.before - 1, kNotMade, 0};
                }
                if (out.road == interp::kRoadOn) {
                    usual = out.usual;
                    continue;
                }
            }
        }
        from = nullptr;
        usual = false;
        {
            const uint64_t before = g_dirty_ram.g_dirty_ram_insns_run;
            uint32_t next = pc + 4;
            const int result = interp::exec_with<kModHooks, false, true>(
                ctx, pc, interp::line_word(line, pc), &line, &next);
            if (result != 0 || g_dirty_ram.g_unsupported_seen || next != pc + 4 || next == end) {
                s = {result, pc, next, before, kNotMade, 0};
                goto left;
            }
            const uint64_t count = g_dirty_ram.g_dirty_ram_insns_run + 1;
            if (count >= guard_at || (allow_reentry && psx_game_text_native_ok_full(next)))
                return {result, pc, next, before, kNotMade, 0};
            g_dirty_ram.g_dirty_ram_insns_run = count;
            pc = next;
            continue;
        }
    left:
        if (s.result == 0 || g_dirty_ram.g_unsupported_seen || !interp::g_interp_chain) return s;
        {
            g_dirty_ram.g_dirty_ram_insns_run++;
            s.n = g_dirty_ram.g_dirty_ram_insns_run - run.base;
            uint32_t d;
            if (!transfer_goes_on<kModHooks>(ctx, run, s.n, d)) {
                s.made = kEnded;
                return s;
            }
            // Where the run loop would not enter a line at d, or would stop.
            if (s.n >= kInstructionGuard || run.confined || (d & 3u) != 0 ||
                (d & 0x1FFF0000u) == 0) {
                s.made = kGoOn;
                s.pc = d;
                return s;
            }
            pc = d;
            usual = usual && run.quiet;
            enter(usual);
        }
    }
}

// The interpreter loop. Returns 0 only when the very first instruction is
// not supported; otherwise 1 with ctx->pc holding the continuation. Made
// twice, so that a run without mod instruction hooks and precision geometry
// does not test for them at every instruction.
template <bool kModHooks>
int run_loop(CPUState* ctx, uint32_t entry, uint32_t stop, bool allow_reentry,
             DirtyRamPcEntry* rec) {
    const uint32_t entry_ra = ctx->gpr[31], entry_sp = ctx->gpr[29];
    uint32_t pc = entry;
    // Instructions of this run, delay slots included.
    const uint64_t base = g_dirty_ram.g_dirty_ram_insns_run;
    uint64_t n = 0;
    Run run;
    run.base = base;
    run.guard_at = base + kInstructionGuard;
    run.next_poll = kPumpGap;
    run.stop = stop;
    run.page = 0xFFFFFFFFu;
    run.dirty_page = 0xFFFFFFFFu;
    run.dirty_gen = 0;
    run.kernel_loop = ram_offset(entry) < 0x10000u;
    run.confined = in_span(phys_of(entry));
    // Forced interpretation refuses every native hand-off: not asked per
    // instruction or transfer.
    run.native_possible = !dirty_ram_interp_forced();
    if (!run.native_possible) allow_reentry = false;
    log_block(ctx, entry);
    interp::Line last_line{};
    uint32_t line_page = 0xFFFFFFFFu;

    for (;;) {
        uint32_t next = pc + 4;
        int result;
        uint32_t d;
        if ((pc >> 12) == run.page && !run.confined && (pc & 3u) == 0 && (pc & 0x1FFF0000u) != 0) {
            const Straight line =
                run_straight<kModHooks>(ctx, pc, run, allow_reentry, last_line, line_page);
            if (line.made == kEnded) {
                end_run(ctx, rec, line.n);
                return 1;
            }
            if (line.made == kGoOn) {
                n = line.n;
                d = line.pc;
                goto guard;
            }
            result = line.result;
            pc = line.pc;
            next = line.next;
            n = line.before - base;
        } else {
            result = interp::exec_one<kModHooks>(ctx, pc, interp::ram_word(pc), &next);
        }
        if (g_dirty_ram.g_unsupported_seen) {
            if (n == 0) return 0;
            record_abandoned(ctx, entry, entry_ra, entry_sp, n, g_dirty_ram.g_unsupported_pc,
                             g_dirty_ram.g_unsupported_insn, g_dirty_ram.g_unsupported_reason);
            g_dirty_ram.g_dirty_ram_unsupported_midblock++;
            ctx->pc = 0;
            end_run(ctx, rec, n);
            return 1;
        }
        g_dirty_ram.g_dirty_ram_insns_run++;
        n = g_dirty_ram.g_dirty_ram_insns_run - base;

        if (result == 0) {
            d = next;
            if (allow_reentry && psx_game_text_native_ok_full(d)) {
                ctx->pc = 0;
                if (interp_enter_compiled(ctx, d)) {
                    g_dirty_ram.g_dirty_ram_native_handoffs++;
                    end_run(ctx, rec, n);
                    return 1;
                }
            }
            if (stop != 0 && d == stop) {
                ctx->pc = stop;
                dirty_ram_pump_boundary(ctx, stop, 2);
                end_run(ctx, rec, n);
                return 1;
            }
            if ((d & 0x1FFF0000u) == 0 && !g_dirty_ram.s_ld_pend_armed &&
                psx_kernel_patch_range_ends_at(d) && psx_kernel_bless_dispatchable(phys_of(d))) {
                g_dirty_ram.g_dirty_ram_native_handoffs++;
                ctx->pc = d;
                end_run(ctx, rec, n);
                return 1;
            }
            if (run.confined && !in_span(phys_of(d))) {
                ctx->pc = d;
                end_run(ctx, rec, n);
                return 1;
            }
            if ((d >> 12) != run.page) {
                bool leave;
                if (!interp_pc_in_ram(d))
                    leave = true;
                else if (dirty_ram_is_dirty(d))
                    leave = false;
                else
                    leave = !psx_game_address_in_text(d) || psx_game_text_native_ok(d);
                if (leave) {
                    ctx->pc = d;
                    dirty_ram_pump_boundary(ctx, d, 3);
                    end_run(ctx, rec, n);
                    return 1;
                }
                run.page = d >> 12;
            }
        } else if (!transfer_goes_on<kModHooks>(ctx, run, n, d)) {
            end_run(ctx, rec, n);
            return 1;
        }

    guard:
        if (n >= kInstructionGuard) {
            // Yield to the dispatcher, which calls again with the continuation.
            record_abandoned(ctx, entry, entry_ra, entry_sp, n, d, interp::ram_word(d),
                             "instruction guard");
            g_dirty_ram.g_dirty_ram_guard_yields++;
            ctx->pc = d;
            if (g_dirty_ram.g_dirty_ram_insns_run - g_dirty_ram.s_last_dirty_irq_pump_insns >=
                kPumpGap) {
                interp_ld_flush(ctx);
                dirty_ram_pump_boundary(ctx, d, 4);
            }
            end_run(ctx, rec, n);
            return 1;
        }
        pc = d;
    }
}

// The pc-zero note, the pump when due and the flag and phase put back.
inline int finish_inline(CPUState* ctx, uint32_t pc, int saved_active, int saved_phase) {
    if (ctx->pc == 0) {
        g_dirty_ram.g_pczero_count++;
        if (!g_dirty_ram.g_pczero_latched) {
            g_dirty_ram.g_pczero_latched = 1;
            g_dirty_ram.g_pczero_addr = pc;
            g_dirty_ram.g_pczero_ra = ctx->gpr[31];
            g_dirty_ram.g_pczero_in_exc = psx_get_in_exception();
            g_dirty_ram.g_pczero_async_rfe = g_async_rfe_resume_pc;
            g_dirty_ram.g_pczero_dirty_safe = g_dirty_safe_resume_pc;
        }
    }
    const uint64_t gap =
        g_dirty_ram.g_dirty_ram_insns_run - g_dirty_ram.s_last_dirty_irq_pump_insns;
    if (gap >= kPumpGap) {
        if (gap > g_dirty_ram.g_dirty_pump_max_gap_insns)
            g_dirty_ram.g_dirty_pump_max_gap_insns = gap;
        g_dirty_ram.g_dirty_pump_count++;
        dirty_ram_pump_boundary(ctx, ctx->pc, 6);
    }
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

}  // namespace

extern "C" {

// Bookkeeping of every handled dispatch.
int dirty_ram_dispatch_finish(CPUState* ctx, uint32_t pc, int saved_active, int saved_phase) {
    return finish_inline(ctx, pc, saved_active, saved_phase);
}

int dirty_ram_parse_recursion_limit(const char* value) {
    if (value == nullptr || value[0] == '\0') return 256;
    const long v = std::strtol(value, nullptr, 10);
    if (v < DIRTY_RAM_RECURSION_FLOOR) return DIRTY_RAM_RECURSION_FLOOR;
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : int(v);
}

int dirty_ram_recursion_limit(void) {
    if (s_rec_limit == 0)
        s_rec_limit = dirty_ram_parse_recursion_limit(std::getenv("PSX_RECURSION_LIMIT"));
    return s_rec_limit;
}

void dirty_ram_recursion_guard_reset_for_tests(void) { s_rec_guard = 0; }

}  // extern "C"

namespace {

// The sentinel's dispatch: back to the trap or the pending resume.
[[gnu::noinline, gnu::cold]] int dispatch_sentinel(CPUState* ctx, uint32_t pc, int saved_active,
                                                   int saved_phase) {
    g_dirty_ram.g_sentinel_reach_dirty++;
    const bool in_exc = psx_get_in_exception() != 0;
    if (!in_exc) g_sentinel_reach_traps++;
    ctx->pc = 0;
    g_sentinel_reach_async = g_async_rfe_resume_pc;
    if (in_exc) {
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
        psx_exception_longjmp();
    }
    if (g_async_rfe_resume_pc != 0) {
        g_async_rfe_fire_count++;
        ctx->pc = g_async_rfe_resume_pc;
    }
    return finish_inline(ctx, pc, saved_active, saved_phase);
}

[[gnu::noinline]] int dispatch_rest(CPUState* ctx, uint32_t pc, uint32_t stop, int saved_active,
                                    int saved_phase);

// The dispatch; `token` says whether clean game text is run under the BIOS
// loop's token. Its head, up to clean game text run from its record, keeps
// few registers; everything else is the rest's.
int dispatch(CPUState* ctx, uint32_t pc, uint32_t stop, bool token) {
    if (!s_rec_guard && g_psx_dispatch_depth > dirty_ram_recursion_limit()) {
        s_rec_guard = 1;
        g_dirty_ram.g_psx_recursion_func = pc;
        psx_fatal_halt(
            "dispatch recursion guard tripped — runaway self-call (see dispatch_depth + "
            "dirty_block cycle for the recursing PC)");
    }
    const uint32_t site = pc & 0x1FFFFFFFu;
    if (site == PSX_SITE_A954_PHYS)
        dirty_ram_site_note(PSX_SITE_DISPATCH_A954, psx_get_cycle_count());
    if (site == PSX_SITE_46264_PHYS)
        dirty_ram_site_note(PSX_SITE_DISPATCH_46264, psx_get_cycle_count());
    const int saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;

    if (pc == kSentinel) return dispatch_sentinel(ctx, pc, saved_active, saved_phase);

    // Only RAM may be masked into the RAM buffer and run; any other address
    // goes back to the caller's unmatched-target path.
    if (!interp_pc_in_ram(pc)) {
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
        return 0;
    }
    if (!in_span(phys_of(pc))) {
        // The record is looked up once and handed on. The depth and phase
        // are set before the code check, which reads neither, so that with
        // function lockstep quiet the check and the run are one call.
        const uint64_t handed = token ? psx_direct_bios_loop_token(stop) : 0;
        g_dirty_ram.g_mixed_depth++;
        g_exec_phase = 3;
        int ran;
        if (ls_func_quiet()) {
            ran = psx_dispatch_game_native(ctx, pc, handed);
        } else if (const GameDispatchEntry* e = psx_game_native_entry(pc)) {
            ls_func_enter(pc, ctx);
            ran = psx_dispatch_game_entry(ctx, e, handed);
            ls_func_exit(pc, ctx, ran);
        } else {
            ran = -1;
        }
        g_exec_phase = 1;
        g_dirty_ram.g_mixed_depth--;
        if (ran > 0) return finish_inline(ctx, pc, saved_active, saved_phase);
    }
    return dispatch_rest(ctx, pc, stop, saved_active, saved_phase);
}

// The dispatch past its head: an address in a confined span, or one the
// head did not run from its record.
int dispatch_rest(CPUState* ctx, uint32_t pc, uint32_t stop, int saved_active, int saved_phase) {
    const uint32_t phys = phys_of(pc);
    const uint32_t off = ram_offset(pc);

    bool allow_reentry = false;
    DirtyRamPcEntry* rec = nullptr;
    if (in_span(phys)) {
        allow_reentry = true;
    } else {
        const bool in_text = psx_game_address_in_text(pc) != 0;
        allow_reentry = in_text;
        if (g_dirty_ram.g_insn_freeze_addr != 0 && phys == g_dirty_ram.g_insn_freeze_addr &&
            ++g_dirty_ram.g_insn_freeze_count >= g_dirty_ram.g_insn_freeze_nth)
            g_dirty_ram.g_insn_freeze_reached = 1;
        if (g_dispatch_overlay_hooks.dispatch(ctx, pc))
            return dirty_ram_dispatch_finish(ctx, pc, saved_active, saved_phase);
        const bool dirty = dirty_ram_is_dirty(pc) != 0;
        if (!dirty && !in_text) {
            const bool window =
                off < g_psx_ram_size && (off >= g_dirty_ram.g_overlay_region_floor ||
                                         (off >= 0x10000u && off < g_dirty_ram.g_text_image_lo));
            if (!window || !first_word_runnable(pc)) {
                g_dirty_interp_active = saved_active;
                g_exec_phase = saved_phase;
                return 0;
            }
            dirty_ram_mark_executable_range(phys, 4);
            allow_reentry = false;
        }
        if ((phys & 0x1FFF0000u) == 0 || off >= g_dirty_ram.g_overlay_region_floor || dirty)
            g_dirty_ram.g_dirty_window_dispatches++;
        g_dirty_ram.g_unsupported_seen = 0;
        if (g_psx_mod_function_entry_hooks != 0 && g_dispatch_mod_hooks.function_entry(ctx, pc))
            return dirty_ram_dispatch_finish(ctx, pc, saved_active, saved_phase);
        rec = pc_table_record(ctx, pc);

        g_dirty_ram.g_dirty_interp_chain_target = 0;
        if (entry_poll_on()) {
            const bool irq = (i_stat & i_mask) != 0 && !psx_get_in_exception() &&
                             (ctx->cop0[PSX_COP0_SR] & 0x401u) == 0x401u;
            if (irq || (++g_dirty_ram.s_interp_entry_poll & 63u) == 0) {
                ctx->pc = pc;
                psx_check_interrupts_at(ctx, pc);
                if (ctx->pc == 0) {
                    ctx->pc = pc;
                } else if (ctx->pc != pc) {
                    interp_ld_flush(ctx);
                    g_dirty_ram.g_dirty_interp_chain_target = ctx->pc;
                    return dirty_ram_dispatch_finish(ctx, pc, saved_active, saved_phase);
                }
            }
        }
    }
    g_dirty_ram.g_unsupported_seen = 0;
    const int ran = g_psx_mod_instruction_hooks != 0 || g_pgxp_active != 0
                        ? run_loop<true>(ctx, pc, stop, allow_reentry, rec)
                        : run_loop<false>(ctx, pc, stop, allow_reentry, rec);
    if (!ran) {
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
        return 0;
    }
    return dirty_ram_dispatch_finish(ctx, pc, saved_active, saved_phase);
}

}  // namespace

extern "C" {

int dirty_ram_dispatch(CPUState* ctx, uint32_t pc, uint32_t stop) {
    return dispatch(ctx, pc, stop, false);
}

int dirty_ram_dispatch_token(CPUState* ctx, uint32_t pc, uint32_t stop) {
    return dispatch(ctx, pc, stop, true);
}

int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, uint32_t site) {
    g_dirty_ram.s_last_dirty_irq_pump_insns = g_dirty_ram.g_dirty_ram_insns_run;
    if (!psx_interrupts_checked_at_current_cycle(pc)) {
        const uint32_t saved_site = g_cosim_dirty_pump_site;
        const uint32_t saved_resume = g_dirty_safe_resume_pc;
        g_cosim_dirty_pump_site = site;
        psx_safe_resume_pc_set(pc);
        ctx->pc = pc;
        psx_check_interrupts(ctx);
        g_cosim_dirty_pump_site = saved_site;
        psx_safe_resume_pc_set((site == 4 || site == 6 || site == 7) ? 0 : saved_resume);
        if (g_psx_call_bail) return 1;
        if (ctx->pc != 0 && ((ctx->pc ^ pc) & 0x1FFFFFFFu) != 0) return 1;
        if (ctx->pc == 0 && pc != 0) g_async_rfe_fire_count++;
    }
    ctx->pc = pc;
    return 0;
}

}  // extern "C"
