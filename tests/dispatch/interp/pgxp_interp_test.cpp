// Precision-geometry shadows following interpreted code: projected screen
// positions seeded in the GTE's SXY shadows travel through MFC2, ALU
// instructions, stores and loads exactly as far as the values still match.
#include <cmath>

#include "interp_fixture.h"
#include "runtime/core/pgxp.h"

namespace {

using namespace asm_;

// Instruction words go at kCode and guest data at kPacket, 64 KB apart, so the small offsets that
// the tests store at never touch the code being stepped.
constexpr uint32_t kCode = 0x80010000u;
constexpr uint32_t kPacket = 0x80020000u;

int32_t fx(double v) { return int32_t(std::lround(v * 65536.0)); }
// Packs a vertex word with y in the high half and x in the low half. The mask stops the sign bits
// of a negative x from spilling into y: xy(-4, 7) is 0x0007FFFC.
uint32_t xy(int32_t x, int32_t y) { return (uint32_t(y) << 16) | (uint32_t(x) & 0xFFFFu); }

// A copy of one shadow taken at the moment of the call, so it has to be fetched again after
// further instructions run. When exists is false the other fields say nothing about a shadow.
struct Shadow {
    uint32_t current = 0, value = 0, flags = 0;
    int32_t x = 0, y = 0, z = 0;
    bool exists = false;
};
Shadow shadow(int kind, uint32_t index) {
    Shadow s;
    s.exists = pgxp_debug_shadow(kind, index, &s.current, &s.value, &s.flags, &s.x, &s.y, &s.z);
    return s;
}
Shadow gpr_shadow(uint32_t r) { return shadow(1, r); }
Shadow mem_shadow(uint32_t address) { return shadow(0, address); }

// The shadow settings are global and outlive a test, which is why TearDown switches tracking off
// again. Tests that loop call SetUp themselves to start each turn afresh.
class PgxpInterp : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        pgxp_set_enabled(1);
        pgxp_invalidate_all();
        // CPU mode is on by default here, so a test that wants it off must say so after SetUp, not
        // before.
        pgxp_set_cpu_mode(1);
        pgxp_set_position_fallback(0);
        pgxp_set_preserve_projection(0);
        pgxp_set_tolerance(0.5f);
        cpu.gpr[a0] = kPacket;
    }
    void TearDown() override {
        pgxp_set_cpu_mode(0);
        pgxp_set_position_fallback(1);
        pgxp_set_enabled(0);
    }
    // Seeds SXY2 (GTE register 14) with a word and its precise position.
    void seed_sxy(int i, int32_t sx, int32_t sy, double x, double y, int16_t z) {
        // The guest register and its shadow get the same word, because a shadow counts only while
        // its value matches. Index i from 0 to 2 selects GTE registers 12 to 14.
        cpu.gte_data[12 + i] = xy(sx, sy);
        pgxp_test_seed_gte_sxy(i, xy(sx, sy), fx(x), fx(y), z, 1);
    }
    // Runs straight-line code one instruction at a time.
    void run(std::initializer_list<uint32_t> code) {
        put(kCode, code);
        // A failed ASSERT leaves only this helper, so the calling test goes on to its own
        // expectations. The printed index tells which instruction stopped.
        for (uint32_t i = 0; i < code.size(); i++) ASSERT_EQ(step(kCode + 4 * i), 0) << i;
    }
};

