// Decoded blocks against the exact road: each program runs once with blocks
// and once without, from the same state, and must leave the same registers,
// timing fields, clock, memory and device events. The programs loop, so
// that later passes enter blocks whose words coverage has already seen.
#include <cstring>
#include <string>
#include <vector>

#include "fakes/clock_seams_fake.h"
#include "fakes/interp_neighbours_fake.h"
#include "interp_fixture.h"
#include "runtime/core/exit_gate.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/interp_block.h"

namespace {

using namespace asm_;

constexpr uint32_t kCode = 0x80030000u;
constexpr uint32_t kData = 0x80040000u;
constexpr uint32_t kPort = 0x80041000u;  // a store here schedules a device event
constexpr uint32_t kStop = 0x80000100u;
constexpr uint32_t kVector = 0x80000080u;
constexpr uint32_t t3 = 11, t4 = 12, a2 = 6, a3 = 7;

uint32_t bne(uint32_t s, uint32_t t, int32_t words) { return I(5, s, t, uint32_t(words)); }
uint32_t bltz(uint32_t s, int32_t words) { return I(1, s, 0, uint32_t(words)); }
uint32_t bgezal(uint32_t s, int32_t words) { return I(1, s, 17, uint32_t(words)); }
uint32_t jalr(uint32_t d, uint32_t s) { return R(9, s, 0, d); }
uint32_t mfhi(uint32_t d) { return R(16, 0, 0, d); }
uint32_t div_(uint32_t s, uint32_t t) { return R(26, s, t, 0); }
uint32_t divu(uint32_t s, uint32_t t) { return R(27, s, t, 0); }
uint32_t multu(uint32_t s, uint32_t t) { return R(25, s, t, 0); }
uint32_t mthi(uint32_t s) { return R(17, s, 0, 0); }
uint32_t lhu(uint32_t t, uint32_t s, int32_t off) { return I(37, s, t, uint32_t(off)); }
uint32_t sltiu(uint32_t t, uint32_t s, int32_t imm) { return I(11, s, t, uint32_t(imm)); }
uint32_t andi(uint32_t t, uint32_t s, uint32_t imm) { return I(12, s, t, imm); }
uint32_t lbu(uint32_t t, uint32_t s, int32_t off) { return I(36, s, t, uint32_t(off)); }

// The device port: a store there schedules the CD-ROM event `s_ahead`
// cycles on, as a device register write would; one to the next word
// unmasks a pending interrupt line at once.
uint64_t s_ahead = 0;
void port_write32(uint32_t a, uint32_t v) {
    if ((a & 0x1FFFFFFFu) == ((kPort + 4) & 0x1FFFFFFFu)) {
        i_stat = i_mask = 4;
        psx_exit_attention_note_lines();
        return;
    }
    if ((a & 0x1FFFFFFFu) == (kPort & 0x1FFFFFFFu)) {
        psx_devices_mmio_sync();
        fake_clock_seams::state().cdrom.schedule(psx_get_cycle_count() + s_ahead);
        psx_devices_port_written();
        return;
    }
    interp_ram_write32(a, v);
}

struct Program {
    const char* name;
    std::vector<uint32_t> code;                        // at kCode
    std::vector<std::pair<uint32_t, uint32_t>> extra;  // more words: address, word
    uint32_t passes;                                   // in a1
    bool icache = false;
    uint64_t ahead = 0;  // a store to kPort schedules an event this far on
    uint32_t stop = kStop;
    bool blocks_run = true;   // blocks must run (else they may, mid-way through the loop)
    bool irq = false;         // the device event raises an interrupt line, taken to kVector
    uint32_t clean_text = 0;  // a page of game text that is not dirty (0: none)
    uint64_t due = 0;         // the CD-ROM event this many cycles past the start (0: none)
};

struct Outcome {
    uint32_t gpr[32], hi, lo, pc, epc, cause;
    uint8_t credit[33], slot, last, pending;
    uint32_t wait;
    uint64_t start, clock, insns;
    // The quiet exits counted and the count at the last interrupt check:
    // every transfer made between blocks counts as the run loop counts it.
    uint64_t quiet_exits, pumped;
    uint64_t runs;  // interpreted runs ended
    std::vector<uint32_t> data, coverage;
    std::vector<uint32_t> tags;                        // the cache's, when it is on
    std::vector<std::pair<uint32_t, uint64_t>> fires;  // a0 and clock at each event
};

class InterpBlockTest : public InterpTest {
protected:
    void TearDown() override {
        interp::g_interp_blocks = true;
        interp::g_interp_chain = true;
        fake_clock_seams::state().cdrom.on_fire = nullptr;
        fake_interp::state().on_check = nullptr;
        i_stat = i_mask = 0;
        psx_exit_attention_note_lines();
    }

