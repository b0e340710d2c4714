// Register moves: the canonical forms that MFC2/CFC2 return and that
// MTC2/CTC2 leave behind.
#include <gtest/gtest.h>

#include <random>

#include "core/gte/gte_test_util.h"
#include "runtime/core/gte_state.h"

namespace {

using namespace Brantovex::GTE;

// Checks how GTE register moves turn 32-bit words into the form a register holds, looking both at
// what a read returns and at the word left in gte_data or gte_ctrl. The table tests start each row
// from a zeroed context, so no row sees what another left behind. Some put words straight into the
// arrays to test reads or the canonicalising pass alone, others go through the write functions to
// test what those derive. The random tests mix moves and commands under fixed seeds, so a failure
// repeats, and compare the file with a canonicalised copy or with GTEState.
struct ReadCase {
    GteReg stored;  // word put straight into the CPU context
    // May differ from the stored index: a word put in data register 14 is read through 15, and one
    // put in 30 comes back through 31 as a bit count.
    uint32_t read_index;
    uint32_t expected;
};

TEST(GteRegisters, ReadsReturnCanonicalForms) {
    // A 16-bit register takes its value from the low half alone: 0x0001FFFE has bit 15 set and
    // reads 0xFFFFFFFE, while 0xFFFF7FFF has it clear and reads 0x7FFF. Indices wrap at 256 before
    // the range check, so 257 reads register 1, but 32 + 256 becomes 32, which lies past the file
    // and reads 0.
    const ReadCase cases[] = {
        {D(0, 0x8001FFFF), 0, 0x8001FFFF},  // VXY0 full word
        {D(1, 0x0001FFFE), 1, 0xFFFFFFFE},  // VZ0 sign-extended
        {D(5, 0xFFFF7FFF), 5, 0x00007FFF},
        {D(7, 0xFFFF8001), 7, 0x00008001},  // OTZ zero-extended
        {D(8, 0x00008000), 8, 0xFFFF8000},  // IR0 sign-extended
        {D(11, 0x12340FFF), 11, 0x00000FFF},
        {D(14, 0xDEADBEEF), 15, 0xDEADBEEF},  // SXYP reads SXY2
        {D(19, 0xABCD1234), 19, 0x00001234},  // SZ3 zero-extended
        {D(23, 0xCAFEF00D), 23, 0xCAFEF00D},  // RES1
        {D(27, 0x80000000), 27, 0x80000000},  // MAC3
        {D(30, 0x00010000), 31, 15},          // LZCR from LZCS
        {D(1, 0x00000123), 257, 0x00000123},  // index taken modulo 256
        {D(0, 0x11111111), 32, 0},            // beyond the file
        {D(0, 0x11111111), 255, 0},
        {C(26, 0x00008000), 26, 0xFFFF8000},  // H reads sign-extended
        {C(4, 0x0000F000), 4, 0xFFFFF000},    // RT33
        {C(12, 0x12347FFF), 12, 0x00007FFF},  // L33
        {C(20, 0x00018000), 20, 0xFFFF8000},  // LB3
        {C(27, 0x0000FFFF), 27, 0xFFFFFFFF},  // DQA
        {C(29, 0x00008000), 29, 0xFFFF8000},  // ZSF3
        {C(30, 0x00017FFF), 30, 0x00007FFF},  // ZSF4
        {C(0, 0x80018002), 0, 0x80018002},    // matrix pairs are whole words
        {C(28, 0x80000001), 28, 0x80000001},  // DQB
        {C(31, 0x80001000), 31, 0x80001000},  // FLAG as stored
        {C(26, 0x00008000), 32 + 256, 0},
    };
    for (const ReadCase& c : cases) {
        // The word bypasses the write functions, so any extension or masking seen here is the work
        // of the read.
        CPUState cpu = zeroed_cpu();
        (c.stored.ctrl ? cpu.gte_ctrl : cpu.gte_data)[c.stored.index] = c.stored.value;
        const uint32_t got =
            c.stored.ctrl ? gte_read_ctrl(&cpu, c.read_index) : gte_read_data(&cpu, c.read_index);
        EXPECT_EQ(got, c.expected) << gte_reg_name(c.stored) << " read as " << c.read_index;
    }
}

TEST(GteRegisters, PackedIrSaturatesEachComponent) {
    // IRGB takes each IR divided by 128 and clamped to 0..31, with IR1 in bits 0-4, IR2 in 5-9 and
    // IR3 in 10-14. In the third row 0x0F80 gives 31, 0x0080 gives 1 and 0x007F gives 0.
    struct {
        uint32_t ir1, ir2, ir3, irgb;
    } const cases[] = {
        {0x7FFF, 0, 0, 31},                       // far above 31 << 7
        {0x8000, 0, 0, 0},                        // -32768: negative gives 0
        {0x0F80, 0x0080, 0x007F, 31 | (1 << 5)},  // exact 31, 1, and just under 1
        {0xFFFF, 0x0100, 0x0FFF, (2 << 5) | (31 << 10)},
    };
    for (const auto& c : cases) {
        CPUState cpu = zeroed_cpu();
        gte_load(cpu, {D(9, c.ir1), D(10, c.ir2), D(11, c.ir3)});
        EXPECT_EQ(gte_read_data(&cpu, 28), c.irgb) << std::hex << c.ir1;
        EXPECT_EQ(gte_read_data(&cpu, 29), c.irgb);
        // The reads above cannot tell a stored word from one worked out on the spot, so the array
        // is checked as well: writing IR1 to IR3 must refresh both packed words.
        EXPECT_EQ(cpu.gte_data[28], c.irgb) << "IRGB word kept canonical";
        EXPECT_EQ(cpu.gte_data[29], c.irgb) << "ORGB word kept canonical";
    }
}

TEST(GteRegisters, IrgbWriteSetsIrAndOrgbWriteIsDiscarded) {
    CPUState cpu = zeroed_cpu();
    // Bits 15-31 are set to show that they are dropped. The three 5-bit fields hold 1, 31 and 3,
    // and each is multiplied by 128 on its way to IR1, IR2 and IR3.
    gte_write_data(&cpu, 28, 0xFFFF8000u | (3 << 10) | (31 << 5) | 1);
    EXPECT_EQ(gte_read_data(&cpu, 9), 1u << 7);
    EXPECT_EQ(gte_read_data(&cpu, 10), 31u << 7);
    EXPECT_EQ(gte_read_data(&cpu, 11), 3u << 7);
    EXPECT_EQ(cpu.gte_data[28], (3u << 10) | (31 << 5) | 1);
    EXPECT_EQ(cpu.gte_data[29], cpu.gte_data[28]);

    // Had this write been taken, all three fields would read 31. IR1 is read again afterwards to
    // show that it did not reach the IR registers either.
    gte_write_data(&cpu, 29, 0x7FFF);
    EXPECT_EQ(gte_read_data(&cpu, 29), (3u << 10) | (31 << 5) | 1);
    EXPECT_EQ(gte_read_data(&cpu, 9), 1u << 7);
}

TEST(GteRegisters, SxyFifo) {
    CPUState cpu = zeroed_cpu();
    // Each write to SXYP moves SXY1 to SXY0 and SXY2 to SXY1 before the new word lands in SXY2, so
    // three writes fill the FIFO with the oldest word at 12.
    gte_write_data(&cpu, 15, 0x00010001);
    gte_write_data(&cpu, 15, 0x00020002);
    gte_write_data(&cpu, 15, 0x00030003);
    EXPECT_EQ(gte_read_data(&cpu, 12), 0x00010001u);
    EXPECT_EQ(gte_read_data(&cpu, 13), 0x00020002u);
    EXPECT_EQ(gte_read_data(&cpu, 14), 0x00030003u);
    EXPECT_EQ(gte_read_data(&cpu, 15), 0x00030003u);

    gte_write_data(&cpu, 14, 0x00090009);  // sets SXYP too, no shift
    EXPECT_EQ(gte_read_data(&cpu, 12), 0x00010001u);
    EXPECT_EQ(gte_read_data(&cpu, 13), 0x00020002u);
    // A read of 15 returns SXY2 anyway and would hide a stale SXYP word, so both are taken from
    // the array.
    EXPECT_EQ(cpu.gte_data[14], 0x00090009u);
    EXPECT_EQ(cpu.gte_data[15], 0x00090009u);

    // Writing SXY0 replaces that one entry. SXY1 must keep its word, since nothing but a write to
    // 15 shifts the FIFO among the moves tested here.
    gte_write_data(&cpu, 12, 0x00050005);
    EXPECT_EQ(gte_read_data(&cpu, 12), 0x00050005u);
    EXPECT_EQ(gte_read_data(&cpu, 13), 0x00020002u);
}

TEST(GteRegisters, LeadingBitCount) {
    // LZCR is the length of the run of top bits equal to bit 31, from 1 to 32. 0xFFFF0000 starts
    // with 16 ones, 0x00010000 with 15 zeros, and 0 and 0xFFFFFFFF are one run of 32.
    const struct {
        uint32_t lzcs, lzcr;
    } cases[] = {{0, 32},         {0xFFFFFFFF, 32}, {0x00010000, 15}, {0xFFFF0000, 16},
                 {0x80000000, 1}, {0x7FFFFFFF, 1},  {1, 31},          {0xFFFFFFFE, 31}};
    for (const auto& c : cases) {
        CPUState cpu = zeroed_cpu();
        gte_write_data(&cpu, 30, c.lzcs);
        EXPECT_EQ(gte_read_data(&cpu, 31), c.lzcr) << std::hex << c.lzcs;
        EXPECT_EQ(cpu.gte_data[31], c.lzcr) << "LZCR word derived on write";
        EXPECT_EQ(gte_read_data(&cpu, 30), c.lzcs);
        // No row expects 7, so a 7 that did get stored would be noticed.
        gte_write_data(&cpu, 31, 7);  // read-only: derived again
        EXPECT_EQ(cpu.gte_data[31], c.lzcr);
    }
}

TEST(GteRegisters, DataWritesStoreCanonicalWords) {
    // The stored column is the array word, not a read: 0x1234F000 sent to VZ0 is kept as
    // 0xFFFFF000, and 0xFFFF0123 sent to register 3 as 0x0123.
    const struct {
        uint32_t index, value, stored;
    } cases[] = {
        {0, 0xFFFF8000, 0xFFFF8000},  {1, 0x1234F000, 0xFFFFF000},  {3, 0xFFFF0123, 0x00000123},
        {6, 0x2C112233, 0x2C112233},  {7, 0xFFFF9000, 0x00009000},  {8, 0x00018000, 0xFFFF8000},
        {16, 0xFFFFFFFF, 0x0000FFFF}, {19, 0x00018001, 0x00008001}, {22, 0xDEADBEEF, 0xDEADBEEF},
        {23, 0x12345678, 0x12345678}, {24, 0x80000000, 0x80000000}, {27, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        CPUState cpu = zeroed_cpu();
        gte_write_data(&cpu, c.index, c.value);
        EXPECT_EQ(cpu.gte_data[c.index], c.stored) << "data " << c.index;
        // Flipping bit 0 alters the low half, so even a register that keeps 16 bits ends up
        // different: for index 1 the word becomes 0xFFFFF001. If an index above 255 were ignored,
        // the old word would remain and the check below would fail.
        gte_write_data(&cpu, c.index + 256, c.value ^ 0x00010001);  // modulo 256
        EXPECT_NE(cpu.gte_data[c.index], c.stored) << "data " << c.index + 256;
    }
    CPUState cpu = zeroed_cpu();
    const CPUState before = cpu;
    gte_write_data(&cpu, 32, 0xFFFFFFFF);
    gte_write_ctrl(&cpu, 200, 0xFFFFFFFF);
    // The zeroed context still has LZCR 0 rather than 32, so a refused write must leave even that
    // derived word alone. Index 200 is below 256 and therefore does not wrap into the file.
    EXPECT_EQ(0, std::memcmp(&cpu, &before, sizeof cpu)) << "writes past the file are ignored";
}

TEST(GteRegisters, ControlWrites) {
    // For FLAG, bit 31 is rebuilt from the error bits below it: 0x2000 is stored as 0x80002000,
    // but a lone 0x80000000 becomes 0 because no error bit backs it. 0xFFFFFFFF loses bits 0-11
    // and keeps a derived bit 31, giving 0xFFFFF000.
    const struct {
        uint32_t index, value, stored;
    } cases[] =
        {
            {31, 0x00000FFF, 0x00000000},  // bits 0-11 never stored
            {31, 0x00001000, 0x00001000},  // bit 12 is outside the error summary
            {31, 0x00002000, 0x80002000},
            {31, 0x00080000, 0x00080000},  // bits 19-22 are outside it too
            {31, 0x00800000, 0x80800000},
            {31, 0x80000000, 0x00000000},  // bit 31 is derived, not written
            {31, 0xFFFFFFFF, 0xFFFFF000},
            {26, 0x00008000, 0xFFFF8000},  // H
            {4, 0x12348000, 0xFFFF8000},
            {12, 0x00017FFF, 0x00007FFF},
            {20, 0xFFFF0001, 0x00000001},
            {27, 0x0000C000, 0xFFFFC000},
            {29, 0x00008000, 0xFFFF8000},
            {30, 0x00010001, 0x00000001},
            {0, 0x80018002, 0x80018002},
            {5, 0xFFFFFFFF, 0xFFFFFFFF},
            {24, 0x80000000, 0x80000000},
            {28, 0x12345678, 0x12345678},
        };
    for (const auto& c : cases) {
        CPUState cpu = zeroed_cpu();
        gte_write_ctrl(&cpu, c.index, c.value);
        EXPECT_EQ(cpu.gte_ctrl[c.index], c.stored)
            << "ctrl " << c.index << " = " << std::hex << c.value;
    }
}

// Words placed in the context directly (a loaded save state) are brought to
// canonical form by the explicit call the load makes.
TEST(GteRegisters, CanonicalisationOfDirectlyStoredWords) {
    // Writes the arrays directly, since gte_write_data would extend the values and refresh the
    // derived words, leaving nothing for the pass to put right.
    auto dirty = [] {
        CPUState cpu = zeroed_cpu();
        cpu.gte_data[1] = 0x0000FFFF;   // VZ0 -1 not sign-extended
        cpu.gte_data[7] = 0xABCD0010;   // OTZ
        cpu.gte_data[9] = 0x00000F80;   // IR1, IRGB stale
        cpu.gte_data[10] = 0x0000FFFF;  // IR2 = -1
        cpu.gte_data[14] = 0x00420042;  // SXYP stale
        cpu.gte_data[17] = 0x00010005;  // SZ1
        cpu.gte_data[30] = 0x00000100;  // LZCR stale
        cpu.gte_ctrl[26] = 0x0000F000;  // H
        cpu.gte_ctrl[31] = 0x00002000;  // FLAG left as it is
        cpu.gte_data[24] = 0x12345678;  // full words untouched
        return cpu;
    };
    auto check = [](const CPUState& cpu, const char* how) {
        EXPECT_EQ(cpu.gte_data[1], 0xFFFFFFFFu) << how;
        EXPECT_EQ(cpu.gte_data[7], 0x10u) << how;
        EXPECT_EQ(cpu.gte_data[10], 0xFFFFFFFFu) << how;
        EXPECT_EQ(cpu.gte_data[15], 0x00420042u) << how;
        EXPECT_EQ(cpu.gte_data[17], 5u) << how;
        // IR1 is 0x0F80, which packs to 31, while IR2 at -1 clamps to 0 and IR3 is 0, so only the
        // lowest field is set.
        EXPECT_EQ(cpu.gte_data[28], 31u) << how;
        EXPECT_EQ(cpu.gte_data[29], 31u) << how;
        // The highest set bit of 0x100 is bit 8, which leaves 23 zeros above it.
        EXPECT_EQ(cpu.gte_data[31], 23u) << how;
        EXPECT_EQ(cpu.gte_ctrl[26], 0xFFFFF000u) << how;
        // Unlike a control write, which would store 0x80002000 for this value, the pass does not
        // derive bit 31.
        EXPECT_EQ(cpu.gte_ctrl[31], 0x00002000u) << how;
        EXPECT_EQ(cpu.gte_data[24], 0x12345678u) << how;
    };
    CPUState a = dirty();
    gte_canonicalize_cpu_state(&a);
    check(a, "explicit");
}

// The moves and commands store only the words they change, so each must
// leave a canonical file canonical: after every step a whole-file pass
// changes nothing. Commands cover the in-place bodies and the full path.
TEST(GteRegisters, MovesAndCommandsKeepTheFileCanonical) {
    // The picker below takes value % 22, the number of entries here, so the two must change
    // together: a further entry would never run, and one fewer would be read past the end.
    const uint32_t commands[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                 0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
    std::mt19937 rng(777);
    for (int round = 0; round < 40; round++) {
        CPUState cpu = zeroed_cpu();
        for (uint32_t r = 0; r < 32; r++) {
            cpu.gte_data[r] = rng();
            cpu.gte_ctrl[r] = rng();
        }
        if (round % 2) cpu.gte_ctrl[26] = rng() % 0x400;  // H that divides
        // Random words are not canonical, and a step need not repair words it does not touch, so
        // the file has to start in order.
        gte_canonicalize_cpu_state(&cpu);
        for (int step = 0; step < 200; step++) {
            const uint32_t pick = rng() % 3, value = rng();
            const uint32_t reg = rng() % 40;  // some beyond the file
            if (pick == 0) {
                gte_write_data(&cpu, reg, value);
            } else if (pick == 1) {
                gte_write_ctrl(&cpu, reg, value);
            } else {
                // The mask keeps bits 6-24, which hold the sf, lm, mx, v and cv fields, and clears
                // the low six bits for the command number.
                const uint32_t word = (value & 0x1FFFFC0) | commands[value % 22];
                execute_on_words(cpu, word);
            }
            // The pass runs on a copy because canonicalising the live context would repair the
            // very error being looked for.
            CPUState pass = cpu;
            canonicalize(pass);
            ASSERT_EQ(0, std::memcmp(cpu.gte_data, pass.gte_data, sizeof cpu.gte_data))
                << "round " << round << " step " << step << " kind " << pick << " reg " << reg
                << " value " << std::hex << value;
            ASSERT_EQ(0, std::memcmp(cpu.gte_ctrl, pass.gte_ctrl, sizeof cpu.gte_ctrl))
                << "round " << round << " step " << step << " kind " << pick << " reg " << reg
                << " value " << std::hex << value;
        }
    }
}

// A zeroed context (reset) is canonical but for LZCR, which reads 32 for
// LZCS 0: the first move or command stores it, as a whole-file pass did.
TEST(GteRegisters, FirstMoveOrCommandStoresTheLzcrOfAZeroedContext) {
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*run)(CPUState&);
    } cases[] = {
        {"data write", [](CPUState& c) { gte_write_data(&c, 0, 5); }},
        {"control write", [](CPUState& c) { gte_write_ctrl(&c, 26, 5); }},
        {"RTPS", [](CPUState& c) { execute_on_words(c, 0x01); }},
        {"RTPT", [](CPUState& c) { execute_on_words(c, 0x30); }},
        {"NCLIP", [](CPUState& c) { execute_on_words(c, 0x06); }},
        {"AVSZ3", [](CPUState& c) { execute_on_words(c, 0x2D); }},
        {"SQR", [](CPUState& c) { execute_on_words(c, 0x28); }},
    };
    for (const auto& c : cases) {
        CPUState cpu = zeroed_cpu();
        c.run(cpu);
        // Taken from the array, since reading LZCR derives 32 from LZCS 0 whether or not the word
        // was stored.
        EXPECT_EQ(cpu.gte_data[31], 32u) << c.what;
    }
}

// The GTEState-side moves follow the same rules as the CPU-side ones, and a
// canonical register file survives unpack and write-back unchanged.
TEST(GteRegisters, StateMovesAgreeWithCpuMoves) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; round++) {
        CPUState cpu = zeroed_cpu();
        for (uint32_t r = 0; r < 32; r++) {
            // Filling through the moves leaves the file canonical, which the round trip below
            // relies on. Later writes undo earlier ones: index 28 replaces the IR1 to IR3 written
            // at 9 to 11.
            gte_write_data(&cpu, r, rng());
            gte_write_ctrl(&cpu, r, rng());
        }
        CPUState copy = cpu;
        GTEState st;
        unpack(cpu, st);
        write_back(st, copy);
        ASSERT_EQ(0, std::memcmp(cpu.gte_data, copy.gte_data, sizeof cpu.gte_data)) << round;
        ASSERT_EQ(0, std::memcmp(cpu.gte_ctrl, copy.gte_ctrl, sizeof cpu.gte_ctrl)) << round;

        const uint32_t reg = rng() % 34, value = rng();
        gte_write_data(&cpu, reg, value);
        gte_mtc2(st, reg, value);
        // Every register is read after a single write, so side effects such as the FIFO shift or
        // the IR values set by IRGB are compared too, as are indices 32 and 33 past the file.
        for (uint32_t r = 0; r < 34; r++)
            ASSERT_EQ(gte_mfc2(st, r), gte_read_data(&cpu, r)) << "MTC2 " << reg << ", read " << r;
        gte_write_ctrl(&cpu, reg, value);
        gte_ctc2(st, reg, value);
        for (uint32_t r = 0; r < 34; r++)
            ASSERT_EQ(gte_cfc2(st, r), gte_read_ctrl(&cpu, r)) << "CTC2 " << reg << ", read " << r;
    }
}

}  // namespace
