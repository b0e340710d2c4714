// Fatal guest traps, dispatch targets without a routine and the bail ledger.
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <fstream>
#include <sstream>
#include <string>

#include "core/runloop/runloop_fixture.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/dirty_ram.h"

using namespace runloop_test;

namespace {

// Feeds traps, bad addresses and small stubs of guest code to the handlers that run when normal
// dispatch cannot go on. The stubs are assembled word by word with i_type and r_type, written to
// fake RAM at kStub and handed to psx_unknown_dispatch, which answers through cpu.pc or ends the
// process. Fatal paths run in a child under EXPECT_EXIT, and the parent then reads the report from
// psx_crash.txt. The bail ledger is checked without the machine fixture, on state shared by the
// whole process.
std::string crash_text() {
    std::ifstream f("psx_crash.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

constexpr uint32_t kStub = 0x80040000;

// The mask keeps an immediate out of the register fields: ADDIU t0, t0 with 0xFFFC gives
// 0x2508FFFC.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}
// The opcode field stays 0 and fn selects the operation, so JR t0 is 8 << 21 | 8 = 0x01000008.
// Fields are not masked; callers pass values that fit.
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
constexpr uint32_t kJ = 2, kAddiu = 9, kOri = 13, kLui = 15, kLw = 35;
constexpr uint32_t t0 = 8, t1 = 9, t2 = 10, a0 = 4;

class Traps : public Machine {
protected:
    void stub(std::initializer_list<uint32_t> words) {
        uint32_t at = kStub;
        for (uint32_t w : words) {
            fake_runloop::set_ram_word(at, w);
            at += 4;
        }
    }
};

TEST_F(Traps, FatalTrapsWriteOneLineAndHalt) {
    struct Case {
        const char* text;
        std::function<void(CPUState*)> trap;
    };
    // OVERFLOW reports this pc, while BREAK reports the address passed to it, so the two rows
    // expect different ones.
    cpu.pc = 0x80010020;
    const Case cases[] = {
        {"BREAK @ PC=0x80010010, code=0x00012",
         [](CPUState* c) { psx_break(c, 0x12, 0x80010010); }},
        {"OVERFLOW @ PC=0x80010020", [](CPUState* c) { psx_arith_overflow(c); }},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(c.trap(&cpu), ::testing::ExitedWithCode(1), c.text);
        EXPECT_EQ(crash_text(), std::string(c.text) + "\n");
    }
}

TEST_F(Traps, MisalignedAccessReportsTheGameTable) {
    cpu.gpr[31] = 0x80010088;
    fake_runloop::set_ram_word(0x800DFEE0, 0x11111111);
    EXPECT_EXIT(psx_unaligned_access(&cpu, 0x80123457, 0x80010040), ::testing::ExitedWithCode(1),
                "ADEL: addr=0x80123457 PC=0x80010040 ra=0x80010088");
    EXPECT_NE(crash_text().find("Callback table at 0x800DFEE0: [0]=0x11111111 [1]="),
              std::string::npos);
}

TEST_F(Traps, StubsAreFollowedToTheirTarget) {
    struct Case {
        const char* what;
        std::initializer_list<uint32_t> words;
        uint32_t pc;
    };
    cpu.gpr[t0] = 0x80060000;
    cpu.gpr[a0] = 2;
    // The table jump cases read this word: base 0x80080000 + 0x100, plus index a0 = 2 shifted left
    // by 2, is 0x80080108.
    fake_runloop::set_ram_word(0x80080108, 0x80090000);
    // J holds only 26 bits of word address, so 0x80050000 is stored as 0x14000 and the top four
    // bits come from the stub's own address. ADDIU sign-extends where ORI does not: 0x80070000 +
    // 0xFFFFFFFC wraps to 0x8006FFFC.
    const Case cases[] = {
        {"J", {kJ << 26 | (0x80050000u >> 2 & 0x03FFFFFFu)}, 0x80050000},
        {"JR t0", {r_type(t0, 0, 0, 0, 8)}, 0x80060000},
        {"LUI/ORI/JR",
         {i_type(kLui, 0, t0, 0x8007), i_type(kOri, t0, t0, 0x1234), r_type(t0, 0, 0, 0, 8)},
         0x80071234},
        {"LUI/ADDIU/JR with a negative low half",
         {i_type(kLui, 0, t0, 0x8007), i_type(kAddiu, t0, t0, 0xFFFC), r_type(t0, 0, 0, 0, 8)},
         0x8006FFFC},
        {"table jump",
         {i_type(kLui, 0, t0, 0x8008), i_type(kAddiu, t0, t0, 0x100), r_type(0, a0, t1, 2, 0),
          r_type(t0, t1, t0, 0, 0x21), i_type(kLw, t0, t0, 0), r_type(t0, 0, 0, 0, 8)},
         0x80090000},
        {"table jump with a NOP before the JR",
         {i_type(kLui, 0, t0, 0x8008), i_type(kAddiu, t0, t0, 0x100), r_type(0, a0, t1, 2, 0),
          r_type(t0, t1, t0, 0, 0x21), i_type(kLw, t0, t0, 0), 0, r_type(t0, 0, 0, 0, 8)},
         0x80090000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stub(c.words);
        cpu.pc = 0x1234;
        psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFFu);
        EXPECT_EQ(cpu.pc, c.pc);
        // Seven zero words cover the longest case, so a shorter stub is not followed by words left
        // from the case before.
        stub({0, 0, 0, 0, 0, 0, 0});
    }
}

TEST_F(Traps, TheBiosCallStubLoadsTheFunctionNumber) {
    // The last word sits in the delay slot of JR, so it takes effect although it follows the jump:
    // t1 must be loaded as well as pc.
    stub({i_type(kAddiu, 0, t2, 0xA0), r_type(t2, 0, 0, 0, 8), i_type(kAddiu, 0, t1, 0x3F)});
    psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFFu);
    EXPECT_EQ(cpu.pc, 0xA0u);
    EXPECT_EQ(cpu.gpr[t1], 0x3Fu);
}

TEST_F(Traps, ZeroTheSpecialAddressAndTheSentinelOutsideAnException) {
    cpu.pc = 5;
    psx_unknown_dispatch(&cpu, 0, 0);
    EXPECT_EQ(cpu.pc, 0u);
    cpu.pc = 5;
    psx_unknown_dispatch(&cpu, 0x80000E10, 0xE10);
    EXPECT_EQ(cpu.pc, 0u);

    g_async_rfe_resume_pc = 0x80015550;
    const uint64_t fired = g_async_rfe_fire_count;
    psx_unknown_dispatch(&cpu, 0x80000048, 0x48);
    EXPECT_EQ(cpu.pc, 0x80015550u);
    EXPECT_EQ(g_async_rfe_fire_count, fired + 1);
    EXPECT_EQ(g_sentinel_reach_async, 0x80015550u);
}

TEST_F(Traps, AMisalignedTargetWritesTheRegisterReport) {
    // t9 and one RAM word hold the bad target, which gives the register dump and the RAM scan
    // something to find. The scan for the aligned form must come up empty.
    cpu.gpr[25] = 0x80040002;
    fake_runloop::set_ram_word(0x80001230, 0x80040002);
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80040002, 0x40002), ::testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80040002");
    const std::string report = crash_text();
    EXPECT_NE(report.find("  aligned form: 0x80040000\n"), std::string::npos);
    EXPECT_NE(report.find("  $t9:          0x80040002\n"), std::string::npos);
    EXPECT_NE(report.find("dispatch_tail (last 2 of 2):\n    [  0] 0x80010000\n"),
              std::string::npos);
    EXPECT_NE(report.find("    RAM[0x80001230] = 0x80040002\n"), std::string::npos);
    EXPECT_NE(report.find("RAM scan for 0x80040000:\n    (not found in live PSX RAM)"),
              std::string::npos);
}

// With the switch at 0 the same target only clears pc. The second child sets the variable for
// itself alone and exits with 3 if pc is not 0.
TEST_F(Traps, AnUnmatchedTargetFailsFastUnlessSwitchedOff) {
    cpu.gpr[31] = 0x80010008;
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80044440, 0x44440), ::testing::ExitedWithCode(1),
                "FAIL-FAST unknown dispatch: addr=0x80044440 phys=0x00044440 ra=0x80010008");
    EXPECT_NE(crash_text().find("PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"), std::string::npos);
    // The switch is read once per process: read it first in a child.
    EXPECT_EXIT(
        {
            setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
            cpu.pc = 9;
            psx_unknown_dispatch(&cpu, 0x80044440, 0x44440);
            std::exit(cpu.pc == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BailLedger, CountsBailsPerSiteAndWildPc) {
    // Starting at 99 shows that the call writes both outputs for an empty ledger; outputs not
    // wanted may be null. The zeros hold only if nothing in the process has recorded a bail
    // before.
    uint64_t count = 99;
    uint32_t unique = 99;
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, &count, &unique);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(unique, 0u);
    psx_bail_record(0x80010010, 0x801FFF00, 0x80099990, 0x801FFE00);
    // psx_bail_record takes the site's stack pointer before the wild pc, while psx_bail_ledger_top
    // returns them the other way round. This site comes out on top with 3 bails against 1.
    for (int i = 0; i < 3; i++) psx_bail_record(0x80020020, 0x801FFF10, 0x80088880, 0x801FFE10);
    uint32_t ra = 0, wild = 0, site_sp = 0, guest_sp = 0;
    psx_bail_ledger_top(&ra, &wild, &site_sp, &guest_sp, &count, &unique);
    EXPECT_EQ(ra, 0x80020020u);
    EXPECT_EQ(wild, 0x80088880u);
    EXPECT_EQ(site_sp, 0x801FFF10u);
    EXPECT_EQ(guest_sp, 0x801FFE10u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(unique, 2u);
    EXPECT_EQ(g_bail_first_site_ra, 0x80010010u) << "the first bail stays latched";
}

}  // namespace
