// Making decoded blocks: the block handlers (an instruction's effect with no
// timing and no hooks, which the block road rules out at its entry), the
// walk that follows the block's timing while it decodes, and the table.
#include "runtime/dispatch/interp_block.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "diagnostics/debug_server_hooks.h"
#include "generated/psx_runtime.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/dma_transfer.h"
#include "runtime/core/timed_load.h"
#include "runtime/dispatch/interp_block_run.h"
#include "runtime/dispatch/interp_exec_inline.h"
#include "runtime/dispatch/interp_internal.h"

namespace interp {

bool g_interp_blocks = true;
bool g_interp_chain = true;
uint64_t g_interp_block_runs;
uint64_t g_block_check_key = 1;
uint64_t g_chain_epoch = 1;

namespace {

// Whether a timed load of RAM in the runtime charges more than the fast
// load's step and wait: a poll-proof charge after each one.
bool loads_charge_extra() {
    static const bool extra = [] {
        const char* v = std::getenv("PSX_POLL_PROOF");
        return v != nullptr && std::atoi(v) > 0;
    }();
    return extra;
}

// Whether a load must leave the block for the exact road: unaligned, off
// RAM's fast path, or (bytes) read through the bus rather than from RAM.
// LWL and LWR load the aligned word, as LW does.
template <uint32_t kOp>
__attribute__((always_inline)) inline bool load_off_block(uint32_t address) {
    constexpr uint32_t align = kOp == 35 ? 3u : (kOp == 33 || kOp == 37) ? 1u : 0u;
    if ((address & align) != 0 || psx_rt_load_needs_slow(address)) return true;
    if (kOp == 32 || kOp == 36)
        return address >= 0xC0000000u || (g_ls_replay_active | uint32_t(g_ram_read_watch_active) |
                                          uint32_t(g_dma_exec_depth > 0)) != 0;
    return false;
}

template <uint32_t kOp>
int block_primary(CPUState* ctx, const BlockInsn& in) {
    uint32_t* r = ctx->gpr;
    const uint32_t s = r[in.rs], t = in.rt;
    const uint32_t simm = uint32_t(in.simm), imm = simm & 0xFFFFu;
    switch (kOp) {
        case 8: {
            int32_t v;
            if (__builtin_add_overflow(int32_t(s), int32_t(simm), &v)) return 1;
            r[t] = uint32_t(v);
            return 0;
        }
        case 9:
            r[t] = s + simm;
            return 0;
        case 10:
            r[t] = int32_t(s) < int32_t(simm) ? 1u : 0u;
            return 0;
        case 11:
            r[t] = s < simm ? 1u : 0u;
            return 0;
        case 12:
            r[t] = s & imm;
            return 0;
        case 13:
            r[t] = s | imm;
            return 0;
        case 14:
            r[t] = s ^ imm;
            return 0;
        case 15:
            r[t] = imm << 16;
            return 0;
        case 16:
            // MFC0 and CFC0: a plain step, as on the exact road.
            r[t] = ctx->cop0[in.rd];
            return 0;
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:
        case 38: {
            // RAM by the fast path only; the timing is the block's.
            const uint32_t address = s + simm;
            if (load_off_block<kOp>(address)) return 1;
            const uint32_t offset = address & g_psx_ram_mask & 0x1FFFFFFFu;
            switch (kOp) {
                case 32:
                    r[t] = uint32_t(int32_t(int8_t(g_psx_ram[offset])));
                    break;
                case 36:
                    r[t] = g_psx_ram[offset];
                    break;
                case 33:
                    r[t] = uint32_t(int32_t(int16_t(psx_rt_ram_half(offset))));
                    break;
                case 37:
                    r[t] = psx_rt_ram_half(offset);
                    break;
                case 35:
                    r[t] = psx_rt_ram_word(offset);
                    break;
                case 34:
                    r[t] = psx_rt_merge_lwl(address, r[t], psx_rt_ram_word(offset & ~3u));
                    break;
                default:
                    r[t] = psx_rt_merge_lwr(address, r[t], psx_rt_ram_word(offset & ~3u));
                    break;
            }
            return 0;
        }
        default:
            return 1;
    }
}

template <uint32_t kFn>
int block_special(CPUState* ctx, const BlockInsn& in) {
    uint32_t* r = ctx->gpr;
    const uint32_t s = r[in.rs], t = r[in.rt], d = in.rd;
    switch (kFn) {
        case 0:
            r[d] = t << in.sa;
            return 0;
        case 2:
            r[d] = t >> in.sa;
            return 0;
        case 3:
            r[d] = uint32_t(int32_t(t) >> in.sa);
            return 0;
        case 4:
            r[d] = t << (s & 31u);
            return 0;
        case 6:
            r[d] = t >> (s & 31u);
            return 0;
        case 7:
            r[d] = uint32_t(int32_t(t) >> (s & 31u));
            return 0;
        case 17:
            ctx->hi = s;
            return 0;
        case 19:
            ctx->lo = s;
            return 0;
        case 32: {
            int32_t v;
            if (__builtin_add_overflow(int32_t(s), int32_t(t), &v)) return 1;
            r[d] = uint32_t(v);
            return 0;
        }
        case 33:
            r[d] = s + t;
            return 0;
        case 34: {
            int32_t v;
            if (__builtin_sub_overflow(int32_t(s), int32_t(t), &v)) return 1;
            r[d] = uint32_t(v);
            return 0;
        }
        case 35:
            r[d] = s - t;
            return 0;
        case 36:
            r[d] = s & t;
            return 0;
        case 37:
            r[d] = s | t;
            return 0;
        case 38:
            r[d] = s ^ t;
            return 0;
        case 39:
            r[d] = ~(s | t);
            return 0;
        case 42:
            r[d] = int32_t(s) < int32_t(t) ? 1u : 0u;
            return 0;
        case 43:
            r[d] = s < t ? 1u : 0u;
            return 0;
        default:
            return 1;
    }
}

// An instruction whose only result goes to r0: nothing to do, except that
// a load still checks that it may take the fast path.
int block_none(CPUState*, const BlockInsn&) { return 0; }
template <uint32_t kOp>
int block_load_none(CPUState* ctx, const BlockInsn& in) {
    return load_off_block<kOp>(ctx->gpr[in.rs] + uint32_t(in.simm));
}

constexpr bool load_op(uint32_t op) { return op >= 32 && op <= 38; }
constexpr bool plain_primary(uint32_t op) { return (op >= 8 && op <= 16) || load_op(op); }
constexpr bool plain_special(uint32_t fn) {
    return fn == 0 || fn == 2 || fn == 3 || fn == 4 || fn == 6 || fn == 7 || fn == 17 || fn == 19 ||
           (fn >= 32 && fn <= 39) || fn == 42 || fn == 43;
}

// The row from `in` on: its handler in line, then the next record's row by
// a jump (the tail call), so that a row costs its callers one call. kStep 2
// passes over the next record, one with no effect at all; kLast: the record
// there is the transfer, where the row ends.
template <BlockHandler kRun, int kStep = 1, bool kLast = false>
const BlockInsn* block_row(CPUState* ctx, const BlockInsn& in) {
    if (__builtin_expect(kRun(ctx, in) != 0, 0)) return &in;
    const BlockInsn& next = (&in)[kStep];
    if (kLast) return &next;
    return next.row(ctx, next);
}
// The transfer's: the row ends there.
const BlockInsn* block_row_end(CPUState*, const BlockInsn& in) { return &in; }

template <size_t... kI>
constexpr auto primary_table(std::index_sequence<kI...>) {
    return std::array<BlockHandler, sizeof...(kI)>{
        (plain_primary(kI) ? &block_primary<uint32_t(kI)> : nullptr)...};
}
template <size_t... kI>
constexpr auto special_table(std::index_sequence<kI...>) {
    return std::array<BlockHandler, sizeof...(kI)>{
        (plain_special(kI) ? &block_special<uint32_t(kI)> : nullptr)...};
}
template <int kStep, bool kLast, size_t... kI>
constexpr auto primary_rows(std::index_sequence<kI...>) {
    return std::array<BlockRow, sizeof...(kI)>{
        (plain_primary(kI) ? &block_row<&block_primary<uint32_t(kI)>, kStep, kLast> : nullptr)...};
}
template <int kStep, bool kLast, size_t... kI>
constexpr auto special_rows(std::index_sequence<kI...>) {
    return std::array<BlockRow, sizeof...(kI)>{
        (plain_special(kI) ? &block_row<&block_special<uint32_t(kI)>, kStep, kLast> : nullptr)...};
}
constexpr auto kPrimary = primary_table(std::make_index_sequence<64>());
constexpr auto kSpecial = special_table(std::make_index_sequence<64>());
// How a record's row goes on: the step less 1, and 2 where the record there
// is the transfer.
enum : int { kRowNext = 0, kRowPast = 1, kRowLast = 2, kRowPastLast = 3 };
// Indexed by how the row goes on, then by the opcode or function.
constexpr std::array<std::array<BlockRow, 64>, 4> kPrimaryRow = {
    primary_rows<1, false>(std::make_index_sequence<64>()),
    primary_rows<2, false>(std::make_index_sequence<64>()),
    primary_rows<1, true>(std::make_index_sequence<64>()),
    primary_rows<2, true>(std::make_index_sequence<64>())};
constexpr std::array<std::array<BlockRow, 64>, 4> kSpecialRow = {
    special_rows<1, false>(std::make_index_sequence<64>()),
    special_rows<2, false>(std::make_index_sequence<64>()),
    special_rows<1, true>(std::make_index_sequence<64>()),
    special_rows<2, true>(std::make_index_sequence<64>())};
template <BlockHandler kRun>
constexpr std::array<BlockRow, 4> kRowsOf = {&block_row<kRun, 1, false>, &block_row<kRun, 2, false>,
                                             &block_row<kRun, 1, true>, &block_row<kRun, 2, true>};

// A multiply/divide or HI/LO read (function kFn) in a row, as the block
// road runs it; it refuses where that road hands it to the exact one.
template <uint32_t kFn>
int block_run_muldiv(CPUState* ctx, const BlockInsn& in) {
    return block_muldiv_of<kFn>(ctx, in, in.sync, in.total) ? 1 : 0;
}
// Their handlers and rows by function, 16 to 27 (MFHI, MFLO, then the
// operations).
constexpr uint32_t muldiv_index(uint32_t fn) { return fn == 16 ? 0 : fn == 18 ? 1 : fn - 22; }
BlockHandler muldiv_run(uint32_t fn) {
    static constexpr BlockHandler kRun[6] = {&block_run_muldiv<16>, &block_run_muldiv<18>,
                                             &block_run_muldiv<24>, &block_run_muldiv<25>,
                                             &block_run_muldiv<26>, &block_run_muldiv<27>};
    return kRun[muldiv_index(fn)];
}
const std::array<BlockRow, 4>* muldiv_rows(uint32_t fn) {
    static constexpr const std::array<BlockRow, 4>* kRows[6] = {
        &kRowsOf<&block_run_muldiv<16>>, &kRowsOf<&block_run_muldiv<18>>,
        &kRowsOf<&block_run_muldiv<24>>, &kRowsOf<&block_run_muldiv<25>>,
        &kRowsOf<&block_run_muldiv<26>>, &kRowsOf<&block_run_muldiv<27>>};
    return kRows[muldiv_index(fn)];
}

// Barriers: instructions whose own handler needs the exact clock or may
// reach devices (stores, multiply/divide and their HI/LO reads).
bool barrier(uint32_t w) {
    const uint32_t op = op_of(w);
    if (op == 0) {
        const uint32_t fn = fn_of(w);
        return fn == 16 || fn == 18 || (fn >= 24 && fn <= 27);
    }
    return op == 40 || op == 41 || op == 42 || op == 43 || op == 46;
}
bool stall(uint32_t w) { return op_of(w) == 0 && (fn_of(w) == 16 || fn_of(w) == 18); }

// J, JAL, JR, JALR, the four compare branches and BLTZ, BGEZ and their
// linking forms.
bool transfer(uint32_t w) {
    const uint32_t op = op_of(w);
    if (op == 0) return fn_of(w) == 8 || fn_of(w) == 9;
    if (op == 1) return (rt_of(w) & 0x1Eu) == 0 || (rt_of(w) & 0x1Eu) == 16;
    return op >= 2 && op <= 7;
}

// The record of w with its fields, of the kind given, running nothing.
BlockInsn record_of(uint32_t w, uint8_t kind) {
    return BlockInsn{w,
                     kind,
                     0,
                     0,
                     0,
                     uint8_t(rs_of(w)),
                     uint8_t(rt_of(w)),
                     uint8_t(rd_of(w)),
                     uint8_t(sa_of(w)),
                     int32_t(simm_of(w)),
                     nullptr,
                     nullptr};
}

// Whether w's result goes to r0, which block handlers never write (a
// HI/LO move writes HI or LO).
bool writes_none(uint32_t w) {
    const uint32_t op = op_of(w);
    const bool hi_lo = op == 0 && (fn_of(w) == 17 || fn_of(w) == 19);
    return (op == 0 ? rd_of(w) : rt_of(w)) == 0 && !hi_lo;
}

// The row of a record describe took as plain (or as doing nothing); on:
// how it goes on (kRowNext and the rest).
BlockRow row_of(uint32_t w, int on) {
    const uint32_t op = op_of(w);
    if (writes_none(w)) {
        static constexpr const std::array<BlockRow, 4>* kLoadNoneRow[7] = {
            &kRowsOf<&block_load_none<32>>, &kRowsOf<&block_load_none<33>>,
            &kRowsOf<&block_load_none<34>>, &kRowsOf<&block_load_none<35>>,
            &kRowsOf<&block_load_none<36>>, &kRowsOf<&block_load_none<37>>,
            &kRowsOf<&block_load_none<38>>};
        return load_op(op) ? (*kLoadNoneRow[op - 32])[on] : kRowsOf<&block_none>[on];
    }
    return op == 0 ? kSpecialRow[on][fn_of(w)] : kPrimaryRow[on][op];
}

// Fills the block's record for w; false when a block cannot hold it.
bool describe(uint32_t w, BlockInsn& in) {
    in = record_of(w, kBlockPlain);
    const uint32_t op = op_of(w);
    if (barrier(w)) {
        in.kind = kBlockBarrier;
        in.forget = stall(w) ? 1 : 0;
        in.exact = handler_of(w);
        return true;
    }
    // Of the COP0 operations only the moves to a GPR.
    if (op == 16 && (rs_of(w) & ~2u) != 0) return false;
    in.run = op == 0 ? kSpecial[fn_of(w)] : kPrimary[op];
    in.load = load_op(op);
    if (in.run == nullptr) return false;
    // A byte load goes through the runtime's timed load, which matches the
    // fast load's timing only without the poll-proof charge.
    if ((op == 32 || op == 36) && loads_charge_extra()) return false;
    if (writes_none(w)) {
        const bool traps = op == 8 || (op == 0 && (fn_of(w) == 32 || fn_of(w) == 34));
        if (traps) return false;
        static constexpr BlockHandler kLoadNone[7] = {
            &block_load_none<32>, &block_load_none<33>, &block_load_none<34>, &block_load_none<35>,
            &block_load_none<36>, &block_load_none<37>, &block_load_none<38>};
        if (load_op(op)) {
            in.run = kLoadNone[op - 32];
        } else {
            in.kind = kBlockNone;
            in.run = &block_none;
        }
    }
    in.row = row_of(w, kRowNext);
    return true;
}

// One instruction's timing.
bool follow(BlockTiming& timing, const BlockInsn& in) {
    if (in.load) return timing.fast_load(rt_of(in.word), 1u << rs_of(in.word));
    return timing.step(step_mask(in.word));
}

// The syncs of the block being made.
BlockSync s_syncs[kBlockMax + 1];

// Takes the instruction into the block when its timing is known here.
bool take(Block& b, BlockTiming& timing, const BlockInsn& in) {
    BlockTiming probe = timing;
    if (!follow(probe, in)) return false;
    timing = probe;
    b.insns[b.count] = in;
    // A multiply/divide or HI/LO read needs only the clock, which the block
    // knows at its point. A HI/LO read's stall takes its wait off the slot's
    // credit: with credit there, the block runs the read only when it does
    // not wait, which leaves the credit as it is, unless a read of this
    // block was already found waiting. An offset past a byte keeps the
    // barrier.
    const uint32_t op = op_of(in.word), fn = fn_of(in.word);
    const bool muldiv = op == 0 && (fn == 16 || fn == 18 || (fn >= 24 && fn <= 27));
    const bool credit = in.forget && !timing.slot_credit_zero();
    if (muldiv && timing.charge() <= 0xFFu && !(credit && b.reads_wait)) {
        b.insns[b.count].kind = kBlockMulDiv;
        b.insns[b.count].sync = uint8_t(timing.charge());
        b.insns[b.count].forget = credit ? 1 : 0;
        b.count++;
        return true;
    }
    if (in.kind == kBlockBarrier) {
        b.insns[b.count].sync = uint8_t(b.sync_count);
        s_syncs[b.sync_count++].timing = timing.sync();
        if (in.forget) timing.forget_slot_credit();
    }
    b.count++;
    return true;
}

// The transfer at pc, decoded into the block.
void decode_transfer(Block& b, uint32_t w, uint32_t pc) {
    const uint32_t op = op_of(w);
    b.xfer_rs = uint8_t(rs_of(w));
    b.xfer_rt = uint8_t(rt_of(w));
    b.xfer_link = 0;
    b.xfer_target = pc + 4 + (simm_of(w) << 2);
    switch (op) {
        case 0:
            b.xfer = fn_of(w) == 9 ? kXferRegCall : kXferReg;
            if (fn_of(w) == 9) b.xfer_link = uint8_t(rd_of(w));
            break;
        case 1:
            b.xfer = (rt_of(w) & 1u) ? kXferGez : kXferLtz;
            if (rt_of(w) & 16u) b.xfer_link = 31;
            break;
        case 2:
        case 3:
            b.xfer = op == 3 ? kXferCall : kXferJump;
            b.xfer_target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
            if (op == 3) b.xfer_link = 31;
            break;
        case 4:
            b.xfer = kXferEq;
            break;
        case 5:
            b.xfer = kXferNe;
            break;
        case 6:
            b.xfer = kXferLez;
            break;
        default:
            b.xfer = kXferGtz;
            break;
    }
}

// A multiply/divide record runs by its own handler, in a row or alone.
void set_muldiv(const Block& b, BlockInsn& in) {
    in.total = b.total;
    in.run = muldiv_run(fn_of(in.word));
}

// How each record before the transfer goes on in its row: to the next
// one, past the next where that one does nothing, and ending where the
// record it goes on to is of another kind or is the transfer (the block's
// end when it has none), which the caller then runs.
void set_rows(Block& b) {
    if (b.branch < b.count && b.insns[b.branch + 1].kind == kBlockMulDiv)
        set_muldiv(b, b.insns[b.branch + 1]);
    const auto in_row = [&b](uint32_t k) { return k < b.branch && block_in_row(b.insns[k]); };
    for (uint32_t i = 0; i < b.branch; i++) {
        BlockInsn& in = b.insns[i];
        if (!in_row(i)) continue;
        const bool past = in_row(i + 1) && b.insns[i + 1].run == &block_none;
        const int on = (past ? kRowPast : kRowNext) + (in_row(i + (past ? 2 : 1)) ? 0 : kRowLast);
        if (in.kind == kBlockMulDiv) {
            set_muldiv(b, in);
            in.row = (*muldiv_rows(fn_of(in.word)))[on];
        } else {
            in.row = row_of(in.word, on);
        }
    }
}

uint32_t page_word(const uint8_t* words, uint32_t pc) {
    uint32_t w;
    std::memcpy(&w, words + (pc & 0xFFCu), 4);
    return w;
}

void build(Block& b, uint32_t pc, const uint8_t* words) {
    b.entry = pc;
    b.checked = 0;
    b.count = 0;
    b.sync_count = 0;
    b.stale = false;
    bool ends_in_transfer = false;
    BlockTiming timing;
    // Room is kept for a transfer and its slot.
    for (uint32_t p = pc; b.count + 2 <= kBlockMax; p += 4) {
        if (p != pc && (p & 0xFFFu) == 0) break;
        const uint32_t w = page_word(words, p);
        BlockInsn in;
        if (transfer(w)) {
            const uint32_t slot_pc = p + 4;
            BlockInsn slot;
            if ((slot_pc & 0xFFFu) == 0 || !describe(page_word(words, slot_pc), slot)) break;
            BlockInsn branch = record_of(w, kBlockTransfer);
            branch.row = &block_row_end;
            BlockTiming probe = timing;
            if (!follow(probe, branch) || !follow(probe, slot)) break;
            b.branch = b.count;
            decode_transfer(b, w, p);
            take(b, timing, branch);
            take(b, timing, slot);
            ends_in_transfer = true;
            break;
        }
        if (!describe(w, in) || !take(b, timing, in)) break;
        // In a row its empty handler costs less than leaving the row, and
        // the row before it passes over it (set_rows); a delay slot keeps
        // the kind and runs nothing.
        if (b.insns[b.count - 1].kind == kBlockNone) b.insns[b.count - 1].kind = kBlockPlain;
    }
    if (!ends_in_transfer) b.branch = b.count;
    b.ends_usual = timing.usual();
    s_syncs[b.sync_count++].timing = timing.sync();
    uint32_t rest = 0;
    for (uint32_t k = b.sync_count; k-- > 0;) {
        s_syncs[k].rest = rest;
        rest += s_syncs[k].timing.charge;
    }
    b.total = rest;
    b.quiet_end =
        b.sync_count == 1 && !(ends_in_transfer && (b.xfer == kXferCall || b.xfer == kXferRegCall));
    // Coverage per sync: the words since the previous barrier. The two row
    // words stay on the page, so that a note tests both at once; a block in
    // the page's last row word has its bits in the second.
    b.cover_row = (pc >> 7) & 31u;
    if (b.cover_row == 31u) b.cover_row = 30u;
    uint32_t from = 0, k = 0;
    for (uint32_t i = 0; i < b.count; i++) {
        if (b.insns[i].kind != kBlockBarrier) continue;
        block_cover_bits(b, from, i + 1, s_syncs[k++].cover);
        from = i + 1;
    }
    block_cover_bits(b, from, b.count, s_syncs[k].cover);
    b.last_step = pc + 4 * (b.branch == b.count ? (b.count == 0 ? 0 : b.count - 1) : b.branch);
    b.carry_fit = b.sync_count == 1;
    for (uint32_t i = 0; i < b.count; i++)
        if (b.insns[i].kind == kBlockMulDiv) b.carry_fit = false;
    // A barrier in the delay slot leaves the block more than one sync.
    b.simple = b.quick() && b.quiet_end && b.carry_fit;
    set_rows(b);
    b.carry[0].state = b.carry[1].state = 0;
    b.carry_next = 0;
    const uint32_t page = (pc & 0x1FFFFFFFu) >> 12;
    b.exec_word = page < PSX_DIRTY_PAGES
                      ? &g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[page >> 5]
                      : nullptr;
    b.exec_bit = 1u << (page & 31u);
    b.exec_line = &g_ram_store_lines[code_watch_exec_first_line(page)];
}

}  // namespace

Block** g_block_pages[kDecodedPages];
constinit BlockWordsTable g_block_words = [] {
    BlockWordsTable none{};
    for (BlockWords& w : none.page) w = {0x1000, 0};
    return none;
}();

void block_cover_bits(const Block& block, uint32_t from, uint32_t to, uint32_t bits[2]) {
    bits[0] = bits[1] = 0;
    for (uint32_t i = from; i < to; i++) {
        const uint32_t a = block.entry + 4 * i;
        bits[((a >> 7) & 31u) - block.cover_row] |= 1u << ((a >> 2) & 31u);
    }
}

Block* make_block(uint32_t pc, const uint8_t* words) {
    const uint32_t offset = pc & 0x1FFFFFFCu & g_psx_ram_mask;
    Block**& page = g_block_pages[(offset >> 12) & (kDecodedPages - 1)];
    if (page == nullptr) {
        page = static_cast<Block**>(std::calloc(kDecodedPageWords, sizeof(Block*)));
        if (page == nullptr) return nullptr;
    }
    Block*& b = page[(offset >> 2) & (kDecodedPageWords - 1)];
    if (b == nullptr) {
        b = static_cast<Block*>(std::malloc(sizeof(Block)));
        if (b == nullptr) return nullptr;
        b->syncs = nullptr;
        b->reads_wait = false;
    }
    b->next_pc[0] = b->next_pc[1] = 1;
    b->next[0] = b->next[1] = nullptr;
    b->next_proven[0] = b->next_proven[1] = 0;
    // A proof may lead to the block this one replaces.
    g_chain_epoch++;
    build(*b, pc, words);
    if (b->count != 0) {
        BlockWords& extent = g_block_words.page[(offset >> 12) & (kDecodedPages - 1)];
        const uint32_t lo = offset & 0xFFFu, hi = lo + 4 * b->count;
        if (lo < extent.lo) extent.lo = uint16_t(lo);
        if (hi > extent.hi) extent.hi = uint16_t(hi);
    }
    // The syncs take only the room they need; a block being made again
    // is not running (a call out of a block leaves it first).
    BlockSync* syncs =
        static_cast<BlockSync*>(std::realloc(b->syncs, b->sync_count * sizeof(BlockSync)));
    if (syncs == nullptr) {
        b->count = 0;  // none without its syncs
        b->insns[0].word = page_word(words, pc);
        return b;
    }
    std::memcpy(syncs, s_syncs, b->sync_count * sizeof(BlockSync));
    b->syncs = syncs;
    b->end = syncs[b->sync_count - 1];
    if (b->count == 0) b->insns[0].word = page_word(words, pc);
    return b;
}

const BlockCarry* make_block_carry(Block& b, uint32_t carry) {
    BlockCarry& c = b.carry[b.carry_next];
    b.carry_next ^= 1u;
    c.state = carry;
    c.made = false;
    if (!b.carry_fit || b.count == 0) return nullptr;
    BlockTiming timing(carry & 0xFFu, carry >> 8);
    for (uint32_t k = 0; k < b.count; k++)
        if (!follow(timing, b.insns[k])) return nullptr;
    c.ends_usual = timing.usual();
    c.end.timing = timing.sync();
    c.end.rest = 0;
    c.end.cover[0] = b.end.cover[0];
    c.end.cover[1] = b.end.cover[1];
    c.total = c.end.timing.charge;
    c.made = true;
    return &c;
}

TimingSync block_sync_before(const Block& block, uint32_t done, uint32_t carry) {
    BlockTiming timing = carry == 0 ? BlockTiming() : BlockTiming(carry & 0xFFu, carry >> 8);
    for (uint32_t k = 0; k < done; k++) {
        const BlockInsn& in = block.insns[k];
        follow(timing, in);
        if (in.kind == kBlockBarrier) {
            timing.sync();
            if (in.forget) timing.forget_slot_credit();
        }
    }
    return timing.pending();
}

}  // namespace interp