    Outcome run(const Program& p, bool blocks) {
        interp_power_on(cpu);
        // The exact road also returns to the run loop at every transfer.
        interp::g_interp_blocks = blocks;
        interp::g_interp_chain = blocks;
        std::memset(g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, 0,
                    sizeof g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap);
        std::memset(g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap, 0,
                    sizeof g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap);
        for (uint32_t i = 0; i < p.code.size(); i++) put(kCode + 4 * i, {p.code[i]});
        for (const auto& [address, w] : p.extra) put(address, {w});
        for (uint32_t i = 0; i < 16; i++) put(kData + 4 * i, {0x00010003u * (i + 1) + 0x8000u});
        if (p.icache) {
            psx_icache_reset();
            g_psx_icache_active = 1;
        }
        cpu.write32 = port_write32;
        s_ahead = p.ahead;
        Outcome o{};
        auto& cdrom = fake_clock_seams::state().cdrom;
        cdrom.on_fire = [&] {
            o.fires.push_back({cpu.gpr[a0], psx_get_cycle_count()});
            if (!p.irq) return;
            i_stat = i_mask = 4;
            psx_exit_attention_note_lines();
        };
        // A pending line is taken at the first check: to kVector.
        fake_interp::state().on_check = [](CPUState* c) {
            if ((i_stat & i_mask) == 0 || (c->cop0[PSX_COP0_SR] & 0x401u) != 0x401u) return;
            i_stat = 0;
            psx_exit_attention_note_lines();
            c->cop0[PSX_COP0_EPC] = c->pc;
            c->pc = kVector;
        };
        i_stat = i_mask = 0;
        psx_exit_attention_note_lines();
        cpu.cop0[PSX_COP0_SR] = p.irq ? 0x401u : 0u;
        cpu.gpr[a1] = p.passes;
        cpu.gpr[a2] = kData;
        cpu.gpr[a3] = 7;
        cpu.gpr[t3] = kPort;
        cpu.gpr[s0] = p.stop;
        const uint64_t insns0 = g_dirty_ram.g_dirty_ram_insns_run;
        // The faked check counts no quiet exit: the count stops at the
        // maintenance point, where every transfer then asks for the check.
        psx_quiet_exits_set(0);
        const uint64_t quiet0 = psx_quiet_exits(), runs0 = g_dirty_ram.g_dirty_ram_blocks_run;
        auto& fake = fake_interp::state();
        if (p.clean_text != 0) {
            fake.clean_pages = {(p.clean_text & 0x1FFFFFFFu) >> 12};
            fake.text_lo = p.clean_text & 0x1FFFFFFFu;
            fake.text_hi = fake.text_lo + 0x1000u;
        }
        o.start = psx_get_cycle_count();
        if (p.due != 0) {
            cdrom.schedule(o.start + p.due);
            psx_devices_mmio_sync();
        }
        // A stamp of its own for each run: no verdict outlives it.
        g_code_watch_stamp = keep_verdicts ? ++stamp : 0;
        EXPECT_GE(run_until(kCode, p.stop), 1);
        g_code_watch_stamp = 0;
        fake.clean_pages.clear();
        fake.text_lo = fake.text_hi = 0;
        o.quiet_exits = psx_quiet_exits() - quiet0;
        o.pumped = g_dirty_ram.s_last_dirty_irq_pump_insns - insns0;
        o.runs = g_dirty_ram.g_dirty_ram_blocks_run - runs0;
        std::copy(std::begin(cpu.gpr), std::end(cpu.gpr), o.gpr);
        std::copy(std::begin(cpu.load_credit), std::end(cpu.load_credit), o.credit);
        o.hi = cpu.hi;
        o.lo = cpu.lo;
        o.pc = cpu.pc;
        o.epc = cpu.cop0[PSX_COP0_EPC];
        o.cause = cpu.cop0[PSX_COP0_CAUSE];
        o.slot = cpu.credit_slot;
        o.last = cpu.last_load_slot;
        o.pending = cpu.pending_load_reg;
        o.wait = cpu.pending_load_wait;
        o.clock = psx_get_cycle_count();
        o.insns = g_dirty_ram.g_dirty_ram_insns_run - insns0;
        for (uint32_t i = 0; i < 16; i++) o.data.push_back(word(kData + 4 * i));
        if (p.icache) o.tags.assign(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_ENTRIES);
        // The code's two pages of coverage, then the page bits.
        for (uint32_t i = 0; i < 64; i++)
            o.coverage.push_back(
                g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap[((kCode & 0x1FFFFFFFu) >> 7) + i]);
        o.coverage.push_back(
            g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[(kCode & 0x1FFFFFFFu) >> 17]);
        cdrom.on_fire = nullptr;
        return o;
    }

    // With idle skip off a quiet transfer passes the block-exit gate and
    // blocks chain; with it on every transfer asks the runtime's check. With
    // a code stamp, calls follow their callees from kept verdicts.
    void expect_same(const Program& p) {
        for (const int idle_skip : {0, 1}) {
            for (const bool kept : {false, true}) {
                psx_idle_skip_set_enabled(idle_skip);
                keep_verdicts = kept;
                expect_same_now(p);
            }
        }
        psx_idle_skip_set_enabled(-1);
        keep_verdicts = false;
    }

    bool keep_verdicts = false;
    uint64_t stamp = 0;

