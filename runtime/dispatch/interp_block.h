/* Decoded blocks: from an entry pc, the straight run of instructions up to
 * and through the delay slot of the first control transfer, or up to the
 * first instruction a block cannot take, each with the routine that runs it
 * and the word it was made from, and the block's timing from the usual
 * entry state (interp_block_timing.h). Blocks are kept per entry pc in a
 * page-indexed table. A block's instruction runs only while RAM holds the
 * word it was made from, so code rewritten by a store, DMA or a restore is
 * caught where it runs, and the block is made again at its next entry. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_INTERP_BLOCK_H
#define BRANTOVEX_RUNTIME_DISPATCH_INTERP_BLOCK_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/dispatch/interp_block_timing.h"
#include "runtime/dispatch/interp_decoded.h"

namespace interp {

struct BlockInsn;

/* Runs an instruction's own effect without its cycle step. Nonzero, having
 * changed nothing, when it must take the exact road instead: a trap, an
 * unaligned or non-RAM load. */
using BlockHandler = int (*)(CPUState* ctx, const BlockInsn& in);
/* Runs the row of plain instructions and multiply/divides from this one on
 * up to the block's transfer (its end when it has none), each as the block
 * road runs it, the next one entered by a jump rather than a return to a
 * loop. Returns the record the row stopped at: the transfer (it ran
 * whole), the first record of another kind (not run), or one of its own
 * that refused, which changed nothing (block_in_row tells them apart). */
using BlockRow = const BlockInsn* (*)(CPUState* ctx, const BlockInsn& in);

enum : uint8_t {
    kBlockPlain = 0,    // run by its block handler
    kBlockBarrier = 1,  // its timing put into the runtime first, then its own handler
    kBlockTransfer = 2,
    kBlockNone = 3,  // no effect at all: its result goes to r0
    // A multiply/divide or a HI/LO read, run in the block: it reads the
    // clock as the block's entry plus the cycles its timing charged so far.
    kBlockMulDiv = 4,
};

struct BlockInsn {
    uint32_t word;
    uint8_t kind;
    uint8_t sync;  // a barrier's index in Block::syncs; kBlockMulDiv: the cycles
                   // charged since the last sync, its own step included
    uint8_t load;  // timed as a fast RAM load into rt
    // A barrier: a multiply/divide stall, which uses the slot's credit up.
    // kBlockMulDiv: a HI/LO read with credit in the slot, which runs in the
    // block only when it does not wait.
    uint8_t forget;
    // The word's fields, so that its handler decodes nothing: the registers,
    // the shift amount and the immediate sign-extended (its low half is the
    // zero-extended one).
    uint8_t rs, rt, rd, sa;
    union {
        int32_t simm;
        // kBlockMulDiv: Block::total, which bounds what its stall may bring
        // due before the block's end.
        uint32_t total;
    };
    BlockHandler run;
    union {
        Handler exact;  // kBlockBarrier
        BlockRow row;   // kBlockPlain, kBlockMulDiv and the transfer
    };
};

constexpr uint32_t kBlockMax = 32;

// Whether a record is run by a row (BlockRow): a row stopping at one that
// is means the record refused.
__attribute__((always_inline)) inline bool block_in_row(const BlockInsn& in) {
    return in.kind == kBlockPlain || in.kind == kBlockMulDiv;
}

// How a block's transfer decides and where it goes.
enum : uint8_t {
    kXferReg,      // JR
    kXferRegCall,  // JALR
    kXferJump,     // J
    kXferCall,     // JAL
    kXferEq,       // BEQ
    kXferNe,       // BNE
    kXferLez,      // BLEZ
    kXferGtz,      // BGTZ
    kXferLtz,      // BLTZ, BLTZAL
    kXferGez,      // BGEZ, BGEZAL
};

// What a barrier (or the block's end) puts into the runtime: its timing,
// the cycles the block charges after it, and the coverage bits of the words
// run since the previous barrier (its own word included), in the block's
// row word and the next.
struct BlockSync {
    TimingSync timing;
    uint32_t rest;
    uint32_t cover[2];
};

// A block's end worked out for an entry in the usual state but for credit
// left in the current slot, which a run of loads often hands on: made for
// two such states at a time (two callers' returns).
struct BlockCarry {
    uint32_t state;  // slot | credit << 8 it was made for (0: none)
    bool made;       // the timing could be followed from it
    bool ends_usual;
    uint32_t total;
    BlockSync end;
};