TEST_F(PgxpInterp, PropagationTable) {
    constexpr uint32_t XY = PGXP_X_VALID | PGXP_Y_VALID, XYZ = XY | PGXP_Z_VALID;
    struct Case {
        const char* name;
        bool cpu_mode;
        std::vector<uint32_t> code;
        int kind;  // 1: register, 0: memory word
        uint32_t index;
        uint32_t flags;
        double x, y;  // checked for the valid components
        int32_t z;
    };
    // SXY1 = (60, 40) at (60.5, 40.25) depth 300; SXY2 = (100, 50) at
    // (100.25, 50.75) depth 500; SXY0 = (0xFFFC = -4, 7) at (-3.75, 7.5).
    const Case cases[] = {
        {"LUI then ORI builds an exact pair",
         false,
         {lui(t0, 0x0010), ori(t0, t0, 0x0020)},
         1,
         t0,
         XY,
         32.0,
         16.0,
         0},
        {"ADDIU 8 moves x, keeps y and depth",
         true,
         {mfc2(t0, 14), addiu(t1, t0, 8)},
         1,
         t1,
         XYZ,
         108.25,
         50.75,
         500},
        {"ADDIU outside CPU mode", false, {mfc2(t0, 14), addiu(t1, t0, 8)}, 1, t1, 0, 0, 0, 0},
        {"ADDIU 0 copies in any mode",
         false,
         {mfc2(t0, 14), addiu(t1, t0, 0)},
         1,
         t1,
         XYZ,
         100.25,
         50.75,
         500},
        {"ADDIU carrying out of the low half",
         true,
         {mfc2(t0, 12), addiu(t1, t0, 8)},
         1,
         t1,
         0,
         0,
         0,
         0},
        {"SUB: depth passes from the first operand",
         true,
         {mfc2(t0, 14), lui(t1, 1), ori(t1, t1, 2), sub(t2, t0, t1)},
         1,
         t2,
         XYZ,
         98.25,
         49.75,
         500},
        {"SUB: no depth when both carry one",
         true,
         {mfc2(t0, 14), mfc2(t1, 13), sub(t2, t0, t1)},
         1,
         t2,
         XY,
         39.75,
         10.5,
         0},
        {"SUBU: no depth from the second operand",
         true,
         {mfc2(t1, 14), lui(t0, 0x0100), ori(t0, t0, 0x0200), subu(t2, t0, t1)},
         1,
         t2,
         XY,
         512 - 100.25,
         256 - 50.75,
         0},
        {"SRL 16 moves y to x", true, {mfc2(t0, 14), srl(t1, t0, 16)}, 1, t1, XY, 50.75, 0, 0},
        {"SRL 15 is plain", true, {mfc2(t0, 14), srl(t1, t0, 15)}, 1, t1, 0, 0, 0, 0},
        {"SLL 16 moves x to y", true, {mfc2(t0, 14), sll(t1, t0, 16)}, 1, t1, XY, 0, 100.25, 0},
        {"AND keeping the GPU's 11 bits",
         false,
         {mfc2(t0, 14), lui(t1, 0x07FF), ori(t1, t1, 0x07FF), and_(t2, t0, t1)},
         1,
         t2,
         XYZ,
         100.25,
         50.75,
         500},
        {"$zero destination", true, {mfc2(t0, 14), addu(zero, t0, zero)}, 1, zero, 0, 0, 0, 0},
        {"SW then LW",
         false,
         {mfc2(t0, 14), sw(t0, a0, 0), lw(t1, a0, 0)},
         1,
         t1,
         XYZ,
         100.25,
         50.75,
         500},
        {"LH of the high half",
         false,
         {mfc2(t0, 14), sw(t0, a0, 0), lh(t1, a0, 2)},
         1,
         t1,
         XY,
         50.75,
         0,
         0},
        {"SH keeps the other half",
         false,
         {mfc2(t0, 14), sw(t0, a0, 0), addiu(t1, zero, 0x1234), sh(t1, a0, 0)},
         0,
         kPacket,
         PGXP_Y_VALID,
         0,
         50.75,
         0},
        {"SH of a matching precise half",
         false,
         {mfc2(t0, 14), sw(t0, a0, 0), sh(t0, a0, 2)},
         0,
         kPacket,
         XY,
         100.25,
         100.25,
         0},
        {"SB loses the half it hits",
         false,
         {mfc2(t0, 14), sw(t0, a0, 0), sb(t0, a0, 3)},
         0,
         kPacket,
         PGXP_X_VALID,
         100.25,
         0,
         0},
        {"SWC2 copies the GTE shadow",
         false,
         {swc2(14, a0, 0), lw(t1, a0, 0)},
         1,
         t1,
         XYZ,
         100.25,
         50.75,
         500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registers and shadows from the previous case must not leak into this one. The mode is
        // set afterwards because SetUp turns it on.
        SetUp();
        pgxp_set_cpu_mode(c.cpu_mode);
        // The low half 0xFFFC is chosen for the carry case: adding 8 turns 0x0007FFFC into
        // 0x00080004, which changes y as well, so neither component may stay precise.
        seed_sxy(0, -4, 7, -3.75, 7.5, 0);
        seed_sxy(1, 60, 40, 60.5, 40.25, 300);
        seed_sxy(2, 100, 50, 100.25, 50.75, 500);
        put(kCode, {});
        // run() takes an initializer list and cannot accept the vector of a case, so the words are
        // placed and stepped one by one.
        for (uint32_t i = 0; i < c.code.size(); i++) {
            put(kCode + 4 * i, {c.code[i]});
            ASSERT_EQ(step(kCode + 4 * i), 0) << i;
        }
        const Shadow s = shadow(c.kind, c.index);
        ASSERT_TRUE(s.exists);
        // Register 0 has a shadow slot, but it must stay not current, so the checks below do not
        // apply to it.
        if (c.kind == 1 && c.index == 0) {
            EXPECT_EQ(s.current, 0u) << "$zero never gets a shadow";
            continue;
        }
        // An imprecise result still leaves a current shadow: after SRL 15 it holds the new
        // register value with no component flagged valid.
        EXPECT_EQ(s.current, 1u);
        EXPECT_EQ(s.value, c.kind == 1 ? cpu.gpr[c.index] : word(c.index));
        EXPECT_EQ(s.flags, c.flags);
        // Coordinates are compared only where the flag is set, so a 0 in the table is a filler for
        // an invalid component but a real expectation for a valid one, such as y after SRL 16.
        if (c.flags & PGXP_X_VALID) EXPECT_EQ(s.x, fx(c.x));
        if (c.flags & PGXP_Y_VALID) EXPECT_EQ(s.y, fx(c.y));
        if (c.flags & PGXP_Z_VALID) EXPECT_EQ(s.z, c.z);
    }
}

TEST_F(PgxpInterp, RewrittenHalvesAndPartialStores) {
    seed_sxy(2, 100, 50, 100.25, 50.75, 500);
    // Three copies of the vertex, so that each kind of damage below has its own word.
    run({mfc2(t0, 14), sw(t0, a0, 0), sw(t0, a0, 4), sw(t0, a0, 8)});
    // Something that runs no hook rewrites the high half; LW finds x only.
    interp_ram_write16(kPacket + 2, 77);
    run({lw(t1, a0, 0)});
    Shadow s = gpr_shadow(t1);
    // The low half still reads 100 and keeps its precise x. The high half reads 77 where the
    // shadow had 50, so y is dropped, and depth goes with it.
    EXPECT_EQ(s.flags, uint32_t(PGXP_X_VALID));
    EXPECT_EQ(s.x, fx(100.25));
    EXPECT_EQ(s.value, xy(100, 77));
    EXPECT_EQ(mem_shadow(kPacket).value, xy(100, 77)) << "the memory shadow keeps the refresh";
    // SWL and SWR leave a word partly unknown.
    run({swl(t0, a0, 5), swr(t0, a0, 10)});
    // Offset 5 lies in the second word and offset 10 in the third. Unlike SH, which keeps the
    // untouched half, these partial stores drop the whole shadow.
    EXPECT_EQ(mem_shadow(kPacket + 4).current, 0u);
    EXPECT_EQ(mem_shadow(kPacket + 8).current, 0u);
    // Addresses outside RAM and the scratchpad have no shadow.
    EXPECT_FALSE(mem_shadow(0x1F801810u).exists);
    // This is the last word of the 1 KB scratchpad, so it checks the upper edge of the range.
    EXPECT_TRUE(mem_shadow(0x1F8003FCu).exists);
}

// A vertex the program copies into its packet is served to the GPU with its
// depth, in CPU mode and without it, until the program rewrites it.
TEST_F(PgxpInterp, PacketVertexServedUntilRewritten) {
    for (int cpu_mode = 0; cpu_mode < 2; cpu_mode++) {
        SCOPED_TRACE(cpu_mode);
        SetUp();
        pgxp_set_cpu_mode(cpu_mode);
        seed_sxy(2, 100, 50, 100.25, 50.375, 500);
        run({mfc2(t0, 14)});
        EXPECT_EQ(gpr_shadow(t0).flags, uint32_t(PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID));
        // Adding 0 is a plain copy and keeps the shadow in both modes; any other immediate would
        // lose it with CPU mode off.
        run({addiu(t1, t0, 0)});
        EXPECT_EQ(gpr_shadow(t1).x, fx(100.25));
        run({sw(t1, a0, 4)});
        EXPECT_EQ(mem_shadow(kPacket + 4).y, fx(50.375));
        run({lw(t2, a0, 4)});
        EXPECT_EQ(gpr_shadow(t2).z, 500);

        int32_t x = 0, y = 0;
        int16_t z = 0;
        // The lookup gets the packet address, the word found there and its whole-pixel position. A
        // result of 2 comes with the precise position and the depth.
        EXPECT_EQ(pgxp_get_precise_vertex(kPacket + 4, xy(100, 50), 100, 50, &x, &y, &z), 2);
        EXPECT_EQ(x, fx(100.25));
        EXPECT_EQ(y, fx(50.375));
        EXPECT_EQ(z, 500);

        PgxpStats before{}, after{};
        // The counters accumulate, so the snapshot is taken after the successful lookup and only
        // the next one shows in the difference.
        pgxp_get_stats(&before);
        // The halfword at offset 6 is the y of the vertex at offset 4, so the word becomes (100,
        // 60).
        run({addiu(s0, zero, 60), sh(s0, a0, 6)});
        EXPECT_EQ(pgxp_get_precise_vertex(kPacket + 4, xy(100, 60), 100, 60, &x, &y, &z), 0);
        // Both coordinates fall back together: x is exactly 100, not 100.25, although the program
        // never rewrote that half.
        EXPECT_EQ(x, 100 << 16);
        EXPECT_EQ(y, 60 << 16);
        pgxp_get_stats(&after);
        EXPECT_EQ(after.value_mismatch, before.value_mismatch + 1);
        EXPECT_EQ(after.native, before.native + 1);
    }
}

// Shadows never change what the guest sees: the same code with precision
// geometry off and on leaves the same registers, memory and clock.
TEST_F(PgxpInterp, ShadowsChangeNoGuestState) {
    // The sequence passes the vertex through an add, stores, loads, a shift and a multiply. The
    // last LW rereads the word that SB changed by one byte.
    const std::vector<uint32_t> code = {mfc2(t0, 14),  addiu(t1, t0, 8), sw(t1, a0, 0),
                                        lh(t2, a0, 2), srl(s0, t1, 16),  mult(t1, s0),
                                        mflo(v0),      sb(t2, a0, 5),    lw(v1, a0, 4)};
    struct Run {
        uint32_t gpr[32];
        uint32_t ram[4];
        uint64_t cycles;
    } runs[2];
    for (int on = 0; on < 2; on++) {
        SetUp();
        // This must follow SetUp, which turns tracking on. Seeding happens in both runs so that
        // the GTE register holds the same word either way.
        pgxp_set_enabled(on);
        seed_sxy(2, 100, 50, 100.25, 50.75, 500);
        const uint64_t c0 = psx_get_cycle_count();
        put(kCode, {});
        for (uint32_t i = 0; i < code.size(); i++) {
            put(kCode + 4 * i, {code[i]});
            ASSERT_EQ(step(kCode + 4 * i), 0);
        }
        runs[on].cycles = psx_get_cycle_count() - c0;
        // The results are copied out here because the next turn's SetUp resets the fixture.
        std::memcpy(runs[on].gpr, cpu.gpr, sizeof cpu.gpr);
        for (int k = 0; k < 4; k++) runs[on].ram[k] = word(kPacket + 4 * k);
    }
    EXPECT_EQ(std::memcmp(runs[0].gpr, runs[1].gpr, sizeof runs[0].gpr), 0);
    EXPECT_EQ(std::memcmp(runs[0].ram, runs[1].ram, sizeof runs[0].ram), 0);
    EXPECT_EQ(runs[0].cycles, runs[1].cycles);
    // Without this check the comparisons would also pass if enabling did nothing. It relies on the
    // enabled run being the last, so its shadows are still there: 100.25 + 8 = 108.25.
    EXPECT_EQ(gpr_shadow(t1).x, fx(108.25)) << "the run with precision on tracked the vertex";
}

}  // namespace