    void expect_same_now(const Program& p) {
        SCOPED_TRACE(std::string(p.name) + (g_idle_skip_enabled != 0 ? ", idle skip on" : "") +
                     (keep_verdicts ? ", verdicts kept" : ""));
        const Outcome exact = run(p, false);
        const uint64_t runs = interp::g_interp_block_runs;
        const Outcome block = run(p, true);
        if (p.blocks_run) {
            EXPECT_GT(interp::g_interp_block_runs, runs) << "no block ran";
        }
        if (p.irq) {
            EXPECT_EQ(exact.pc, kVector);
            EXPECT_NE(exact.gpr[a1], 0u) << "the interrupt was not taken mid-loop";
        }
        for (int r = 0; r < 32; r++) EXPECT_EQ(block.gpr[r], exact.gpr[r]) << "r" << r;
        for (int c = 0; c < 33; c++) EXPECT_EQ(block.credit[c], exact.credit[c]) << "credit " << c;
        EXPECT_EQ(block.hi, exact.hi);
        EXPECT_EQ(block.lo, exact.lo);
        EXPECT_EQ(block.pc, exact.pc);
        EXPECT_EQ(block.epc, exact.epc);
        EXPECT_EQ(block.cause, exact.cause);
        EXPECT_EQ(block.slot, exact.slot);
        EXPECT_EQ(block.last, exact.last);
        EXPECT_EQ(block.pending, exact.pending);
        EXPECT_EQ(block.wait, exact.wait);
        EXPECT_EQ(block.clock, exact.clock);
        EXPECT_EQ(block.insns, exact.insns);
        EXPECT_EQ(block.quiet_exits, exact.quiet_exits);
        EXPECT_EQ(block.pumped, exact.pumped);
        EXPECT_EQ(block.runs, exact.runs);
        EXPECT_EQ(block.data, exact.data);
        EXPECT_EQ(block.coverage, exact.coverage);
        EXPECT_EQ(block.tags, exact.tags);
        EXPECT_EQ(block.fires, exact.fires);
    }
};

// The usual paths: ALU work, RAM loads and stores, multiply/divide with
// their stalls, every transfer a block ends in, and calls.
TEST_F(InterpBlockTest, BlocksLeaveWhatTheExactRoadLeaves) {
    const std::vector<Program> programs = {
        {"alu loop",
         {addiu(a0, a0, 1), addu(v0, v0, a0), sll(v1, v0, 2), R(38, v1, a0, t2), addiu(a1, a1, -1),
          bne(a1, zero, -6), addiu(t1, t1, 3), jr(s0), nop},
         {},
         12},
        {"loads and stores",
         {lw(t0, a2, 0), addiu(t0, t0, 1), sw(t0, a2, 0), lh(t1, a2, 4), lhu(t2, a2, 6),
          addu(v0, v0, t1), addu(v0, v0, t2), sh(v0, a2, 10), sb(a1, a2, 13), addiu(a1, a1, -1),
          bne(a1, zero, -11), lw(v1, a2, 8), jr(s0), nop},
         {},
         9},
        // The offset moves by a byte each pass: sign bits, every LWL/LWR
        // alignment, a byte load into the register still pending, a move from
        // COP0 under a load and loads into r0.
        {"byte and part-word loads",
         {mtc0(a2, 14),
          andi(t4, a1, 3),
          addu(t0, a2, t4),
          lb(t1, t0, 1),
          mfc0(a3, 14),
          lbu(t2, t0, 5),
          lb(t2, t0, 2),
          addu(v0, v0, t1),
          addu(v0, v0, t2),
          lwr(v1, t0, 8),
          lwl(v1, t0, 11),
          lb(zero, t0, 3),
          lwr(zero, t0, 13),
          addu(v0, v0, v1),
          addiu(a1, a1, -1),
          bne(a1, zero, -16),
          nop,
          lbu(a0, t0, 7),
          jr(s0),
          nop},
         {},
         9},
        {"multiply and divide",
         {mult(a0, a3), addiu(a0, a0, 7), mflo(v0), div_(v0, a3), addiu(t1, t1, 1), mfhi(t2),
          addu(v1, v1, t2), addiu(a1, a1, -1), bne(a1, zero, -9), mflo(t0), jr(s0), nop},
         {},
         10},
        // A divide in a branch's delay slot read at the branch's target, the
        // next block: its stall is the clock the first block left.
        {"a divide read in the next block",
         {addu(a0, v1, t1), bne(a3, zero, 1), divu(a0, a3), mfhi(a0), addu(t1, t1, a0),
          addiu(v1, v1, 7), addiu(a1, a1, -1), bne(a1, zero, -8), nop, jr(s0), nop},
         {},
         12},
        // The divisor runs through 3 .. -2: a zero divisor and the most
        // negative number over -1; reads right after their operation, after
        // a load (its credit in the slot), after HI is written, into r0.
        {"multiply and divide corners",
         {addiu(t0, a1, -3),
          lui(t2, 0x8000),
          div_(t2, t0),
          mflo(v0),
          divu(t2, t0),
          mfhi(v1),
          multu(t2, a1),
          lw(t4, a2, 0),
          mfhi(t4),
          mult(t0, t2),
          mflo(zero),
          mthi(a1),
          mfhi(t1),
          addu(a0, a0, v0),
          addu(a0, a0, v1),
          addu(a0, a0, t4),
          addu(a0, a0, t1),
          div_(a0, a3),
          lw(t4, a2, 4),
          nop,
          mflo(v0),
          addiu(a1, a1, -1),
          bne(a1, zero, -23),
          nop,
          jr(s0),
          nop},
         {},
         6},
        // Rows pass over results to r0 on their way into a multiply, up to a
        // store and from it into a HI/LO read; a result to r0 fills the slot.
        {"rows past results to r0, through multiplies, up to stores",
         {addiu(a0, a0, 1), addu(zero, a0, a1), mult(a0, a3), addiu(t1, t1, 1), addu(zero, t1, a0),
          sw(t1, a2, 0), addu(zero, a1, a1), mflo(v0), addu(v1, v1, v0), addiu(a1, a1, -1),
          bne(a1, zero, -11), addu(zero, v1, a0), jr(s0), nop},
         {},
         10},
        // Stores in loops' delay slots: one to data, one that rewrites a word
        // of its own block with the word already there.
        {"stores in delay slots",
         {lw(t0, a2, 0), addiu(t0, t0, 1), addiu(a1, a1, -1), bne(a1, zero, -4), sw(t0, a2, 0),
          lui(t2, 0x8003), lw(t1, t2, 0x2C), addu(v0, v0, a1), addiu(a3, a3, -1), bne(a3, zero, -3),
          sw(t1, t2, 0x2C), jr(s0), nop},
         {},
         12},
        // A HI/LO read with a load's credit in the slot: it runs in the block
        // while it does not wait; the multiplier's size, and so whether it
        // waits, moves each pass, growing in one program and shrinking in the
        // other. A read found waiting leaves its block to the exact road.
        {"a read with credit, waits shrinking",
         {R(4, a1, a3, t0), mult(t0, a3), lw(t4, a2, 0), addiu(t1, t1, 1), addiu(t1, t1, 1),
          mflo(v0), addu(v1, v1, v0), addu(v1, v1, t4), addiu(a1, a1, -1), bne(a1, zero, -10), nop,
          jr(s0), nop},
         {},
         24},
        {"a read with credit, waits growing",
         {lui(t2, 0x7000), R(6, a1, t2, t0), mult(t0, a3), lw(t4, a2, 0), addiu(t1, t1, 1),
          addiu(t1, t1, 1), mflo(v0), addu(v1, v1, v0), addu(v1, v1, t4), addiu(a1, a1, -1),
          bne(a1, zero, -10), nop, jr(s0), nop},
         {},
         24},
        {"jumps and calls",
         {jal(kCode + 0x100),
          addiu(a0, a0, 1),
          lui(t0, 0x8003),
          ori(t0, t0, 0x120),
          jalr(ra, t0),
          addiu(v0, v0, 2),
          j(kCode + 0x40),
          lw(t1, a2, 0),
          nop,
          nop,
          nop,
          nop,
          nop,
          nop,
          nop,
          nop,
          /* 0x40 */ bltz(a1, 3),
          addiu(a1, a1, -1),
          bgezal(a1, -19),
          nop,
          jr(s0),
          nop},
         {{kCode + 0x100, addiu(v1, v1, 1)},
          {kCode + 0x104, jr(ra)},
          {kCode + 0x108, addiu(v1, v1, 16)},
          {kCode + 0x120, jr(ra)},
          {kCode + 0x124, sll(v1, v1, 1)}},
         6},
        // Blocks at the end of the code page: one across its last two row
        // words of coverage, one in the last row word with a store in it,
        // and one that runs to the page's end.
        {"the page's last words",
         {j(kCode + 0xF70), nop},
         {{kCode + 0xF70, addiu(a0, a0, 1)},
          {kCode + 0xF74, addu(v0, v0, a0)},
          {kCode + 0xF78, sw(v0, a2, 0)},
          {kCode + 0xF7C, sll(v1, v0, 2)},
          {kCode + 0xF80, addu(v1, v1, a0)},
          {kCode + 0xF84, j(kCode + 0xFC0)},
          {kCode + 0xF88, addiu(t1, t1, 3)},
          {kCode + 0xFC0, sw(v1, a2, 4)},
          {kCode + 0xFC4, addiu(a1, a1, -1)},
          {kCode + 0xFC8, bne(a1, zero, -23)},
          {kCode + 0xFCC, nop},
          {kCode + 0xFD0, j(kCode + 0xFF4)},
          {kCode + 0xFD4, nop},
          {kCode + 0xFF4, addiu(v0, v0, 1)},
          {kCode + 0xFF8, addiu(v0, v0, 2)},
          {kCode + 0xFFC, addiu(v0, v0, 3)},
          {kCode + 0x1000, jr(s0)},
          {kCode + 0x1004, nop}},
         7},
    };
    for (const Program& p : programs) expect_same(p);
}

// Where a block must not run or must hand over mid-way: entered with a
// load pending or a credit carried in (the previous block ends in a load);
// a store that rewrites a word further on in its own block; a store that
// makes a device fall due a few instructions later; a cache miss inside
// the block; a load off the RAM fast path; a load that faults.
TEST_F(InterpBlockTest, CornersHandOverAtTheRightInstruction) {
    // The store flips the word at 0x24 between two opcodes.
    constexpr uint32_t kAdd5 = 9u << 26 | v0 << 16 | 5u,
                       kOr1 = 13u << 26 | t1 << 21 | v0 << 16 | 1u;
    constexpr uint32_t kFlip = kAdd5 ^ kOr1;
    constexpr uint32_t t5 = 13, t6 = 14;
    std::vector<uint32_t> device(24, addiu(a0, a0, 1));
    device[4] = sw(zero, t3, 0);
    device.insert(device.end(), {addiu(a1, a1, -1), bne(a1, zero, -26), nop, jr(s0), nop});
    const std::vector<Program> programs = {
        {"a load pending at entry",
         {addiu(a0, a0, 1), addu(v0, v0, t0), addiu(a1, a1, -1), bne(a1, zero, -4), lw(t0, a2, 0),
          jr(s0), nop},
         {},
         8,
         false,
         0,
         kStop,
         false},
        {"a credit carried in",
         {addu(v0, v0, t0), lw(t0, a2, 4), addiu(a1, a1, -1), bne(a1, zero, -4), nop, jr(s0), nop},
         {},
         8},
        {"a store into its own block",
         {lui(a0, kAdd5 >> 16), ori(a0, a0, kAdd5 & 0xFFFFu), lui(t2, kFlip >> 16),
          ori(t2, t2, kFlip & 0xFFFFu),
          /* top */ lui(t0, 0x8003), ori(t0, t0, 0x24), sw(a0, t0, 0), nop, nop,
          /* 0x24, rewritten */ addiu(v0, zero, 1), addu(v1, v1, v0), R(38, a0, t2, a0),
          addiu(a1, a1, -1), bne(a1, zero, -10), nop, jr(s0), nop},
         {},
         5},
        // The block after the jump, entered through the jumping block's
        // memory of it, has its first word rewritten before each entry.
        {"a store into the first word of the block jumped to",
         {lui(a0, kAdd5 >> 16), ori(a0, a0, kAdd5 & 0xFFFFu), lui(t2, kFlip >> 16),
          ori(t2, t2, kFlip & 0xFFFFu),
          /* top */ lui(t0, 0x8003), ori(t0, t0, 0x30), sw(a0, t0, 0), R(38, a0, t2, a0),
          j(kCode + 0x30), nop, nop, nop,
          /* 0x30, rewritten */ addiu(v0, zero, 1), addu(v1, v1, v0), addiu(a1, a1, -1),
          bne(a1, zero, -12), nop, jr(s0), nop},
         {},
         6},
        // A jump from one block alternates between a word and its uncached
        // mirror, so that the block it remembers for each way was made again
        // for the other since (one record per RAM word): what a way keeps
        // must be checked. The link taken there tells the two apart.
        {"a jump alternating between mirrors of a block",
         {lui(t6, 0x2000),
          lui(t5, 0x8003),
          ori(t5, t5, 0x30),
          lui(t4, 0x8003),
          ori(t4, t4, 0x14),
          /* 0x14 */ jr(t5),
          R(38, t5, t6, t5),
          nop,
          nop,
          nop,
          nop,
          nop,
          /* 0x30 */ bgezal(zero, 1),
          nop,
          addu(v1, v1, ra),
          addiu(a1, a1, -1),
          bne(a1, zero, 3),
          nop,
          jr(s0),
          nop,
          jr(t4),
          nop},
         {},
         9},
        // The same through the uncached mirror of RAM's second 2 MiB, into
        // the second word: a block already checked in this chain must
        // compare its words again after a store that reaches its page by
        // any address.
        {"a store through a mirror into a block run before",
         {lui(a0, kAdd5 >> 16),
          ori(a0, a0, kAdd5 & 0xFFFFu),
          lui(t2, kFlip >> 16),
          ori(t2, t2, kFlip & 0xFFFFu),
          /* top */ lui(t0, 0xA023),
          ori(t0, t0, 0x34),
          sw(a0, t0, 0),
          R(38, a0, t2, a0),
          j(kCode + 0x30),
          nop,
          nop,
          nop,
          /* 0x30 */ addiu(v0, zero, 1),
          /* 0x34, rewritten */ kAdd5,
          addu(v1, v1, v0),
          addiu(a1, a1, -1),
          bne(a1, zero, -13),
          nop,
          jr(s0),
          nop},
         {},
         6},
        // A store into the delay slot of the block that ends highest on a
        // page no other case runs on: its last word, which blocks run
        // before must see.
        {"a store through a mirror into the last delay slot on a page",
         {j(kCode + 0x2000), nop},
         [&] {
             const uint32_t words[] = {lui(a0, kAdd5 >> 16),
                                       ori(a0, a0, kAdd5 & 0xFFFFu),
                                       lui(t2, kFlip >> 16),
                                       ori(t2, t2, kFlip & 0xFFFFu),
                                       /* 0x10 */ lui(t0, 0xA023),
                                       ori(t0, t0, 0x2044),
                                       sw(a0, t0, 0),
                                       R(38, a0, t2, a0),
                                       j(kCode + 0x2030),
                                       nop,
                                       nop,
                                       nop,
                                       /* 0x30 */ addu(v1, v1, v0),
                                       addiu(v0, v0, 3),
                                       addu(v1, v1, v0),
                                       addiu(a1, a1, -1),
                                       bne(a1, zero, -13),
                                       /* 0x44, rewritten */ kAdd5,
                                       jr(s0),
                                       nop};
             std::vector<std::pair<uint32_t, uint32_t>> at;
             for (uint32_t i = 0; i < std::size(words); i++)
                 at.push_back({kCode + 0x2000 + 4 * i, words[i]});
             return at;
         }(),
         6},
        {"a device falling due after a store", device, {}, 6, false, 9},
        // The event falls due while a read waits for the divide, in the
        // block after the store's: room for that block's own cycles is not
        // room for its stall.
        {"a device falling due in a stall",
         {sw(zero, t3, 0), j(kCode + 0x20), nop, nop, nop, nop, nop, nop,
          /* 0x20 */ div_(a0, a3), mfhi(v0), addu(v1, v1, v0), addiu(a1, a1, -1),
          bne(a1, zero, -13), nop, jr(s0), nop},
         {},
         6,
         false,
         20},
        {"an interrupt raised by a store, taken at the next transfer",
         device,
         {},
         6,
         false,
         9,
         kVector,
         true,
         true},
        {"a cache miss inside a block",
         {addiu(a0, a0, 1), addiu(a0, a0, 1), addiu(a0, a0, 1), addiu(a0, a0, 1), addiu(a0, a0, 1),
          addiu(a0, a0, 1), jal(kCode + 0x1010), nop, addiu(a1, a1, -1), bne(a1, zero, -10), nop,
          jr(s0), nop},
         {{kCode + 0x1010, jr(ra)}, {kCode + 0x1014, addiu(v0, v0, 1)}},
         5,
         true},
        // The callee evicts the words of the block the next chain goes on to
        // (kCode + 0x40) after its first: that block, checked whole under an
        // earlier key, must miss again where it runs.
        {"a cache miss in a chained block checked before",
         {jal(kCode + 0x1040), nop, addiu(a0, a0, 1), beq(zero, zero, 12), nop},
         {{kCode + 0x40, addiu(v0, v0, 1)},
          {kCode + 0x44, addiu(a1, a1, -1)},
          {kCode + 0x48, bne(a1, zero, -19)},
          {kCode + 0x4C, nop},
          {kCode + 0x50, jr(s0)},
          {kCode + 0x54, nop},
          {kCode + 0x1040, jr(ra)},
          {kCode + 0x1044, addiu(v1, v1, 1)}},
         5,
         true},
        {"a load off the fast path",
         {addiu(a0, a0, 1), lui(t0, 0x1F80), lw(t1, t0, 0), addu(v0, v0, t1), addiu(a1, a1, -1),
          bne(a1, zero, -6), nop, jr(s0), nop},
         {},
         4,
         false,
         0,
         kStop,
         false},
        {"a byte load off the fast path",
         {addiu(a0, a0, 1), lui(t0, 0x1F80), lbu(t1, t0, 1), addu(v0, v0, t1), addiu(a1, a1, -1),
          bne(a1, zero, -6), nop, jr(s0), nop},
         {},
         4},
        {"a half-word store that faults",
         {addiu(a0, a0, 1), sltiu(t4, a1, 2), addu(t0, a2, t4), sh(a0, t0, 0), addu(v0, v0, a0),
          addiu(a1, a1, -1), bne(a1, zero, -7), nop, jr(s0), nop},
         {},
         5,
         false,
         0,
         kVector},
        {"a word store that faults",
         {addiu(a0, a0, 1), sltiu(t4, a1, 2), addu(t0, a2, t4), sb(a0, t0, 2), sw(a0, t0, 4),
          addu(v0, v0, a0), addiu(a1, a1, -1), bne(a1, zero, -8), nop, jr(s0), nop},
         {},
         5,
         false,
         0,
         kVector},
        {"a load that faults",
         {addiu(a0, a0, 1), sltiu(t4, a1, 2), addu(t0, a2, t4), lw(t1, t0, 0), addu(v0, v0, t1),
          addiu(a1, a1, -1), bne(a1, zero, -7), nop, jr(s0), nop},
         {},
         5,
         false,
         0,
         kVector},
        {"a store that faults in a delay slot",
         {addiu(a0, a0, 1), sltiu(t4, a1, 6), addu(t0, a2, t4), addiu(a1, a1, -1),
          bne(a1, zero, -5), sw(a0, t0, 4), jr(s0), nop},
         {},
         12,
         false,
         0,
         kVector},
        // The same in a block with a multiply and a store after the load:
        // the row of plain words before them stops at the load.
        {"a load that faults before a multiply and a store",
         {addiu(a0, a0, 1), sltiu(t4, a1, 2), addu(t0, a2, t4), lw(t1, t0, 0), mult(a0, a3),
          addu(v0, v0, t1), sw(a0, a2, 8), addiu(a1, a1, -1), bne(a1, zero, -9), nop, jr(s0), nop},
         {},
         12,
         false,
         0,
         kVector},
    };
    for (const Program& p : programs) {
        expect_same(p);
    }
}

// A HI/LO read that waits for its operation inside a block runs the stall
// there only where no device falls due before the block's end: the event
// at the cycle the block ends on, one before it and one after it. The
// operation sits in the first block's delay slot; the adds after the read
// mark (in a0) where the device was serviced.
TEST_F(InterpBlockTest, AWaitingReadMeetsADeviceDueAtTheBlocksEnd) {
    const struct {
        const char* what;
        uint32_t op, read;
    } reads[] = {
        {"a divide read from LO", div_(t0, a3), mflo(v0)},
        {"a multiply read from HI", mult(t0, t0), mfhi(v0)},
    };
    for (const auto& r : reads) {
        Program p{r.what,
                  {lui(t0, 0x7FFF), j(kCode + 0x10), r.op, nop, r.read, addiu(a0, a0, 1),
                   addiu(a0, a0, 1), addiu(a0, a0, 1), addiu(a0, a0, 1), addiu(a0, a0, 1),
                   addiu(a0, a0, 1), jr(s0), nop},
                  {},
                  1};
        // The block with the read ends the run.
        const Outcome plain = run(p, false);
        ASSERT_TRUE(plain.fires.empty());
        const uint64_t end = plain.clock - plain.start;
        for (const int64_t off : {-1, 0, 1}) {
            SCOPED_TRACE(testing::Message() << "due " << off << " from the block's end");
            p.due = uint64_t(int64_t(end) + off);
            EXPECT_EQ(run(p, false).fires.size(), off <= 0 ? 1u : 0u);
            expect_same(p);
        }
    }
}

// Four ways into the block at 0x80, one per pass: through two loads, one
// load, a load into another register (three credits, each in its own slot:
// one more than a block keeps ends for) and a load in a jump's delay slot
// (a load pending at entry). `x` runs there before the loop's
// count and branch, whose delay slot is `slot`.
std::vector<uint32_t> carried_into(const std::vector<uint32_t>& x, uint32_t slot) {
    std::vector<uint32_t> code(32, nop);
    const uint32_t head[] = {andi(t4, a1, 3),
                             beq(t4, zero, 10),
                             nop,
                             addiu(t4, t4, -1),
                             beq(t4, zero, 11),
                             nop,
                             addiu(t4, t4, -1),
                             beq(t4, zero, 12),
                             nop,
                             lw(t0, a2, 0),
                             j(kCode + 0x80),
                             lw(t1, a2, 4),
                             /* 0x30 */ lw(t0, a2, 0),
                             lw(t1, a2, 4),
                             j(kCode + 0x80),
                             nop,
                             /* 0x40 */ lw(t0, a2, 8),
                             j(kCode + 0x80),
                             nop,
                             nop,
                             /* 0x50 */ lw(t2, a2, 12),
                             addiu(v0, v0, 1),
                             j(kCode + 0x80),
                             nop};
    std::copy(std::begin(head), std::end(head), code.begin());
    code.insert(code.end(), x.begin(), x.end());
    code.push_back(addiu(a1, a1, -1));
    code.push_back(bne(a1, zero, -int32_t(code.size() + 1)));
    code.insert(code.end(), {slot, jr(s0), nop});
    return code;
}

// A block entered with credit left in the current slot by the block before
// it runs from that state as the exact road does: credit used up, cleared by
// a read of its register, handed over mid-way, and a block that cannot take
// it (a store) left to the exact road.
TEST_F(InterpBlockTest, BlocksTakeCreditCarriedIn) {
    constexpr uint32_t t5 = 13, t6 = 14;
    const std::vector<Program> programs = {
        {"credit used up and cleared",
         carried_into({addiu(a0, a0, 1), addu(v1, v1, t0), addu(v0, v0, t1), addu(v1, v1, t2)},
                      nop),
         {},
         13},
        {"credit left to a load",
         carried_into({lw(t6, a2, 16), addu(v1, v1, t6), addiu(a0, a0, 1)}, nop),
         {},
         13},
        {"a load off the fast path after credit carried in",
         carried_into({addiu(a0, a0, 1), lui(t5, 0x1F80), lw(t6, t5, 0), addu(v0, v0, t6)}, nop),
         {},
         13},
        {"a delay slot off the fast path after credit carried in",
         carried_into({lui(t5, 0x1F80), addiu(a0, a0, 1)}, lw(t6, t5, 0)),
         {},
         13},
        {"a cache miss after credit carried in",
         carried_into({addiu(a0, a0, 1), jal(kCode + 0x1010), nop, addu(v0, v0, t0)}, nop),
         {{kCode + 0x1010, jr(ra)}, {kCode + 0x1014, addiu(v1, v1, 1)}},
         13,
         true},
        {"a store after credit carried in",
         carried_into({addiu(a0, a0, 1), sw(a0, a2, 20), addu(v0, v0, t0)}, nop),
         {},
         13},
    };
    for (const Program& p : programs) expect_same(p);
}

// A block entered with credit carried in, checked whole in the passes
// before (nothing to compare), hands over where the exact road must take
// over, with the credit it was entered with, in every pass through one of
// its ways: a load that leaves the fast path (t8 turns from a2, RAM, to the
// scratchpad) inside the block and in its delay slot.
TEST_F(InterpBlockTest, CarriedEntriesHandOverWhereTheExactRoadMust) {
    constexpr uint32_t t5 = 13, t6 = 14, t7 = 15, t8 = 24;
    const std::vector<uint32_t> way_1_to_scratchpad = {
        addu(v1, v1, t0),  lui(t5, 0x1F80),   andi(t7, a1, 3),
        I(14, t7, t7, 1),  sltiu(t7, t7, 1),  R(35, zero, t7, t7),
        R(38, a2, t5, t8), R(36, t8, t7, t8), R(38, a2, t8, t8)};
    std::vector<uint32_t> in_block = way_1_to_scratchpad;
    in_block.insert(in_block.end(), {lw(t6, t8, 0), addu(v0, v0, t6)});
    std::vector<uint32_t> before_slot = way_1_to_scratchpad;
    before_slot.push_back(addu(v0, v0, t6));
    const std::vector<Program> programs = {
        {"a load off the fast path in a carried block", carried_into(in_block, nop), {}, 13},
        {"a delay slot off the fast path in a carried block",
         carried_into(before_slot, lw(t6, t8, 0)),
         {},
         13},
    };
    for (const Program& p : programs) expect_same(p);
}

// Blocks run back to back through their quiet transfers, and leave the
// chain where the run loop must act: a transfer to another page or on a
// page the run did not go on to by a transfer, a device
// falling due or the service deadline, the debug poll and the guard's count,
// the quiet exits' maintenance count, and an interrupt line raised while the
// chain runs.
TEST_F(InterpBlockTest, ChainsLeaveWhereTheRunLoopActs) {
    constexpr uint32_t kFar = kCode + 0x1000u;
    const std::vector<uint32_t> three_blocks = {addiu(a1, a1, -1),
                                                sltiu(t4, a1, 5),
                                                beq(t4, zero, -3),
                                                addiu(a0, a0, 1),
                                                bne(a1, zero, 3),
                                                nop,
                                                jr(s0),
                                                nop,
                                                addiu(v0, v0, 1),
                                                addiu(v1, v1, 1),
                                                j(kCode),
                                                nop};
    const std::vector<Program> programs = {
        // Taken and untaken branches, each into another block of the page.
        {"a loop of several blocks",
         {andi(t4, a1, 1), beq(t4, zero, 3), nop, addiu(v0, v0, 1), addiu(v0, v0, 1),
          addiu(v1, v1, 2), addiu(a1, a1, -1), bne(a1, zero, -8), nop, jr(s0), nop},
         {},
         40},
        {"a loop over two pages",
         {addiu(v0, v0, 1), j(kFar), nop, jr(s0), nop},
         {{kFar, addiu(a0, a0, 1)},
          {kFar + 4, addiu(a1, a1, -1)},
          {kFar + 8, bne(a1, zero, -1027)},
          {kFar + 12, nop},
          {kFar + 16, j(kCode + 12)},
          {kFar + 20, nop}},
         30},
        // The line falls into a page of game text that is clean: the run
        // loop goes on there, but a transfer on it ends the run.
        {"a loop on a clean page of game text",
         {j(kCode + 0xFF8), nop},
         {{kCode + 0xFF8, addiu(v0, v0, 1)},
          {kCode + 0xFFC, addiu(v0, v0, 1)},
          {kFar, addiu(a0, a0, 2)},
          {kFar + 4, addiu(a1, a1, -1)},
          {kFar + 8, bne(a1, zero, -3)},
          {kFar + 12, nop},
          {kFar + 16, jr(s0)},
          {kFar + 20, nop}},
         30,
         false,
         0,
         kStop,
         true,
         false,
         kFar},
        // The same blocks run again under a stop inside the last one, which
        // a chain reaches after transfers of its own: what the chains of the
        // first run found of those transfers must not carry a later chain
        // past the stop.
        {"a loop of three blocks", three_blocks, {}, 20},
        {"the same loop with a stop inside its last block",
         three_blocks,
         {},
         20,
         false,
         0,
         kCode + 0x24},
        // Past the service deadline with no device event, the debug poll's
        // count and the quiet exits' maintenance count.
        {"a long loop",
         {addiu(a0, a0, 3), addiu(a1, a1, -1), bne(a1, zero, -3), nop, jr(s0), nop},
         {},
         17000},
        // A store in a block entered from another unmasks a line: the
        // chain leaves at that block's transfer.
        {"an interrupt unmasked by a store in a chained block",
         {addiu(a0, a0, 1), addiu(t4, a1, -3), bne(t4, zero, 2), nop, sw(zero, t3, 4),
          addiu(a1, a1, -1), bne(a1, zero, -7), nop, jr(s0), nop},
         {},
         8,
         false,
         0,
         kVector,
         true,
         true},
        // The event the store schedules falls due in the loop, which stores
        // nothing: its line is taken at the next transfer.
        {"an interrupt raised while blocks chain",
         {sw(zero, t3, 0), addiu(a0, a0, 1), addiu(a1, a1, -1), bne(a1, zero, -3), nop, jr(s0),
          nop},
         {},
         400,
         false,
         500,
         kVector,
         true,
         true},
    };
    for (const Program& p : programs) {
        expect_same(p);
    }
}

// A block chained after another, checked whole before in the same chain
// (nothing to compare) and with no barrier, leaves its run where the exact
// road must take over in a late pass: a load that leaves the fast path (t0
// turns from a2, RAM, to the scratchpad) inside the block and as its last
// word before the transfer, an add that overflows in its delay slot, a store
// that rewrites a later word of its own block, and a jump to an unaligned
// address (the address errors raised there).
TEST_F(InterpBlockTest, ChainedBlocksHandOverWhereTheExactRoadMust) {
    constexpr uint32_t t5 = 13, t6 = 14, t7 = 15, t8 = 24;
    constexpr uint32_t kAdd5 = 9u << 26 | v0 << 16 | 5u;
    const std::vector<Program> programs = {
        {"a load off the fast path in a chained block",
         {lui(t5, 0x1F80), andi(t4, a1, 1), beq(t4, zero, 8), nop, sltiu(t7, a1, 3),
          R(35, zero, t7, t7), R(38, a2, t5, t8), R(36, t8, t7, t8), R(38, a2, t8, t0),
          lw(t6, t0, 0), addu(v0, v0, t6), addiu(v1, v1, 2), addiu(a1, a1, -1), bne(a1, zero, -13),
          nop, jr(s0), nop},
         {},
         9},
        // A load into r0 has no result but its address's checks: the row
        // does not pass over it as it passes over the nop after it.
        {"a load into r0 off the fast path in a chained block",
         {lui(t5, 0x1F80), andi(t4, a1, 1), beq(t4, zero, 8), nop, sltiu(t7, a1, 3),
          R(35, zero, t7, t7), R(38, a2, t5, t8), R(36, t8, t7, t8), R(38, a2, t8, t0),
          lw(zero, t0, 0), nop, addiu(v1, v1, 2), addiu(a1, a1, -1), bne(a1, zero, -13), nop,
          jr(s0), nop},
         {},
         9},
        // The same load as the last word before the transfer: a block whose
        // words run as one row hands over right at the row's end.
        {"a load off the fast path just before a chained block's transfer",
         {lui(t5, 0x1F80), andi(t4, a1, 1), beq(t4, zero, 8), nop, sltiu(t7, a1, 3),
          R(35, zero, t7, t7), R(38, a2, t5, t8), R(36, t8, t7, t8), R(38, a2, t8, t0),
          addu(v0, v0, t6), addiu(v1, v1, 2), addiu(a1, a1, -1), lw(t6, t0, 0), bne(a1, zero, -13),
          nop, jr(s0), nop},
         {},
         9},
        {"an overflow in the delay slot of a chained block",
         {addiu(a0, a0, 1), sltiu(t7, a1, 2), sll(t7, t7, 30), andi(t4, a1, 1), beq(t4, zero, 2),
          nop, addiu(v0, v0, 1), addiu(a1, a1, -1), bne(a1, zero, -9), R(32, t7, t7, t6), jr(s0),
          nop},
         {},
         9,
         false,
         0,
         kVector},
        // The store rewrites the word after it (t0: kCode + 0x2C) in the
        // last pass only, so that the block was checked whole before.
        {"a store into a later word of a chained block",
         {lui(a0, kAdd5 >> 16), ori(a0, a0, kAdd5 & 0xFFFFu), lui(t5, 0x8003), ori(t5, t5, 0x2C),
          sltiu(t7, a1, 2), R(35, zero, t7, t7), R(38, a2, t5, t8), R(36, t8, t7, t8),
          R(38, a2, t8, t0), sw(a0, t0, 0), nop, addiu(v0, zero, 1), addu(v1, v1, v0),
          addiu(a1, a1, -1), bne(a1, zero, -11), nop, jr(s0), nop},
         {},
         6},
        // A store in a delay slot rewrites the first word of the loop's
        // other block (t0: kCode + 0x10) in the last two passes: that
        // block, checked whole before, must be found changed where it runs
        // next.
        {"a store into an earlier chained block",
         {lui(a0, kAdd5 >> 16), ori(a0, a0, kAdd5 & 0xFFFFu), lui(t5, 0x8003), ori(t5, t5, 0x10),
          addiu(v0, zero, 1), sltiu(t7, a1, 3), R(35, zero, t7, t7), R(38, a2, t5, t8),
          R(36, t8, t7, t8), R(38, a2, t8, t0), beq(zero, zero, 1), nop, addu(v1, v1, v0),
          addiu(a1, a1, -1), bne(a1, zero, -11), sw(a0, t0, 0), jr(s0), nop},
         {},
         6},
        {"a jump to an unaligned address in a chained block",
         {lui(t5, 0x8003), ori(t5, t5, 0x1C), addiu(a1, a1, -1), sltiu(t4, a1, 1), addu(t6, t5, t4),
          jr(t6), nop, addiu(v0, v0, 1), bne(a1, zero, -7), nop, jr(s0), nop},
         {},
         6,
         false,
         0,
         kVector},
        // The same for calls: a JALR to the unaligned address, and a JAL
        // whose delay slot overflows in the last pass (its callee clears
        // the link it returns by, so that every call must make it).
        {"a call to an unaligned address in a chained block",
         {lui(t5, 0x8003), ori(t5, t5, 0x1C), addiu(a1, a1, -1), sltiu(t4, a1, 1), addu(t6, t5, t4),
          jalr(ra, t6), nop, addiu(v0, v0, 1), bne(a1, zero, -7), nop, jr(s0), nop},
         {},
         6,
         false,
         0,
         kVector},
        {"an overflow in the delay slot of a chained call",
         {addiu(a0, a0, 1), sltiu(t7, a1, 2), sll(t7, t7, 30), jal(kCode + 0x40), R(32, t7, t7, t6),
          addiu(a1, a1, -1), bne(a1, zero, -7), nop, jr(s0), nop},
         {{kCode + 0x40, addiu(v1, v1, 1)},
          {kCode + 0x44, jr(ra)},
          {kCode + 0x48, addiu(ra, zero, 0)}},
         9,
         false,
         0,
         kVector},
    };
    for (const Program& p : programs) expect_same(p);
}

}  // namespace