struct Block {
    uint32_t entry;   // the pc it was made for
    uint32_t count;   // instructions, a delay slot included; 0: none can start here
    uint32_t branch;  // index of the transfer, count when the block falls through
    uint32_t total;   // the cycles the whole block charges
    // The coverage row word of the block's first word (relative to the
    // page's row; 30 for the page's last row word): its bits lie in it and
    // the next one.
    uint32_t cover_row;
    uint32_t last_step;  // the address of the last word run as a sequential step
    bool stale;          // a word no longer matches: made again at the next entry
    bool ends_usual;     // run whole, it leaves the usual entry state
    // Run whole, it ran nothing that could change a switch, the code
    // generation or the unsupported mark: no barrier, no call.
    bool quiet_end;
    // Quick, quiet (so no call), with no multiply/divide: each of its words
    // runs by its block handler (the slot's may have none at all).
    bool simple;
    // The transfer decoded: its kind, the registers it compares (or jumps
    // to), the register it links (0: none) and its fixed target.
    uint8_t xfer, xfer_rs, xfer_rt, xfer_link;
    uint32_t xfer_target;
    BlockInsn insns[kBlockMax];
    uint32_t sync_count;  // the barriers' syncs, then the end's
    BlockSync* syncs;
    // The blocks last entered right after this one left by a transfer, the
    // newest first (both ways of a branch, or two callers), and their pcs
    // (unaligned: none). Blocks are never freed, so the pointers stay good;
    // what they point at is checked (entry, not stale) before use.
    uint32_t next_pc[2];
    Block* next[2];
    // The chain epoch under which the way's transfer was found a chain step
    // (its target on the chain's page, not its stop, the block there fit
    // for the page's cut): while it stands, only the tests that move with
    // the clock and the counts are made again.
    uint64_t next_proven[2];
    // The check key under which every word was last found in RAM and every
    // fetch in the cache (0: none).
    uint64_t checked;
    // No barrier and no multiply/divide: its timing has but one sync, so
    // it may take a carried entry.
    bool carry_fit;
    uint8_t carry_next;  // the one made next
    BlockCarry carry[2];
    // Where a note that the block's page ran code writes: the page's word
    // (null past the bitmap) and bit in the executed-page bitmap, and its
    // first store line.
    uint32_t* exec_word;
    uint32_t exec_bit;
    const uint8_t* exec_line;
    // The end's sync (last in syncs) kept in the block, so that a block's
    // end reads it without a pointer.
    BlockSync end;
    // A HI/LO read with credit in the slot was found waiting here: the
    // block is made again with such reads as barriers. Kept for the pc
    // through every making again.
    bool reads_wait;

    // Left by a transfer.
    bool quick() const { return branch != count; }
};

/* Moves whenever RAM or the cache's tags may have changed for a block: at
 * the start of every chain, at every store that may reach the words of a
 * block on the page the chain runs on or the tags, and at every barrier or
 * delay slot left to the exact road. A block checked whole under the
 * current key runs without comparing its words or tags again. */
extern uint64_t g_block_check_key;

extern Block** g_block_pages[kDecodedPages];

/* Per RAM page, the byte offsets [lo, hi) that hold every word of every
 * block made on it (lo 0x1000, hi 0: none). It only grows. */
struct BlockWords {
    uint16_t lo, hi;
};
struct BlockWordsTable {
    BlockWords page[kDecodedPages];
};
extern BlockWordsTable g_block_words;
Block* make_block(uint32_t pc, const uint8_t* words);

/* The block entered at pc (made when missing or stale), or null when none
 * can start there. words: the RAM of pc's page. A block (or the word a
 * block of none refused) stands while its first word does; later words are
 * checked where they run. */
__attribute__((always_inline)) inline Block* find_block(uint32_t pc, const uint8_t* words) {
    const uint32_t offset = pc & 0x1FFFFFFCu & g_psx_ram_mask;
    Block** page = g_block_pages[(offset >> 12) & (kDecodedPages - 1)];
    if (__builtin_expect(page != nullptr, 1)) {
        Block* b = page[(offset >> 2) & (kDecodedPageWords - 1)];
        uint32_t w;
        __builtin_memcpy(&w, words + (pc & 0xFFCu), 4);
        if (__builtin_expect(b != nullptr && b->entry == pc && !b->stale && w == b->insns[0].word,
                             1))
            return b;
    }
    return make_block(pc, words);
}

/* find_block for the block entered right after `from` (null: none) left
 * by a transfer to pc; remembers the answer in `from`. */
__attribute__((always_inline)) inline Block* find_block_after(Block* from, uint32_t pc,
                                                              const uint8_t* words) {
    // The first word is not compared here: the block road compares every
    // word before it runs and leaves a block whose word changed stale.
    if (from != nullptr) {
        const uint32_t way = from->next_pc[0] == pc ? 0u : from->next_pc[1] == pc ? 1u : 2u;
        if (way < 2u) {
            Block* b = from->next[way];
            if (__builtin_expect(b->entry == pc && !b->stale && b->count != 0, 1)) return b;
        }
    }
    Block* b = find_block(pc, words);
    if (from != nullptr && b != nullptr) {
        if (from->next_pc[0] != pc) {
            from->next_pc[1] = from->next_pc[0];
            from->next[1] = from->next[0];
            from->next_proven[1] = from->next_proven[0];
        }
        from->next_pc[0] = pc;
        from->next[0] = b;
        from->next_proven[0] = 0;
    }
    return b;
}

/* The coverage bits of the block's words from `from` up to `to` (exclusive),
 * in the block's row word and the next. */
void block_cover_bits(const Block& block, uint32_t from, uint32_t to, uint32_t bits[2]);

/* The timing state reached after the first `done` instructions of the
 * block, less what its barriers among them already put into the runtime.
 * carry: the entry's carried credit (slot | credit << 8), 0 the usual one. */
TimingSync block_sync_before(const Block& block, uint32_t done, uint32_t carry = 0);

__attribute__((noinline)) const BlockCarry* make_block_carry(Block& b, uint32_t carry);

/* The block's end for an entry carrying credit (slot | credit << 8, not 0),
 * or null when its timing cannot be followed from there. */
__attribute__((always_inline)) inline const BlockCarry* block_carry(Block& b, uint32_t carry) {
    for (const BlockCarry& c : b.carry)
        if (c.state == carry) return c.made ? &c : nullptr;
    return make_block_carry(b, carry);
}

/* Moves at the start of every chain and whenever a block is made or found
 * stale: a proof kept in Block::next_proven holds only under the epoch it
 * was made in. Never 0. */
extern uint64_t g_chain_epoch;

/* Off: every instruction takes the exact road (tests compare both). */
extern bool g_interp_blocks;
/* Off: a straight line returns at every taken transfer and the run loop
 * tests it (tests compare both). */
extern bool g_interp_chain;
/* Blocks entered on the block road. */
extern uint64_t g_interp_block_runs;

}  // namespace interp

#endif
