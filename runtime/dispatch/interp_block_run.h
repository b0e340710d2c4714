/* The block road of a straight line: a decoded block entered in the usual
 * timing state runs its instructions through their block handlers with no
 * per-instruction step, and puts its timing into the runtime once, at its
 * end; barriers (stores, multiply/divide) get theirs first. Anything the
 * block cannot do as the exact road would (a word rewritten, a cache miss,
 * a trap, a load off the RAM fast path, a device falling due) hands the
 * state reached so far over to the exact road at that instruction. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_INTERP_BLOCK_RUN_H
#define BRANTOVEX_RUNTIME_DISPATCH_INTERP_BLOCK_RUN_H

#include "diagnostics/debug_globals.h"
#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/quiet_store.h"
#include "runtime/core/timed_load.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch_mod_hooks.h"
#include "runtime/dispatch/interp_block.h"
#include "runtime/dispatch/interp_exec_inline.h"
#include "runtime/dispatch/interp_ws_hooks.h"

namespace interp {

// The sign-compare branches (BLEZ, BGTZ, BLTZ, BGEZ and the linking
// BLTZAL/BGEZAL, which link whether taken or not): whether taken.
inline __attribute__((always_inline)) bool sign_branch_taken(uint32_t xfer, uint32_t a,
                                                             uint32_t link, uint32_t pc,
                                                             uint32_t* r) {
    switch (xfer) {
        case kXferLez:
            return int32_t(a) <= 0;
        case kXferGtz:
            return int32_t(a) > 0;
        case kXferLtz:
            if (link != 0) r[31] = pc + 8;
            return int32_t(a) < 0;
        default:
            if (link != 0) r[31] = pc + 8;
            return int32_t(a) >= 0;
    }
}

enum : int {
    kRoadExact = 0,  // run pc on the exact road now
    kRoadOn = 1,     // the block fell through to pc
    kRoadLeft = 2,   // the last instruction run (pc) left the line: result, next
};

struct BlockOutcome {
    int road;
    int result;
    uint32_t pc, next;
    uint64_t before;  // instructions counted before pc
    bool usual;       // the block ran whole and left the usual entry state
};

// The timing state the block's timing starts from (the one the translator's
// static block copies start from).
INTERP_ALWAYS_INLINE inline bool block_state_usual(const CPUState* ctx) {
    // Slot 32's credit, the credit slot, the last load slot and the pending
    // load register in one word.
    uint32_t tail;
    __builtin_memcpy(&tail, ctx->load_credit + 32, 4);
    if ((tail >> 16) != (PSX_NO_REG | PSX_NO_REG << 8)) return false;
    const uint32_t slot = (tail >> 8) & 0xFFu;
    return slot < 32u && (tail & 0xFFu) == uint8_t(ctx->pending_load_wait) &&
           ctx->load_credit[slot] == 0 && ctx->load_credit[0] == 0;
}

// The usual state but for credit left in the current slot: slot | credit
// << 8 (slot 1-31), 0 for the usual state itself, -1 for neither.
INTERP_ALWAYS_INLINE inline int32_t block_state_carried(const CPUState* ctx) {
    uint32_t tail;
    __builtin_memcpy(&tail, ctx->load_credit + 32, 4);
    if ((tail >> 16) != (PSX_NO_REG | PSX_NO_REG << 8)) return -1;
    const uint32_t slot = (tail >> 8) & 0xFFu;
    if (slot >= 32u || (tail & 0xFFu) != uint8_t(ctx->pending_load_wait) ||
        ctx->load_credit[0] != 0)
        return -1;
    return int32_t(slot | uint32_t(ctx->load_credit[slot]) << 8);
}

// No switch gives an instruction more to do than its block handler: no
// hooks, no held load, loads timed, the cache model decided. They change
// only with settings, not within a straight line; the charging regime is
// tested at each block.
INTERP_ALWAYS_INLINE inline bool block_switches_off() {
    return (g_ws_sites_live | uint32_t(g_psx_draw_distance_clamp_live) |
            uint32_t(g_dirty_ram.s_ld_pend_armed) | uint32_t(g_psx_mod_instruction_hooks) |
            uint32_t(g_pgxp_active)) == 0 &&
           g_psx_load_delay > 0 && g_psx_icache_active >= 0;
}

// No device falls due while `cycles` more are charged, so charging them at
// once services nothing the step-by-step charges would have.
INTERP_ALWAYS_INLINE inline bool block_room(uint32_t cycles) {
    return psx_cycle_count + g_psx_cyc_batch + cycles < psx_next_service_cycle;
}

// A sync into the runtime. Its cycles go into the clock with the open batch,
// as the exit flush that follows a block would put them: block_room made
// sure no device falls due by then.
INTERP_ALWAYS_INLINE inline void block_commit(CPUState* ctx, const TimingSync& s) {
    if (s.charge != 0) {
        psx_cycle_count += uint64_t(g_psx_cyc_batch) + s.charge;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    apply_writes(ctx, s);
}

// Coverage of the words a sync closes (the exact road notes each word as it
// runs; no store comes between them). Usually all are noted already; a
// store to the page clears them, and the next blocks to run note theirs
// again. Only a line that keeps coverage notes: its page lies in the
// executed-page bitmap.
__attribute__((noinline)) inline void block_note_new(uint32_t* coverage, const Block& b,
                                                     const uint32_t bits[2]) {
    uint64_t have, want;
    __builtin_memcpy(&have, coverage + b.cover_row, 8);
    __builtin_memcpy(&want, bits, 8);
    have |= want;
    __builtin_memcpy(coverage + b.cover_row, &have, 8);
    // note_exec_page(b.entry), its places worked out when the block was made.
    *b.exec_word |= b.exec_bit;
    if (!(*b.exec_line & PSX_LINE_RUN)) code_watch_mark_exec_page((b.entry & 0x1FFFFFFFu) >> 12);
}
// kCover: the line is known to keep coverage (it does unless it lies past
// the RAM the coverage rows span).
template <bool kCover = false>
INTERP_ALWAYS_INLINE inline void block_note(const Line& line, const Block& b,
                                            const uint32_t bits[2]) {
    if (!kCover && line.coverage == nullptr) return;
    // Both row words in one test: they follow each other, as do the bits.
    uint64_t have, want;
    __builtin_memcpy(&have, line.coverage + b.cover_row, 8);
    __builtin_memcpy(&want, bits, 8);
    if (__builtin_expect((~have & want) != 0, 0)) block_note_new(line.coverage, b, bits);
}

// Leaves the block before its instruction `done`: the timing state reached
// and the coverage of the words run since the last barrier.
__attribute__((noinline, cold)) inline void block_hand_over(CPUState* ctx, Block& b,
                                                            const Line& line, uint32_t done,
                                                            uint32_t carry) {
    // A HI/LO read with credit in the slot left for the exact road because
    // it waits: made again at the next entry with such reads as barriers.
    if (done < b.count && b.insns[done].kind == kBlockMulDiv && b.insns[done].forget != 0 &&
        ctx->muldiv_ready > psx_cycle_count + g_psx_cyc_batch + b.insns[done].sync + 1) {
        b.reads_wait = true;
        b.stale = true;
        g_chain_epoch++;
    }
    uint32_t from = done;
    while (from > 0 && b.insns[from - 1].kind != kBlockBarrier) from--;
    uint32_t bits[2];
    block_cover_bits(b, from, done, bits);
    block_note(line, b, bits);
    block_commit(ctx, block_sync_before(b, done, carry));
}

// Whether a store of `width` bytes at RAM offset `offset` lands on the words
// of a block on its page.
INTERP_ALWAYS_INLINE inline bool block_words_hit(uint32_t offset, uint32_t width) {
    const BlockWords& words = g_block_words.page[(offset >> 12) & (kDecodedPages - 1)];
    const uint32_t at = offset & 0xFFFu;
    return at < words.hi && at + width > words.lo;
}

// Whether a store of `width` bytes to `address` may change the words of a
// block on the RAM page of `pc` or the cache's tags: anything but a store
// to RAM off that page's block words, with the cache not isolated.
INTERP_ALWAYS_INLINE inline bool store_reaches(const CPUState* ctx, uint32_t address,
                                               uint32_t width, uint32_t pc) {
    if (address >= 0xC0000000u || (address & 0x1F800000u) != 0 ||
        (ctx->cop0[PSX_COP0_SR] & 0x10000u) != 0)
        return true;
    const uint32_t offset = address & 0x1FFFFFFFu & g_psx_ram_mask;
    if (((offset ^ (pc & 0x1FFFFFFFu & g_psx_ram_mask)) >> 12) != 0) return false;
    return block_words_hit(offset, width);
}

// A barrier's own effect, its timing already in the runtime. A byte, half
// or word store to an address it may take goes to the bus here, as the
// exact road's store does with no widescreen site nor precision geometry
// live (as on blocks); anything else through its exact handler. The check
// key moves unless the barrier is known to leave the words of the blocks on
// the RAM page of `pc` and the tags alone.
INTERP_ALWAYS_INLINE inline int block_barrier(CPUState* ctx, const BlockInsn& in, uint32_t pc,
                                              uint32_t* next) {
    const uint32_t w = in.word;
    if (w >= 40u << 26) {
        const uint32_t* r = ctx->gpr;
        const uint32_t address = r[in.rs] + uint32_t(in.simm);
        const uint32_t value = r[in.rt];
        switch (op_of(w)) {
            case 40:
                if (store_reaches(ctx, address, 1, pc)) g_block_check_key++;
                g_debug_last_store_pc = pc;
                ctx->write8(address, value & 0xFFu);
                return 0;
            case 41:
                if (address & 1u) break;
                if (store_reaches(ctx, address, 2, pc)) g_block_check_key++;
                g_debug_last_store_pc = pc;
                ctx->write16(address, value & 0xFFFFu);
                return 0;
            case 43:
                if (address & 3u) break;
                if (store_reaches(ctx, address, 4, pc)) g_block_check_key++;
                g_debug_last_store_pc = pc;
                ctx->write32(address, value);
                return 0;
            default:
                break;
        }
    }
    g_block_check_key++;
    return in.exact(ctx, pc, w, next);
}

// A barrier after the words since the one before: their note, the timing
// put into the runtime, then the barrier's own effect (block_barrier). A
// word store the bus would make quietly is made here as the bus makes it.
// On a line of the block's own page, a page it ran code from, the store
// clears that page's execution records, so the note (bits in that page's
// row, the page's bit, its lines' marks, which the store's line shows are
// there) would be undone at once when those records are the ones noted
// into: the store is made with the page's bit set as the note would leave
// it (a row holds bits only while its page's bit is set, so a note that
// adds none finds it set), and the note is left out. Elsewhere on the
// block's page the note may mark the store's line, so the bus decides.
template <bool kCover>
INTERP_ALWAYS_INLINE inline int block_sync_barrier(CPUState* ctx, const Block& b, const Line& line,
                                                   const BlockInsn& in, const BlockSync& sync,
                                                   uint64_t insns, uint32_t pc, uint32_t* next) {
    block_commit(ctx, sync.timing);
    g_dirty_ram.g_dirty_ram_insns_run = insns;
    uint32_t offset, bits;
    if (op_of(in.word) == 43 && ctx->write32 == psx_write_word &&
        psx_store_quiet(ctx->gpr[in.rs] + uint32_t(in.simm), 4, pc, PSX_LINE_RUN, &offset, &bits)) {
        const uint32_t value = ctx->gpr[in.rt];
        if ((offset >> 12) != ((b.entry & 0x1FFFFFFFu & g_psx_ram_mask) >> 12)) {
            // Off the block's page: nothing the note marks, no block word
            // there (store_reaches, the address being RAM).
            block_note<kCover>(line, b, sync.cover);
            if (ctx->cop0[PSX_COP0_SR] & 0x10000u) g_block_check_key++;
            g_debug_last_store_pc = pc;
            psx_store_quiet_commit(offset, 4, value);
            if (__builtin_expect(bits & PSX_LINE_RUN, 0)) code_watch_clear_exec_page(offset >> 12);
            return 0;
        }
        if ((bits & PSX_LINE_RUN) && line.cleared_by_stores && b.exec_word != nullptr) {
            // store_reaches, the address being RAM on pc's page.
            if ((ctx->cop0[PSX_COP0_SR] & 0x10000u) != 0 || block_words_hit(offset, 4))
                g_block_check_key++;
            g_debug_last_store_pc = pc;
            *b.exec_word |= b.exec_bit;
            psx_store_quiet_commit(offset, 4, value);
            code_watch_clear_exec_page(offset >> 12);
            return 0;
        }
    }
    block_note<kCover>(line, b, sync.cover);
    return block_barrier(ctx, in, pc, next);
}

// A store or the like in the delay slot of the block's transfer at pc, the
// transfer counted at `count`: its sync (which notes the words up to it),
// its own effect, then the end's timing (whose note is left empty). False
// when it raised an exception, which keeps its vector: the block then
// leaves the line at the slot.
template <bool kCover>
INTERP_ALWAYS_INLINE inline bool block_slot_barrier(CPUState* ctx, const Block& b, const Line& line,
                                                    uint64_t count, uint32_t pc,
                                                    const TimingSync& end) {
    const BlockInsn& slot = b.insns[b.branch + 1];
    uint32_t next = pc + 8;
    const int result =
        block_sync_barrier<kCover>(ctx, b, line, slot, b.syncs[slot.sync], count, pc + 4, &next);
    ctx->gpr[0] = 0;
    g_dirty_ram.g_dirty_ram_insns_run = count + 1;
    if (result != 0) return false;
    block_commit(ctx, end);
    return true;
}

// A multiply/divide or HI/LO read in the block, as the exact road's own
// in-line clock work does it with the clock at `in.sync` cycles past what the
// runtime holds. A stall moves the clock on; the slot's credit it would take
// from is known to be 0 unless `in.forget`. True, having changed nothing,
// when the stall would bring a device due before the block's end (`total`
// bounds what the block still charges), or would take from the slot's
// credit: the exact road then runs it.
// kFn: the function field (16 MFHI, 18 MFLO, 24-27 the operations).
template <uint32_t kFn>
INTERP_ALWAYS_INLINE inline bool block_muldiv_of(CPUState* ctx, const BlockInsn& in, uint32_t at,
                                                 uint32_t total) {
    uint32_t* r = ctx->gpr;
    const uint64_t held = psx_cycle_count + g_psx_cyc_batch;
    const uint64_t now = held + at;
    if (kFn == 16 || kFn == 18) {
        const uint64_t ready = ctx->muldiv_ready;
        if (ready > now + 1) {
            const uint64_t left = ready - now;
            if (left > 0xFFFFFFFFu || in.forget != 0 ||
                held + left + total >= psx_next_service_cycle)
                return true;
            psx_cycle_count = held + left;
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
        } else if (ready == now + 1) {
            // A wait of one cycle is the read's own.
            ctx->muldiv_ready = now;
        }
        const uint32_t d = in.rd;
        if (d != 0) r[d] = kFn == 16 ? ctx->hi : ctx->lo;
        return false;
    }
    ctx->muldiv_ready = now + muldiv_results(ctx, kFn, r[in.rs], r[in.rt]);
    return false;
}
// kTags false: the model is off and every fetch hits. The tag is found
// from pc where it is compared, so that a checked block pays nothing for it.
template <bool kTags>
INTERP_ALWAYS_INLINE inline bool block_fetch_hits(uint32_t pc) {
    return !kTags || g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1)] == pc;
}

// run_block (below) from its instruction i at pc on, with `key` the check key at its entry
// and `look` whether its words and tags are compared.
template <bool kTags, bool kCover, bool kCarried = false>
INTERP_ALWAYS_INLINE inline BlockOutcome run_block_from(CPUState* ctx, Block& b, const Line& line,
                                                        uint64_t base, const BlockCarry* carry,
                                                        uint32_t i, uint32_t pc, const uint64_t key,
                                                        bool look) {
    // Read where they are used, so that the usual run keeps nothing for them.
    const auto end_sync = [&] { return kCarried ? &carry->end : &b.end; };
    const auto ends_usual = [&] { return kCarried ? carry->ends_usual : b.ends_usual; };
    const auto carried = [&] { return kCarried ? carry->state : 0u; };
    uint32_t* r = ctx->gpr;
    // A block is not made again while it runs.
    const uint32_t branch = b.branch;
    for (; i < branch; i++, pc += 4) {
        if (__builtin_expect(!look, 1) && block_in_row(b.insns[i])) {
            // Nothing to compare: the run of plain instructions and
            // multiply/divides as a row. It stops at one of them only where
            // it refused.
            const uint32_t j = uint32_t(b.insns[i].row(ctx, b.insns[i]) - b.insns);
            pc += 4 * (j - i);
            i = j;
            if (i == branch) goto ran;
            if (__builtin_expect(block_in_row(b.insns[i]), 0)) goto hand_over;
        }
        const BlockInsn& in = b.insns[i];
        if (look) {
            if (__builtin_expect(line_word(line, pc) != in.word, 0)) {
                b.stale = true;
                g_chain_epoch++;
                goto hand_over;
            }
            if (__builtin_expect(!block_fetch_hits<kTags>(pc), 0)) goto hand_over;
        }
        if (__builtin_expect(block_in_row(in), 1)) {
            if (__builtin_expect(in.run(ctx, in) != 0, 0)) goto hand_over;
            continue;
        }
        {
            uint32_t next = pc + 4;
            const int result =
                block_sync_barrier<kCover>(ctx, b, line, in, b.syncs[in.sync], base + i, pc, &next);
            r[0] = 0;
            if (result != 0) return {kRoadLeft, result, pc, next, base + i, false};
            if (__builtin_expect(g_psx_cyc_regime != 0 || !block_room(b.syncs[in.sync].rest), 0)) {
                i++;
                pc += 4;
                goto hand_over;
            }
            look = b.checked != g_block_check_key;
        }
    }
ran:
    if (b.branch == b.count) {
        block_note<kCover>(line, b, end_sync()->cover);
        block_commit(ctx, end_sync()->timing);
        g_dirty_ram.g_dirty_ram_insns_run = base + i;
        if (g_block_check_key == key) b.checked = key;
        return {kRoadOn, 0, pc, pc, base + i, ends_usual()};
    }
    {
        // The transfer: its decision and link, then its delay slot.
        const uint32_t w = b.insns[i].word;
        const uint32_t slot_pc = pc + 4;
        const BlockInsn& slot = b.insns[i + 1];
        if (look) {
            if (__builtin_expect(line_word(line, pc) != w || line_word(line, slot_pc) != slot.word,
                                 0)) {
                b.stale = true;
                g_chain_epoch++;
                goto hand_over;
            }
            if (__builtin_expect(!block_fetch_hits<kTags>(pc) || !block_fetch_hits<kTags>(slot_pc),
                                 0))
                goto hand_over;
        }
        const uint32_t a = r[b.xfer_rs], t = r[b.xfer_rt];
        uint32_t target = b.xfer_target;
        bool taken = true;
        int call = 0;  // 1 JAL, 2 JALR
        const uint32_t link = b.xfer_link;
        switch (b.xfer) {
            case kXferReg:
            case kXferRegCall:
                target = a;
                if (target & 3u) goto hand_over;  // the exact road raises the address error
                if (b.xfer == kXferRegCall) {
                    call = 2;
                    if (link != 0) r[link] = pc + 8;
                }
                break;
            case kXferJump:
                break;
            case kXferCall:
                r[31] = pc + 8;
                call = 1;
                break;
            case kXferEq:
                taken = a == t;
                break;
            case kXferNe:
                taken = a != t;
                break;
            default:
                taken = sign_branch_taken(b.xfer, a, link, pc, r);
                break;
        }
        bool slot_done = false;
        if (__builtin_expect(slot.kind != kBlockBarrier, 1)) {
            const bool ran = slot.kind == kBlockNone || slot.run(ctx, slot) == 0;
            if (__builtin_expect(ran, 1)) {
                block_note<kCover>(line, b, end_sync()->cover);
                block_commit(ctx, end_sync()->timing);
                slot_done = true;
            }
        } else {
            if (!block_slot_barrier<kCover>(ctx, b, line, base + i, pc, end_sync()->timing))
                return {kRoadLeft, 1, pc, slot_pc, base + i, false};
            slot_done = true;
        }
        const bool on_block = slot_done;
        if (!slot_done) {
            // The slot on the exact road, as a delay slot: it may change
            // anything.
            g_block_check_key++;
            block_hand_over(ctx, b, line, i + 1, carried());
            g_dirty_ram.g_dirty_ram_insns_run = base + i;
            uint32_t next;
            const int result = exec_with<true, false, false>(ctx, slot_pc, slot.word, &line, &next);
            if (result != 0) {
                g_dirty_ram.g_dirty_ram_insns_run = base + i + 1;
                return {kRoadLeft, 1, pc, slot_pc, base + i, false};
            }
        }
        g_dirty_ram.g_dirty_ram_insns_run = base + i + 1;
        if (g_block_check_key == key) b.checked = key;
        if (call != 0) {
            // A callee followed at once is entered as a jump would be.
            if (dirty_ram_call_follows_at_once(ctx, pc, target, link, call == 2))
                return {kRoadLeft, 1, pc, slot_pc, base + i, on_block && ends_usual()};
            uint32_t next = slot_pc;
            const int result = dirty_ram_call_out(ctx, pc, target, link, call == 2, &next);
            return {kRoadLeft, result, pc, next, base + i, false};
        }
        ctx->pc = taken ? target : pc + 8;
        return {kRoadLeft, 1, pc, slot_pc, base + i, on_block && ends_usual()};
    }
hand_over:
    block_hand_over(ctx, b, line, i, carried());
    g_dirty_ram.g_dirty_ram_insns_run = base + i;
    return {kRoadExact, 0, pc, pc, base + i, false};
}

// Runs a block entered in the usual state, or (kCarried) in the one `carry`
// was made for, with room for its cycles. base: the instruction count at
// entry. kCover: the line keeps coverage.
template <bool kTags, bool kCover, bool kCarried = false>
INTERP_ALWAYS_INLINE inline BlockOutcome run_block(CPUState* ctx, Block& b, const Line& line,
                                                   uint64_t base,
                                                   const BlockCarry* carry = nullptr) {
    g_interp_block_runs++;
    // Words and tags are compared as they run unless the whole block was
    // found in RAM and in the cache under the check key that still stands.
    const uint64_t key = g_block_check_key;
    return run_block_from<kTags, kCover, kCarried>(ctx, b, line, base, carry, 0, b.entry, key,
                                                   b.checked != key);
}

// A quick block's delay slot left to the exact road (its handler refused
// it), as run_block does it. pc: the transfer's address; to: where it goes,
// or for a call (1 JAL, 2 JALR, linking `link`) its target; carry: the
// credit the block was entered with (slot | credit << 8, 0: none).
__attribute__((noinline, cold)) inline BlockOutcome quick_slot_exact(
    CPUState* ctx, Block& b, const Line& line, uint64_t base, uint32_t pc, uint32_t to,
    int call = 0, uint32_t link = 0, uint32_t carry = 0) {
    const uint32_t i = b.branch;
    const uint32_t slot_pc = pc + 4;
    const uint64_t key = g_block_check_key;
    g_block_check_key++;
    block_hand_over(ctx, b, line, i + 1, carry);
    g_dirty_ram.g_dirty_ram_insns_run = base + i;
    uint32_t next;
    const int result =
        exec_with<true, false, false>(ctx, slot_pc, b.insns[i + 1].word, &line, &next);
    g_dirty_ram.g_dirty_ram_insns_run = base + i + 1;
    if (result != 0) return {kRoadLeft, 1, pc, slot_pc, base + i, false};
    if (g_block_check_key == key) b.checked = key;
    if (call != 0) {
        if (dirty_ram_call_follows_at_once(ctx, pc, to, link, call == 2))
            return {kRoadLeft, 1, pc, slot_pc, base + i, false};
        uint32_t next = slot_pc;
        const int called = dirty_ram_call_out(ctx, pc, to, link, call == 2, &next);
        return {kRoadLeft, called, pc, next, base + i, false};
    }
    ctx->pc = to;
    return {kRoadLeft, 1, pc, slot_pc, base + i, false};
}

// The rest of a quick block on the block road's comparing way, from its
// instruction i at pc, after a barrier moved the check key.
template <bool kTags, bool kCover>
__attribute__((noinline)) BlockOutcome run_block_rest(CPUState* ctx, Block& b, const Line& line,
                                                      uint64_t base, uint32_t i, uint32_t pc,
                                                      uint64_t key) {
    return run_block_from<kTags, kCover>(ctx, b, line, base, nullptr, i, pc, key, true);
}

// run_block for a quick block (Block::quick) checked whole under the
// current key, entered in the usual state (or, kCarried, in the one `carry`
// was made for) with room for its cycles: the same effects in the same
// order, with nothing to compare while no barrier moves the key.
template <bool kTags, bool kCover, bool kCarried = false>
INTERP_ALWAYS_INLINE inline BlockOutcome run_quick(CPUState* ctx, Block& b, const Line& line,
                                                   uint64_t base,
                                                   const BlockCarry* carry = nullptr) {
    // A carried entry is made only into a block with no barrier and no
    // multiply/divide, whose timing has but its end's sync.
    const auto end_sync = [&] { return kCarried ? &carry->end : &b.end; };
    const auto ends_usual = [&] { return kCarried ? carry->ends_usual : b.ends_usual; };
    const auto carried = [&] { return kCarried ? carry->state : 0u; };
    uint32_t* r = ctx->gpr;
    g_interp_block_runs++;
    const uint32_t branch = b.branch;
    uint32_t i = 0;
    if (__builtin_expect(b.simple, 1)) {
        // Every word before the transfer is plain: one row.
        if (branch != 0) {
            i = uint32_t(b.insns[0].row(ctx, b.insns[0]) - b.insns);
            if (__builtin_expect(i != branch, 0)) goto hand_over;
        }
    } else {
        for (; i < branch; i++) {
            if (block_in_row(b.insns[i])) {
                // The plain ones and multiply/divides up to the next other
                // record, as a row.
                i = uint32_t(b.insns[i].row(ctx, b.insns[i]) - b.insns);
                if (i == branch) break;
                if (__builtin_expect(block_in_row(b.insns[i]), 0)) goto hand_over;
            }
            const BlockInsn& in = b.insns[i];
            const uint32_t pc = b.entry + 4 * i;
            const BlockSync& sync = b.syncs[in.sync];
            uint32_t next = pc + 4;
            const int result =
                block_sync_barrier<kCover>(ctx, b, line, in, sync, base + i, pc, &next);
            r[0] = 0;
            if (result != 0) return {kRoadLeft, result, pc, next, base + i, false};
            if (__builtin_expect(g_psx_cyc_regime != 0 || !block_room(sync.rest), 0)) {
                i++;
                goto hand_over;
            }
            // The key the block was checked under.
            if (__builtin_expect(b.checked != g_block_check_key, 0))
                return run_block_rest<kTags, kCover>(ctx, b, line, base, i + 1, pc + 4, b.checked);
        }
    }
    {
        const uint32_t pc = b.entry + 4 * branch;
        const uint32_t a = r[b.xfer_rs], t = r[b.xfer_rt];
        uint32_t target = b.xfer_target;
        bool taken = true;
        int call = 0;  // 1 JAL, 2 JALR
        const uint32_t link = b.xfer_link;
        // The compare branches first: most blocks end in one.
        if (b.xfer == kXferNe)
            taken = a != t;
        else if (b.xfer == kXferEq)
            taken = a == t;
        else
            switch (b.xfer) {
                case kXferReg:
                    target = a;
                    if (target & 3u) goto hand_over;  // the exact road raises the address error
                    break;
                case kXferRegCall:
                    target = a;
                    if (target & 3u) goto hand_over;
                    call = 2;
                    if (link != 0) r[link] = pc + 8;
                    break;
                case kXferCall:
                    r[31] = pc + 8;
                    call = 1;
                    break;
                case kXferJump:
                    break;
                default:
                    taken = sign_branch_taken(b.xfer, a, link, pc, r);
                    break;
            }
        const uint32_t to = taken ? target : pc + 8;
        const BlockInsn& slot = b.insns[branch + 1];
        if (slot.kind == kBlockBarrier) {
            if (!block_slot_barrier<kCover>(ctx, b, line, base + branch, pc, end_sync()->timing))
                return {kRoadLeft, 1, pc, pc + 4, base + branch, false};
        } else {
            const bool ran = slot.kind == kBlockNone || slot.run(ctx, slot) == 0;
            if (__builtin_expect(!ran, 0))
                return quick_slot_exact(ctx, b, line, base, pc, to, call, link, carried());
            block_note<kCover>(line, b, end_sync()->cover);
            block_commit(ctx, end_sync()->timing);
            g_dirty_ram.g_dirty_ram_insns_run = base + branch + 1;
        }
        // The block stays checked under the key it ran under: a slot that
        // moved the key leaves it to be checked again.
        if (__builtin_expect(call != 0, 0)) {
            // A callee followed at once is entered as a jump would be.
            if (dirty_ram_call_follows_at_once(ctx, pc, to, link, call == 2))
                return {kRoadLeft, 1, pc, pc + 4, base + branch, ends_usual()};
            uint32_t next = pc + 4;
            const int result = dirty_ram_call_out(ctx, pc, to, link, call == 2, &next);
            return {kRoadLeft, result, pc, next, base + branch, false};
        }
        ctx->pc = to;
        return {kRoadLeft, 1, pc, pc + 4, base + branch, ends_usual()};
    }
hand_over:
    block_hand_over(ctx, b, line, i, carried());
    g_dirty_ram.g_dirty_ram_insns_run = base + i;
    const uint32_t at = b.entry + 4 * i;
    return {kRoadExact, 0, at, at, base + i, false};
}

}  // namespace interp

#endif
