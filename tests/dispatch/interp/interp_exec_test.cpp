// One instruction at a time: cycle charges against the runtime header's
// helpers, the held load of kernel code, the console's division results,
// overflow traps, RFE, COP0 moves, address errors, SYSCALL, BREAK, the GTE
// and unsupported words.
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "interp_fixture.h"

namespace {

using namespace asm_;

constexpr uint32_t kGame = 0x80020000u;    // game RAM: loads are seen at once
constexpr uint32_t kKernel = 0x80001000u;  // kernel RAM: loads are held back
// A word-aligned base, so the tests can form an aligned or a misaligned address just by choosing
// the offset; it lies apart from the code placed at the two bases above.
constexpr uint32_t kData = 0x80005000u;

// Cycles of straight-line blocks: the interpreter charges what the header's
// helpers charge when called the way translated code calls them.
struct CycleCase {
    // Both members describe one block: the words go through exec_one_fetched, while the callback
    // makes the header calls for the same words in the same order and does no arithmetic unless a
    // later charge needs it.
    const char* name;
    std::vector<uint32_t> code;
    std::function<void(CPUState*)> translated;
};

// Each block runs twice from the same prepared state, first through the interpreter and then
// through the header's helpers. The elapsed cycles and the load scoreboard left behind must agree,
// so a change to how either side charges has to be matched on the other.
TEST_F(InterpTest, CycleChargesEqualTheRuntimeHeaders) {
    const uint32_t A = kData;
    const std::vector<CycleCase> cases = {
        {"three ALU operations",
         {addu(v1, v0, a0), ori(t0, t0, 1), R(0, 0, t0, t1, 2)},
         [](CPUState* c) {
             // The mask has one bit for each register the instruction names, sources and
             // destination alike. Register zero is left out when it is only an operand, as in the
             // ADDIUs from zero further down.
             psx_cyc_step(c, 1u << v0 | 1u << a0 | 1u << v1);
             psx_cyc_step(c, 1u << t0);
             psx_cyc_step(c, 1u << t0 | 1u << t1);
         }},
        {"load then its use",
         {lw(v0, a0, 0), addu(v1, v0, v0), nop},
         [A](CPUState* c) {
             // A load passes its destination as a separate argument, so its mask holds the address
             // register alone. The next instruction names v0 in its own mask, which is how the use
             // of the loaded value is made known.
             psx_cyc_load_word(c, A, v0, 1u << a0);
             psx_cyc_step(c, 1u << v0 | 1u << v1);
             // A nop is a shift of register zero into itself, so its mask is bit 0 and not an
             // empty mask.
             psx_cyc_step(c, 1u);
         }},
        {"loads back to back",
         {lw(v0, a0, 0), lw(v1, a0, 4), lb(t0, a0, 1), addiu(t1, zero, 3), addu(t2, v0, v1)},
         [A](CPUState* c) {
             psx_cyc_load_word(c, A, v0, 1u << a0);
             psx_cyc_load_word(c, A + 4, v1, 1u << a0);
             psx_cyc_load_byte(c, A + 1, t0, 1u << a0);
             psx_cyc_step(c, 1u << t1);
             psx_cyc_step(c, 1u << v0 | 1u << v1 | 1u << t2);
         }},
        {"a load into the register loaded just before",
         {lw(v0, a0, 0), lw(v0, a0, 4), addiu(t1, zero, 3), addiu(t2, zero, 4)},
         [A](CPUState* c) {
             psx_cyc_load_word(c, A, v0, 1u << a0);
             psx_cyc_load_word(c, A + 4, v0, 1u << a0);
             // Neither of these two instructions names v0, so the block ends without a reader of
             // the loaded register, and what the loads left on the scoreboard is compared as well
             // as the time.
             psx_cyc_step(c, 1u << t1);
             psx_cyc_step(c, 1u << t2);
         }},
        {"unaligned pair",
         {lwl(v0, a0, 5), lwr(v0, a0, 2), addu(v1, v0, zero)},
         [A](CPUState* c) {
             // LWL and LWR merge into the old register value, so each result has to be stored
             // before the next call: the LWR takes the LWL's result as its input.
             c->gpr[v0] = psx_lwl(c, A + 5, c->gpr[v0], v0, 1u << a0);
             c->gpr[v0] = psx_lwr(c, A + 2, c->gpr[v0], v0, 1u << a0);
             psx_cyc_step(c, 1u << v0 | 1u << v1);
         }},
        {"product read early",
         {mult(a0, a1), mflo(v0), addiu(v1, v0, 1)},
         [](CPUState* c) {
             psx_cyc_step(c, 1u << a0 | 1u << a1);
             // The latency depends on the operand's value, which is why the preparation puts a
             // fixed 0x00012345 in a1. The multiply's own step is charged before the latency is
             // set.
             psx_muldiv_set(c, psx_mult_latency_s(int32_t(c->gpr[a1])));
             psx_cyc_step(c, 1u << v0);
             // MFLO charges its own step first and then waits for the product; swapping the two
             // calls would start the wait from a different cycle.
             psx_muldiv_stall(c);
             psx_cyc_step(c, 1u << v0 | 1u << v1);
         }},
        {"store after load",
         {lw(v0, a0, 0), sw(v0, a0, 8), lui(t0, 0x1234)},
         [A](CPUState* c) {
             psx_cyc_load_word(c, A, v0, 1u << a0);
             psx_cyc_step(c, 1u << a0 | 1u << v0);
             psx_cyc_step(c, 1u << t0);
         }},
    };
    for (const CycleCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Run before each of the two passes, since the first one changes registers, clock and
        // scoreboard. Power-on comes first so that the operands set after it are the ones both
        // passes start from.
        auto prepare = [&] {
            interp_power_on(cpu);
            cpu.gpr[a0] = A;
            cpu.gpr[a1] = 0x00012345u;
            put(A, {0x11111111u, 0x22222222u, 0x33333333u});
        };
        prepare();
        // Read after the preparation, so that only the block's own cycles are in the difference.
        uint64_t before = psx_get_cycle_count();
        uint32_t pc = kGame;
        for (uint32_t w : tc.code) {
            uint32_t next;
            g_dirty_ram.g_unsupported_seen = 0;
            // The word is handed over directly instead of being fetched from RAM, so the block is
            // not written at kGame; pc only tells the interpreter which address the word belongs
            // to.
            ASSERT_EQ(exec_one_fetched(&cpu, pc, w, &next), 0);
            pc = next;
        }
        const uint64_t interpreted = psx_get_cycle_count() - before;
        const uint32_t v0_interpreted = cpu.gpr[v0];
        // The scoreboard too: a credit left uncleared charges later, not here.
        const std::vector<uint8_t> credit(cpu.load_credit, cpu.load_credit + 33);
        // Copied by value here, because the second preparation resets the same fields in cpu.
        const std::vector<uint8_t> slots = {cpu.credit_slot, cpu.last_load_slot,
                                            cpu.pending_load_reg};

        prepare();
        before = psx_get_cycle_count();
        tc.translated(&cpu);
        EXPECT_EQ(interpreted, psx_get_cycle_count() - before);
        // Equality alone would also hold if both sides charged nothing.
        EXPECT_GT(interpreted, 0u);
        EXPECT_EQ(credit, std::vector<uint8_t>(cpu.load_credit, cpu.load_credit + 33));
        EXPECT_EQ(slots, (std::vector<uint8_t>{cpu.credit_slot, cpu.last_load_slot,
                                               cpu.pending_load_reg}));
        (void)v0_interpreted;
    }
}

TEST_F(InterpTest, AluBlockAndFirstLoadCostWhatTheConsoleCharges) {
    put(kGame, {addu(v1, v0, a0), ori(t0, t0, 1), addiu(t1, zero, 3), lw(v0, a0, 0)});
    cpu.gpr[a0] = kData;
    const uint64_t before = psx_get_cycle_count();
    // Stops short of kGame + 12, where the load is, so the three one-cycle operations are checked
    // before the load's cost is added.
    for (uint32_t pc = kGame; pc < kGame + 12; pc += 4) ASSERT_EQ(step(pc), 0);
    EXPECT_EQ(psx_get_cycle_count() - before, 3u);
    ASSERT_EQ(step(kGame + 12), 0);
    // A load after a non-load: its cycle, the RAM wait and the extra 2.
    EXPECT_EQ(psx_get_cycle_count() - before, 3u + 1 + PSX_RAM_LOAD_WAIT + 2);
}

// Kernel code sees a loaded value one instruction late; game code at once.
TEST_F(InterpTest, KernelLoadsAreSeenOneInstructionLate) {
    struct Case {
        uint32_t base;
        // v0 starts as 11 and RAM holds 77. The instruction right after the load reads 11 in
        // kernel code and 77 in game code; the one after that reads 77 in both.
        uint32_t first_reader_sees;
    };
    for (const Case& c : {Case{kKernel, 11u}, Case{kGame, 77u}}) {
        SCOPED_TRACE(c.base);
        interp_power_on(cpu);
        put(kData, {77u});
        put(c.base, {lw(v0, a0, 0), addu(v1, v0, zero), addu(t0, v0, zero)});
        cpu.gpr[a0] = kData;
        cpu.gpr[v0] = 11u;
        for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(step(c.base + 4 * i), 0);
        EXPECT_EQ(cpu.gpr[v1], c.first_reader_sees);
        EXPECT_EQ(cpu.gpr[t0], 77u);
    }
}

// When the register already holds the loaded value, an early and a late reader see the same thing,
// so the interpreter does not arm a pending load.
TEST_F(InterpTest, KernelLoadOfAnEqualValueHoldsNothing) {
    put(kData, {77u});
    put(kKernel, {lw(v0, a0, 0)});
    cpu.gpr[a0] = kData;
    cpu.gpr[v0] = 77u;
    ASSERT_EQ(step(kKernel), 0);
    EXPECT_EQ(g_dirty_ram.s_ld_pend_armed, 0);
}

// The LWL at kData + 5 puts 0x6655 in the upper half, giving 0x6655AAAA, and the LWR at kData + 2
// puts 0x4433 in the lower half. The LWR must merge with the LWL's value even if that is still
// held back; merging with the old register would lose 0x6655.
TEST_F(InterpTest, KernelUnalignedPairMergesBothHalves) {
    put(kData, {0x44332211u, 0x88776655u});
    // The word at kData + 2: 0x66554433.
    put(kKernel, {lwl(v0, a0, 5), lwr(v0, a0, 2), addu(v1, v0, zero), nop});
    cpu.gpr[a0] = kData;
    cpu.gpr[v0] = 0xAAAAAAAAu;
    // The fourth step, a nop, gives the held LWR result time to reach v0 before the register is
    // checked.
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(step(kKernel + 4 * i), 0);
    EXPECT_EQ(cpu.gpr[v0], 0x66554433u);
    EXPECT_EQ(cpu.gpr[v1], 0x6655AAAAu);  // only the LWL half was visible yet
}

TEST_F(InterpTest, DivisionGivesTheConsoleResults) {
    struct Case {
        uint32_t fn, n, d, lo, hi;
    };
    // Function 26 is the signed DIV and 27 the unsigned DIVU; lo takes the quotient and hi the
    // remainder. A zero divisor leaves the dividend in hi and all ones in lo, except that a
    // negative signed dividend gives 1. The most negative number divided by -1 does not fit in 32
    // bits and would be undefined in C++, so it needs its own path. Signed division truncates
    // toward zero: -7 / 2 gives -3, remainder -1.
    const Case cases[] = {
        {26, 7, 0, 0xFFFFFFFFu, 7},
        {26, uint32_t(-7), 0, 1, uint32_t(-7)},
        {26, 0, 0, 0xFFFFFFFFu, 0},
        {27, 7, 0, 0xFFFFFFFFu, 7},
        {27, 0x80000000u, 0, 0xFFFFFFFFu, 0x80000000u},
        {26, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0},
        {26, uint32_t(-7), 2, uint32_t(-3), uint32_t(-1)},
        {27, 0xFFFFFFF9u, 2, 0x7FFFFFFCu, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        put(kGame, {R(c.fn, a0, a1, 0)});
        cpu.gpr[a0] = c.n;
        cpu.gpr[a1] = c.d;
        ASSERT_EQ(step(kGame), 0);
        EXPECT_EQ(cpu.lo, c.lo);
        EXPECT_EQ(cpu.hi, c.hi);
    }
}

// ADD, ADDI and SUB overflow take the trap and leave the destination alone.
TEST_F(InterpTest, SignedOverflowTrapsWithoutWriting) {
    struct Case {
        const char* name;
        uint32_t insn, a, b;
        bool traps;
        // Compared only in the rows that do not trap; b likewise has no effect on the ADDI rows,
        // whose second operand is in the instruction.
        uint32_t result;
    };
    // Signed overflow is not the same as a carry: -1 + 1 carries out of bit 31 but gives a valid
    // 0, while 0 - 0x80000000 would be +2147483648, one more than the largest signed value.
    const Case cases[] = {
        {"ADD max + 1", add(v0, a0, a1), 0x7FFFFFFFu, 1, true, 0},
        {"ADD min + -1", add(v0, a0, a1), 0x80000000u, 0xFFFFFFFFu, true, 0},
        {"ADD -1 + 1", add(v0, a0, a1), 0xFFFFFFFFu, 1, false, 0},
        {"ADDI max + 1", addi(v0, a0, 1), 0x7FFFFFFFu, 0, true, 0},
        {"ADDI min - 1", addi(v0, a0, -1), 0x80000000u, 0, true, 0},
        {"ADDI 5 - 6", addi(v0, a0, -6), 5, 0, false, 0xFFFFFFFFu},
        {"SUB min - 1", sub(v0, a0, a1), 0x80000000u, 1, true, 0},
        {"SUB 0 - min", sub(v0, a0, a1), 0, 0x80000000u, true, 0},
        {"SUB 3 - 5", sub(v0, a0, a1), 3, 5, false, 0xFFFFFFFEu},
        {"ADDU wraps", addu(v0, a0, a1), 0x7FFFFFFFu, 1, false, 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake's list grows with each trap, so it is emptied for every row to let the size
        // check count this row's trap alone.
        fake_interp::state().traps.clear();
        put(kGame, {c.insn});
        cpu.gpr[a0] = c.a;
        cpu.gpr[a1] = c.b;
        // A value that no row produces, so a destination written before the trap would show.
        cpu.gpr[v0] = 0xDEADBEEFu;
        const int r = step(kGame);
        if (c.traps) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(cpu.gpr[v0], 0xDEADBEEFu);
            ASSERT_EQ(fake_interp::state().traps.size(), 1u);
            EXPECT_EQ(fake_interp::state().traps[0], "OVERFLOW 0x80020000");
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(cpu.gpr[v0], c.result);
            EXPECT_TRUE(fake_interp::state().traps.empty());
        }
    }
}

TEST_F(InterpTest, RfePopsTheModeStackKeepingBits4And5) {
    // Bits 5 to 2 are copied to bits 3 to 0, and bits 4 and 5 stay as they were. For example 0x30
    // is 110000 in binary: the low four bits become 1100 and the top two remain, giving 111100, or
    // 0x3C. The last row shows that the bits above the stack are kept.
    const uint32_t cases[][2] = {
        {0x0000003Cu, 0x0000003Fu},
        {0x0000000Fu, 0x00000003u},
        {0x00000030u, 0x0000003Cu},
        {0x10000405u, 0x10000401u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        put(kGame, {rfe});
        cpu.cop0[PSX_COP0_SR] = c[0];
        ASSERT_EQ(step(kGame), 0);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c[1]);
    }
    EXPECT_EQ(fake_interp::state().rfe_marks, 4u);
}

TEST_F(InterpTest, Cop0MovesAndCauseWriteMask) {
    put(kGame, {mtc0(t0, 13), mfc0(v0, 13), mtc0(t0, 3), mfc0(v1, 3)});
    cpu.cop0[PSX_COP0_CAUSE] = 0x00000400u;  // a hardware interrupt line
    // All ones, so every bit the write mask lets through is set. Cause must end as the old 0x400
    // plus 0x300, while register 3 takes the whole word.
    cpu.gpr[t0] = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(step(kGame + 4 * i), 0);
    EXPECT_EQ(cpu.gpr[v0], 0x00000700u);  // only bits 8 and 9 are written
    EXPECT_EQ(cpu.gpr[v1], 0xFFFFFFFFu);
}

// Enabling a pending software interrupt delivers it before the next instruction.
TEST_F(InterpTest, SrWriteDeliversAPendingSoftwareInterrupt) {
    auto& fake = fake_interp::state();
    // Stands for an interrupt being taken: the check moves pc to the vector, and step must then
    // return 1 and leave that pc alone.
    fake.on_check = [](CPUState* c) { c->pc = 0x80000080u; };
    put(kGame, {mtc0(t0, 12)});
    cpu.cop0[PSX_COP0_CAUSE] = 0x100u;
    // Bit 8 unmasks the software interrupt already pending in Cause, and bit 0 enables interrupts;
    // delivery needs both.
    cpu.gpr[t0] = 0x101u;
    EXPECT_EQ(step(kGame), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(fake.interrupt_checks, 1u);
    EXPECT_EQ(g_dirty_safe_resume_pc, 0u);

    // Interrupts still disabled: nothing is checked.
    cpu.gpr[t0] = 0x100u;
    uint32_t next = 0;
    EXPECT_EQ(step(kGame, &next), 0);
    EXPECT_EQ(next, kGame + 4);
    EXPECT_EQ(fake.interrupt_checks, 1u);
}

TEST_F(InterpTest, MisalignedAccessesEnterTheAddressErrorException) {
    struct Case {
        const char* name;
        uint32_t insn, address, code;
        bool bev;
    };
    const Case cases[] = {
        {"LW", lw(v0, a0, 2), kData + 2, 4, false},
        {"LH", I(33, a0, v0, 1), kData + 1, 4, false},
        {"SW", sw(v0, a0, 1), kData + 1, 5, false},
        {"SH", I(41, a0, v0, 3), kData + 3, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(kGame, {c.insn});
        put(kData, {0x12345678u});
        cpu.gpr[a0] = kData;
        cpu.gpr[v0] = 0xCAFEu;
        // The low six bits are 001101. Entering the exception shifts them left by two and drops
        // what leaves the field, giving 110100, or 0x34; the bits above, BEV included, must not
        // change.
        cpu.cop0[PSX_COP0_SR] = (c.bev ? PSX_SR_BEV : 0u) | 0x0000040Du;
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000000u | 0x400u | (7u << 2);
        EXPECT_EQ(step(kGame), 1);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kGame);
        // COP0 register 8 receives the faulting data address, not the address of the instruction.
        EXPECT_EQ(cpu.cop0[8], c.address);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, 0x34u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & ~0x3Fu, (c.bev ? PSX_SR_BEV : 0u) | 0x400u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x400u | (c.code << 2));
        // The BEV bit chooses between the ROM vector and the RAM vector.
        EXPECT_EQ(cpu.pc, c.bev ? 0xBFC00180u : 0x80000080u);
        EXPECT_EQ(cpu.gpr[v0], 0xCAFEu);
        EXPECT_EQ(word(kData), 0x12345678u);
    }
}

// An exception in a delay slot keeps its vector; the branch does not overwrite it.
TEST_F(InterpTest, ExceptionInADelaySlotKeepsItsVector) {
    put(kGame, {j(0x80030000u), lw(v0, a0, 1)});
    cpu.gpr[a0] = kData;
    EXPECT_EQ(step(kGame), 1);
    // The slot's fault has already set pc, so the jump must not go on to store its target
    // 0x80030000 there.
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kGame + 4);
}

TEST_F(InterpTest, MisalignedJumpRegisterFaultsBeforeItsDelaySlot) {
    put(kGame, {jr(t0), addiu(v0, zero, 9)});
    cpu.gpr[t0] = 0x80030002u;
    EXPECT_EQ(step(kGame), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[8], 0x80030002u);
    // A 9 here would mean that the slot had run.
    EXPECT_EQ(cpu.gpr[v0], 0u);
}

TEST_F(InterpTest, GteTransfersIgnoreAlignment) {
    put(kData, {0x11223344u, 0x55667788u});
    // The addresses kData + 2 and kData + 9 would raise an address error in LW or SW; both
    // transfers must complete with step returning 0.
    put(kGame, {I(50, a0, 5, 2), I(58, a0, 5, 9)});  // LWC2 r5, 2(a0); SWC2 r5, 9(a0)
    cpu.gpr[a0] = kData;
    ASSERT_EQ(step(kGame), 0);
    ASSERT_EQ(step(kGame + 4), 0);
    ASSERT_EQ(fake_interp::state().gte_data_writes.size(), 1u);
    EXPECT_EQ(fake_interp::state().gte_data_writes[0].first, 5u);
    ASSERT_EQ(fake_interp::state().precision_stores.size(), 1u);
    // The store is recorded with its address unrounded.
    EXPECT_EQ(fake_interp::state().precision_stores[0], kData + 9);
    EXPECT_EQ(g_debug_last_store_pc, kGame + 4);
}

TEST_F(InterpTest, GteMovesAndCommandsReachTheGte) {
    // The field at bit 21 selects the direction and the register set: 4 and 0 write and read data
    // registers, 6 and 2 write and read control registers. Register 9 is used for data and 3 for
    // control, so each read has to find what its own write stored.
    const uint32_t mtc2 = 18u << 26 | 4u << 21 | t0 << 16 | 9u << 11;
    const uint32_t ctc2 = 18u << 26 | 6u << 21 | t0 << 16 | 3u << 11;
    const uint32_t mfc2 = 18u << 26 | 0u << 21 | v0 << 16 | 9u << 11;
    const uint32_t cfc2 = 18u << 26 | 2u << 21 | v1 << 16 | 3u << 11;
    const uint32_t rtps = 0x4A180001u;
    put(kGame, {mtc2, ctc2, mfc2, cfc2, rtps});
    cpu.gpr[t0] = 0x1234u;
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(step(kGame + 4 * i), 0);
    EXPECT_EQ(cpu.gpr[v0], 0x1234u);
    EXPECT_EQ(cpu.gpr[v1], 0x1234u);
    ASSERT_EQ(fake_interp::state().gte_commands.size(), 1u);
    // Only the low 25 bits are passed on, here 0x180001; the opcode and the bit marking a command
    // are stripped.
    EXPECT_EQ(fake_interp::state().gte_commands[0], rtps & 0x1FFFFFFu);
}

TEST_F(InterpTest, SyscallAndBreakGoToTheRunLoopAndTraps) {
    auto& fake = fake_interp::state();
    uint32_t seen_pc = 0;
    fake.syscall = [&](CPUState* c) {
        // The handler must find pc already set to the SYSCALL's own address, so it is recorded
        // inside the call.
        seen_pc = c->pc;
        return 0u;
    };
    put(kGame, {0x0000000Cu, 0x0001234Du});
    uint32_t next = 0;
    EXPECT_EQ(step(kGame, &next), 0);
    EXPECT_EQ(seen_pc, kGame);
    EXPECT_EQ(next, kGame + 4);

    // The handler's return value decides who chooses the next address: 0 continues with the
    // following instruction, while 1 makes step return 1 and keep the pc the handler set.
    fake.syscall = [](CPUState* c) {
        c->pc = 0x80000080u;
        return 1u;
    };
    EXPECT_EQ(step(kGame), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);

    EXPECT_EQ(step(kGame + 4), 1);
    ASSERT_EQ(fake.traps.size(), 1u);
    // The code is the 20-bit field above the function bits: 0x1234D shifted right by 6 is 0x48D.
    EXPECT_EQ(fake.traps[0], "BREAK 0x80020004 code 0x0000048D");
}

TEST_F(InterpTest, UnsupportedWordsAreReportedNotRun) {
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        const char* reason;
    };
    const Case cases[] = {
        {"branch in a delay slot",
         {beq(zero, zero, 4), beq(zero, zero, 8)},
         "control-transfer in delay slot"},
        {"COP1", {0x44000000u}, "primary opcode"},
        {"opcode 63", {0xFC000000u}, "primary opcode"},
        {"REGIMM rt 5", {I(1, a0, 5, 4)}, "REGIMM rt"},
        {"COP0 TLB op", {0x42000002u}, "COP0 op"},
        {"COP2 rs 8", {18u << 26 | 8u << 21}, "COP2 op"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The abort counter adds up over the rows, so each one is measured against its value just
        // before the step.
        const uint64_t aborts = g_dirty_ram.g_dirty_ram_aborts;
        uint32_t a = kGame;
        // The words go to consecutive addresses but only the first is stepped; the second branch
        // of the first row is reached as the delay slot.
        for (uint32_t w : c.code) put(a, {w}), a += 4;
        step(kGame);
        EXPECT_EQ(g_dirty_ram.g_unsupported_seen, 1);
        EXPECT_STREQ(g_dirty_ram.g_unsupported_reason, c.reason);
        EXPECT_EQ(g_dirty_ram.g_dirty_ram_aborts, aborts + 1);
    }
}

TEST_F(InterpTest, UnimplementedSpecialFunctionChangesNoRegister) {
    // Distinct values in all registers but zero, so a stray write or a copy between registers
    // shows in the comparison below.
    for (uint32_t i = 0; i < 32; ++i) cpu.gpr[i] = i ? 0x1000u + i : 0u;
    CPUState before = cpu;
    put(kGame, {R(1, a0, a1, v0), R(5, a0, a1, v0), R(63, a0, a1, v0)});
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t next;
        EXPECT_EQ(step(kGame + 4 * i, &next), 0);
        // Unlike the words in the previous test, these pass as ordinary instructions: step returns
        // 0 and nothing is reported.
        EXPECT_EQ(g_dirty_ram.g_unsupported_seen, 0);
    }
    EXPECT_EQ(0, std::memcmp(before.gpr, cpu.gpr, sizeof cpu.gpr));
    EXPECT_EQ(before.hi, cpu.hi);
    EXPECT_EQ(before.lo, cpu.lo);
}

TEST_F(InterpTest, DecodableWordsAreThoseTheInterpreterRuns) {
    struct Case {
        uint32_t word;
        bool decodable;
    };
    // The predicate is narrower than what step lets pass: function 1 runs without effect in the
    // test above, yet counts as not decodable here. For opcode 1 the rt field decides, so 17 is
    // accepted and 2 is not.
    const Case cases[] = {
        {addu(v0, a0, a1), true},
        {0x0000000Cu, true},
        {R(1, 0, 0, 0), false},
        {R(40, 0, 0, 0), false},
        {I(1, a0, 17, 0), true},
        {I(1, a0, 2, 0), false},
        {rfe, true},
        {0x4A180001u, true},
        {0x44000000u, false},
        {I(50, 0, 0, 0), true},
        {I(58, 0, 0, 0), true},
        {I(39, 0, 0, 0), false},
        {I(48, 0, 0, 0), false},
        {lwr(v0, a0, 0), true},
        {0xFC000000u, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dirty_ram_word_looks_decodable(c.word), c.decodable) << std::hex << c.word;
}

}  // namespace
