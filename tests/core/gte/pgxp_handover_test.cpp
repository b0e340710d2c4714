// Precision geometry between the GTE and the GPU: the SXY shadows the GTE
// hands over, the agreement and tolerance tests, the precise projection,
// vertex and word lookups with their counters and miss ring, generations,
// suppression and the checkpoint of a sandboxed render pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/gte/gte_test_util.h"
#include "fakes/precision_alloc_fake.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/core/precision_hooks.h"

namespace {

// Exercises the precise positions kept as shadows beside GTE registers, CPU registers and memory
// words. A shadow starts with a projection pushed or seeded into the SXY FIFO, is carried along by
// register moves and stores, and is served by a lookup only while the integer word still matches
// and its generation is current. Settings, counters, generation and shadows belong to the process,
// not to a test, so the fixture puts the settings it relies on in place first, and counters are
// compared as differences between two snapshots.
constexpr uint32_t kPacket = 0x80030000u;

// Converts to 16.16 fixed point, rounding to the nearest step: 40.25 becomes 2637824.
int32_t fx(double v) { return int32_t(std::lround(v * 65536.0)); }
// Packs Y into the high half and X into the low. The mask keeps the sign bits of a negative X out
// of Y: xy(-1024, 20) is 0x0014FC00.
constexpr uint32_t xy(int32_t x, int32_t y) {
    return (uint32_t(y) << 16) | (uint32_t(x) & 0xFFFFu);
}
// Instruction words the hooks decode.
constexpr uint32_t kSw = 43u << 26, kMfc2 = 18u << 26;
// Register fields of a MIPS instruction: kMfc2 | rt(8) | rd(14) moves GTE data register 14, SXY2,
// to CPU register 8.
constexpr uint32_t rt(uint32_t r) { return r << 16; }
constexpr uint32_t rd(uint32_t r) { return r << 11; }

class Pgxp : public ::testing::Test {
protected:
    CPUState cpu = zeroed_cpu();
    void SetUp() override {
        // Cleared before enabling, because a failed allocation would leave precision geometry off.
        g_precision_fail_grow = g_precision_fail_zeroed = false;
        pgxp_set_enabled(1);
        // Retires shadows left by an earlier test, which could otherwise match the same packet
        // address and word.
        pgxp_invalidate_all();
        pgxp_set_preserve_projection(0);
        pgxp_set_position_fallback(0);
        pgxp_set_tolerance(0.5f);
    }
    // The position fallback goes back on and precision geometry ends switched off, since both
    // settings outlast the fixture.
    void TearDown() override {
        g_precision_fail_grow = g_precision_fail_zeroed = false;
        pgxp_set_position_fallback(1);
        pgxp_set_enabled(0);
    }
    // A packet word stored by SWC2 from an SXY2 projected to (x, y, z).
    void store_vertex(uint32_t address, uint32_t word, double x, double y, int16_t z) {
        // The word is what a later lookup has to present, while x and y may differ from it by any
        // amount. That lets a test plant a position the tolerance refuses.
        pgxp_test_seed_gte_sxy(2, word, fx(x), fx(y), z, 1);
        gte_precision_store_word(address, 14);
    }
    static PgxpStats stats() {
        PgxpStats s{};
        pgxp_get_stats(&s);
        return s;
    }
};

TEST_F(Pgxp, AgreementTestWithAndWithoutPreservation) {
    struct Case {
        int preserve;
        int32_t sx;
        double x;
        bool accepted;
    };
    // Comparing whole pixels after flooring explains the rows. With preservation on, 104.9 is 4
    // pixels off and passes, while 95.5 floors to 95, is 5 off and fails. At the limits 1023 and
    // -1024 the pixel must match exactly, as it must everywhere with preservation off: 100.99
    // passes, 101.0 and 99.99 do not.
    const Case cases[] = {
        {1, 100, 100 - 4.5, false},    {1, 100, 100 + 4.9, true},  {1, 100, 100 - 3.9, true},
        {1, 1023, 1023.5, true},       {1, 1023, 1024.2, false},   {1, 1023, 1022.9, false},
        {1, -1024, -1024 + 0.1, true}, {1, -1024, -1024.1, false}, {0, 100, 100.99, true},
        {0, 100, 101.0, false},        {0, 100, 99.99, false},
    };
    for (const Case& c : cases) {
        pgxp_set_preserve_projection(c.preserve);
        const PgxpStats before = stats();
        // Y always agrees, 20.5 against 20, so X alone decides the result.
        EXPECT_EQ(pgxp_ppp_accept(fx(c.x), fx(20.5), xy(c.sx, 20)), c.accepted)
            << c.preserve << " " << c.sx << " " << c.x;
        const PgxpStats after = stats();
        // A call raises exactly one of the two counters, whichever way it is decided.
        EXPECT_EQ(after.ppp_produced - before.ppp_produced, c.accepted ? 1u : 0u);
        EXPECT_EQ(after.ppp_window_fallback - before.ppp_window_fallback, c.accepted ? 0u : 1u);
    }
}

TEST_F(Pgxp, ToleranceRefusesFarCandidates) {
    // X lies 0.6 pixels from the integer 40, just over the tolerance of 0.5 that SetUp chose.
    store_vertex(kPacket, xy(40, 30), 40.6, 30.0, 200);
    const PgxpStats before = stats();
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket, xy(40, 30), 40, 30, nullptr, nullptr, nullptr), 0);
    PgxpStats after = stats();
    EXPECT_EQ(after.tolerance_reject - before.tolerance_reject, 1u);
    EXPECT_EQ(after.native - before.native, 1u);
    // A negative tolerance lifts the limit, so the same shadow is now served.
    pgxp_set_tolerance(-1.0f);
    int32_t x = 0, y = 0;
    int16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket, xy(40, 30), 40, 30, &x, &y, &z), 2);
    EXPECT_EQ(x, fx(40.6));
    EXPECT_EQ(z, 200);
    // Still measured against the first snapshot: two lookups in all, of which one was served.
    after = stats();
    EXPECT_EQ(after.dataflow_hit - before.dataflow_hit, 1u);
    EXPECT_EQ(after.w_valid - before.w_valid, 1u);
    EXPECT_EQ(after.lookups - before.lookups, 2u);
}

TEST_F(Pgxp, PreciseProjectionRefusesSaturationAndOverflow) {
    // IR1 = 100, IR2 = 40, depth 1000 (acc3 = 1000 << 12), H = 1000.
    const int64_t a1 = int64_t(100) << 12 | 0x800, a2 = int64_t(40) << 12, a3 = int64_t(1000) << 12;
    int32_t x = 0, y = 0;
    ASSERT_EQ(pgxp_project_precise(a1, a2, a3, 12, 100, 40, 1000, 1000, 160 << 16, 120 << 16, 3, 4,
                                   &x, &y),
              1);
    // The 0x800 in a1 is half of 1 << 12, so X starts as 100.5 where IR1 holds 100. H equals the
    // depth, so the factor is 1, and the 3/4 scale gives 75.375 + 160 = 235.375. Y is not scaled
    // and comes to 40 + 120.
    EXPECT_EQ(x, int32_t(std::floor((100.5 * 0.75 + 160) * 65536)));
    EXPECT_EQ(y, (40 + 120) << 16);
    struct Refusal {
        const char* why;
        int64_t a1, a3;
        uint32_t shift;
        int16_t ir1;
        uint16_t sz3, h;
        int64_t den;
    };
    // Each row aims at the limit its label names. 0x9000 is above the 0x7FFF that IR1 can hold,
    // 2000 is twice the SZ3 of 1000, 4095 shifted right by 12 is 0, and 0x10000 does not fit the
    // 16 bits of SZ3.
    const Refusal refusals[] = {
        {"IR1 saturated", int64_t(0x9000) << 12, a3, 12, 0x7FFF, 1000, 1000, 4},
        {"H at twice SZ3", a1, a3, 12, 100, 1000, 2000, 4},
        {"no sf shift", a1, a3, 0, 100, 1000, 1000, 4},
        {"depth below one", a1, 4095, 12, 100, 0, 0, 4},
        {"SZ3 clamped", a1, int64_t(0x10000) << 12, 12, 100, 0xFFFF, 1000, 4},
        {"no scale", a1, a3, 12, 100, 1000, 1000, 0},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(pgxp_project_precise(r.a1, a2, r.a3, r.shift, r.ir1, 40, r.sz3, r.h, 0, 0, 1,
                                       r.den, &x, &y),
                  0)
            << r.why;
}

TEST_F(Pgxp, WordLoadsRecordTheirMisses) {
    store_vertex(kPacket, xy(40, 30), 40.25, 30.5, 200);
    // Depth 0 stands for no depth, so this word has a precise position but is not served as a full
    // hit.
    store_vertex(kPacket + 4, xy(41, 31), 41.25, 31.5, 0);
    const PgxpWordMiss* ring = nullptr;
    uint32_t capacity = 0;
    // The return value is the sequence number the next miss will get. The ring outlives the test,
    // so counting starts from here and not from 0.
    const uint64_t seq0 = pgxp_word_miss_ring(&ring, &capacity);
    ASSERT_EQ(capacity, 8192u);
    struct Case {
        uint32_t address, value;
        int result;
        // 0 means served and leaves no record; the others are the reason codes the ring must hold.
        uint8_t reason;
    };
    const Case cases[] = {
        {kPacket, xy(40, 30), 1, 0},      // served with its depth
        {kPacket + 4, xy(41, 31), 0, 4},  // x and y but no depth
        {kPacket, xy(40, 31), 0, 2},      // the value changed
        {kPacket + 8, 0, 0, 1},           // never stored
        {0x1F801800u, 0, 0, 1},           // no shadow at all
    };
    uint64_t seq = seq0;
    for (const Case& c : cases) {
        // Starting values that no checked row expects, so an output left unwritten shows up. The
        // row without depth must still fill in x and set z to 0, though the call returns 0.
        int32_t x = -1, y = -1;
        uint16_t z = 1;
        EXPECT_EQ(pgxp_load_precise_word(c.address, c.value, &x, &y, &z), c.result) << c.address;
        if (c.reason == 0 || c.reason == 4) {
            EXPECT_EQ(x, c.reason ? fx(41.25) : fx(40.25));
            EXPECT_EQ(z, c.reason ? 0 : 200);
        }
        if (c.reason) {
            // A record sits at its sequence number modulo the capacity. The number advances on
            // misses alone, so the served row must not use up a slot.
            const PgxpWordMiss& m = ring[seq % capacity];
            EXPECT_EQ(m.seq, seq);
            EXPECT_EQ(m.reason, c.reason);
            EXPECT_EQ(m.address, c.address);
            EXPECT_EQ(m.value, c.value);
            seq++;
        }
    }
    EXPECT_EQ(pgxp_word_miss_ring(nullptr, nullptr), seq);
    // Off, a load asks nothing and counts nothing.
    pgxp_set_enabled(0);
    const PgxpStats before = stats();
    EXPECT_EQ(pgxp_load_precise_word(kPacket, xy(40, 30), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stats().word_lookups, before.word_lookups);
}

// The GPU reads vertex coordinates as 11-bit numbers: a word whose half
// wraps there moves the precise coordinate by the same whole pixels.
TEST_F(Pgxp, ElevenBitWrapMovesThePreciseCoordinate) {
    const uint32_t word = xy(0x0C00, 0x0C05);  // 3072 and 3077, read as -1024 and -1019
    store_vertex(kPacket, word, 3072.25, 3077.25, 90);
    int32_t x = 0, y = 0;
    int16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket, word, -1024, -1019, &x, &y, &z), 2);
    // The low 11 bits of 0x0C00 are 0x400, which reads as -1024 and so lies 4096 below the half's
    // own 3072. The same shift takes 3072.25 to -1023.75, and Y from 3077.25 to -1018.75.
    EXPECT_EQ(x, fx(-1023.75));
    EXPECT_EQ(y, fx(-1018.75));
    // Halves whose bits 11-15 agree wrap nowhere: an integer reading that
    // differs is a disagreement.
    store_vertex(kPacket + 4, xy(0x0500, 10), 1280.25, 10.25, 90);
    // 0x0500 also reads as -768 in 11 bits, but its bits 11-15 are all 0, so the shift by 2048 is
    // not applied and the position is refused.
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket + 4, xy(0x0500, 10), -768, 10, &x, &y, &z), 0);
}

// SWC2 of SXY2, as translated code reports it, serves the vertex from its
// shadow; the GPU's probe of a quad decides the same and counts nothing.
TEST_F(Pgxp, StoredVertexServedAndProbedWithoutCounting) {
    store_vertex(kPacket, xy(100, 50), 100.25, 50.25, 500);
    const PgxpStats before = stats();
    EXPECT_EQ(pgxp_probe_precise_vertex(kPacket, xy(100, 50), 100, 50), 2);
    // The stored word has Y 50, so this probe misses. Misses must leave the counters alone as well
    // as hits.
    EXPECT_EQ(pgxp_probe_precise_vertex(kPacket, xy(100, 51), 100, 51), 0);
    const PgxpStats after = stats();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    int16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket, xy(100, 50), 100, 50, nullptr, nullptr, &z), 2);
    EXPECT_EQ(z, 500);
    EXPECT_EQ(stats().swc2_stores, before.swc2_stores);
    // No packet address, or precision geometry off: the integer position.
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, xy(100, 50), 100, 50, nullptr, nullptr, &z), 0);
    pgxp_set_enabled(0);
    EXPECT_EQ(pgxp_get_precise_vertex(kPacket, xy(100, 50), 100, 50, nullptr, nullptr, &z), 0);
}

// The SXY shadows follow the GTE's FIFO: projections push, register moves
// make plain, and only a current SXY shadow reaches memory by SWC2.
TEST_F(Pgxp, SxyShadowsFollowTheFifo) {
    uint32_t v = 0;
    int valid = 0;
    int32_t x = 0;
    for (int i = 0; i < 3; i++)
        pgxp_gte_push_sxy(fx(10.5 + i), fx(20.5), uint16_t(100 * i), xy(10 + i, 20));
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(pgxp_test_get_gte_sxy(i, &v, &x, nullptr, nullptr, &valid), 1);
        EXPECT_EQ(v, xy(10 + i, 20));
        EXPECT_EQ(x, fx(10.5 + i));
        EXPECT_EQ(valid, 1);
    }
    pgxp_test_get_gte_sxy(3, &v, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(v, xy(12, 20)) << "SXYP mirrors SXY2";
    EXPECT_EQ(stats().produced >= 3, true);

    gte_write_data(&cpu, 15, xy(99, 98));  // MTC2 to SXYP pushes the FIFO
    pgxp_test_get_gte_sxy(0, &v, &x, nullptr, nullptr, &valid);
    // Slot 0 held 10.5. The push moved slot 1 down into it, precise position included.
    EXPECT_EQ(x, fx(11.5));
    pgxp_test_get_gte_sxy(2, &v, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(v, xy(99, 98));
    EXPECT_EQ(valid, 0) << "a moved value is plain";

    gte_precision_store_word(kPacket, 14);
    // Starts nonzero so that the 0 expected for a plain value has to be written by the call.
    uint32_t current = 0, flags = 9;
    ASSERT_EQ(pgxp_debug_shadow(0, kPacket, &current, &v, &flags, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(current, 1u);
    EXPECT_EQ(flags, 0u);
    pgxp_test_seed_gte_sxy(1, xy(1, 2), 0, 0, 0, 0);  // stale
    // Data register 13 is SXY1, the slot just seeded as stale, and the address is the one that
    // already holds (99, 98).
    gte_precision_store_word(kPacket, 13);
    pgxp_debug_shadow(0, kPacket, &current, &v, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(v, xy(99, 98)) << "a stale register leaves memory as it was";

    // Off, projections push nothing but register moves still make plain,
    // so switching on again finds nothing stale to trust.
    pgxp_set_enabled(0);
    pgxp_test_seed_gte_sxy(2, xy(5, 5), fx(5.5), fx(5.5), 0, 1);
    // Ignored while switched off, so slot 2 keeps the seeded (5, 5).
    pgxp_gte_push_sxy(fx(7.5), fx(7.5), 0, xy(7, 7));
    pgxp_test_get_gte_sxy(2, &v, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(v, xy(5, 5));
    gte_write_data(&cpu, 14, xy(6, 6));
    pgxp_test_get_gte_sxy(2, &v, &x, nullptr, nullptr, &valid);
    EXPECT_EQ(v, xy(6, 6));
    EXPECT_EQ(valid, 0);
}

TEST_F(Pgxp, PreciseNormalClipAreaAndProjectionRecords) {
    const uint32_t w[3] = {xy(0, 0), xy(10, 0), xy(0, 10)};
    pgxp_gte_push_sxy(fx(0.25), fx(0.25), 100, w[0]);
    pgxp_gte_push_sxy(fx(10.25), fx(0.25), 100, w[1]);
    pgxp_gte_push_sxy(fx(0.25), fx(10.25), 100, w[2]);
    int64_t area = 0;
    ASSERT_EQ(pgxp_gte_nclip_precise(w, &area), 1);
    // The legs are 10 pixels each, giving 100. Multiplying two 16.16 values leaves 32 fraction
    // bits, hence the shift.
    EXPECT_EQ(area, int64_t(100) << 32);
    const uint32_t other[3] = {w[0], w[1], xy(0, 11)};
    EXPECT_EQ(pgxp_gte_nclip_precise(other, &area), 0) << "SXY2 holds another word";

    const float rec[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    float out[4] = {};
    pgxp_gte_set_projection(rec);
    EXPECT_EQ(pgxp_get_gte_projection(2, w[2], out), 0) << "tracking is off";
    pgxp_set_projection_tracking(1);
    // Turning tracking on starts a new generation and retires the earlier shadows, so SXY2 is
    // pushed again before its record is set.
    pgxp_gte_push_sxy(fx(0.25), fx(10.25), 100, w[2]);
    pgxp_gte_set_projection(rec);
    gte_precision_store_word(kPacket, 14);
    ASSERT_EQ(pgxp_load_projection(kPacket, w[2], out), 1);
    EXPECT_EQ(out[3], 4.5f);
    EXPECT_EQ(pgxp_load_projection(kPacket, xy(0, 12), out), 0);
    // SetUp does not reset tracking, so it is switched off here for the tests that follow.
    pgxp_set_projection_tracking(0);
}

TEST_F(Pgxp, GenerationsWrapAndSuppressionDefers) {
    store_vertex(kPacket, xy(1, 1), 1.25, 1.25, 9);
    const uint32_t g = pgxp_test_generation();
    pgxp_set_projection_tracking(1);
    pgxp_set_projection_tracking(1);  // no change, no new generation
    pgxp_set_projection_tracking(0);
    // Two real changes, on and off, each advance the generation by one, and the shadow stored
    // before them is no longer served.
    EXPECT_EQ(pgxp_test_generation(), g + 2);
    EXPECT_EQ(pgxp_load_precise_word(kPacket, xy(1, 1), nullptr, nullptr, nullptr), 0);

    // A shadow stamped with generation 1 must not come back when the
    // counter wraps to 1: the wrap clears the stores.
    pgxp_test_set_generation(1);
    store_vertex(kPacket, xy(1, 1), 1.25, 1.25, 9);
    pgxp_test_set_generation(0xFFFFFFFFu);
    pgxp_invalidate_all();
    // The counter goes from 0xFFFFFFFF to 1, passing over 0.
    EXPECT_EQ(pgxp_test_generation(), 1u);
    EXPECT_EQ(pgxp_load_precise_word(kPacket, xy(1, 1), nullptr, nullptr, nullptr), 0);

    pgxp_suppress_begin();
    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_test_active(), 0);
    EXPECT_EQ(g_pgxp_active, 0);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u) << "deferred while suppressed";
    // Suppression nests: the first end leaves one level open, and the second makes precision
    // active again and carries out the deferred invalidation, taking the generation from 1 to 2.
    // An end with nothing open returns 0 and leaves the depth at 0.
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_suppress_end(), 1) << "back to active";
    EXPECT_EQ(pgxp_test_generation(), 2u);
    EXPECT_EQ(pgxp_suppress_end(), 0);
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
}

// Everything a pass changes comes back: memory shadows, register shadows,
// the generation; a lost undo record turns the rollback into an
// invalidation instead.
TEST_F(Pgxp, CheckpointRollbackRestoresEveryShadow) {
    store_vertex(kPacket, xy(3, 4), 3.25, 4.25, 70);
    // Gives CPU register 8 a shadow too, so that the snapshot contains a live register entry as
    // well as memory.
    psx_pgxp_cop2(&cpu, kMfc2 | rt(8) | rd(14), xy(3, 4), 0);
    struct Snap {
        uint32_t current, value, flags;
        int32_t x, y, z;
        bool operator==(const Snap&) const = default;
    };
    const auto snap = [](int kind, uint32_t index) {
        Snap s{};
        pgxp_debug_shadow(kind, index, &s.current, &s.value, &s.flags, &s.x, &s.y, &s.z);
        return s;
    };
    // Covers the three addresses the pass overwrites. kPacket had a shadow before and must get it
    // back, whereas kPacket + 4 had not been given one by this test.
    const auto all = [&] {
        std::vector<Snap> v;
        for (uint32_t a : {kPacket, kPacket + 4, 0x1F800010u}) v.push_back(snap(0, a));
        for (uint32_t r = 0; r < 34; r++) v.push_back(snap(1, r));
        for (uint32_t r = 0; r < 32; r++) v.push_back(snap(2, r));
        return v;
    };
    for (int lose = 0; lose < 2; lose++) {
        SCOPED_TRACE(lose);
        const std::vector<Snap> before = all();
        const uint32_t gen = pgxp_test_generation();
        // Growth fails in the second round only, where 65537 stores to distinct addresses overflow
        // the undo log.
        g_precision_fail_grow = lose != 0;
        // The GTE checkpoint opens first and is rolled back last, so the two are undone in reverse
        // order.
        gte_precision_checkpoint_begin();
        pgxp_checkpoint_begin();
        pgxp_checkpoint_begin();  // nested: only the outermost restores
        pgxp_gte_push_sxy(fx(9.5), fx(9.5), 1, xy(9, 9));
        psx_pgxp_cop2(&cpu, kMfc2 | rt(9) | rd(14), xy(9, 9), 0);
        psx_pgxp_store(&cpu, kSw | rt(9), kPacket, xy(9, 9));
        psx_pgxp_store(&cpu, kSw | rt(9), kPacket + 4, xy(9, 9));
        psx_pgxp_store(&cpu, kSw | rt(9), 0x1F800010u, xy(9, 9));
        // More undo records than the log holds, so that it must grow.
        for (uint32_t i = 0; lose && i <= 65536; i++)
            psx_pgxp_store(&cpu, kSw | rt(9), kPacket + 8 + 4 * i, xy(9, 9));
        // Invalidating inside the pass advances the generation, which a complete rollback must
        // also take back.
        pgxp_invalidate_all();
        pgxp_checkpoint_rollback();
        EXPECT_NE(all(), before) << "the inner rollback restores nothing";
        pgxp_checkpoint_rollback();
        gte_precision_checkpoint_rollback();
        g_precision_fail_grow = false;
        if (!lose) {
            EXPECT_EQ(all(), before);
            EXPECT_EQ(pgxp_test_generation(), gen);
            EXPECT_EQ(pgxp_load_precise_word(kPacket, xy(3, 4), nullptr, nullptr, nullptr), 1);
        } else {
            // With undo records lost, the old shadows cannot be rebuilt, so the generation moves
            // on and the vertex at kPacket falls back to its integer word.
            EXPECT_EQ(pgxp_test_generation(), gen + 1) << "lossy: everything invalidated";
            EXPECT_EQ(pgxp_load_precise_word(kPacket, xy(3, 4), nullptr, nullptr, nullptr), 0);
        }
        EXPECT_EQ(pgxp_test_active(), 1);
    }
    pgxp_checkpoint_rollback();  // at depth 0: nothing
    EXPECT_EQ(pgxp_test_active(), 1);
}

TEST_F(Pgxp, SettingsAndPluginRequest) {
    // A nonzero mode is stored as 1, and the setter returns the value it settled on.
    EXPECT_EQ(pgxp_set_cpu_mode(5), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
    EXPECT_EQ(pgxp_set_cpu_mode(0), 0);
    pgxp_mod_request(0, 1, 1);
    int cpu_mode = -1, cull = -1;
    EXPECT_EQ(pgxp_mod_requested(&cpu_mode, &cull), 0);
    // The -1 starting values would add up to -2 if the call left both alone.
    EXPECT_EQ(cpu_mode + cull, 0) << "nothing asked without a request";
    pgxp_mod_request(1, 1, 0);
    // Unlike pgxp_mod_requested, which just looks, taking also clears the request, so it is acted
    // on once.
    EXPECT_EQ(pgxp_mod_request_take(&cpu_mode, &cull), 1);
    EXPECT_EQ(cpu_mode, 1);
    EXPECT_EQ(cull, 0);
    EXPECT_EQ(pgxp_mod_requested(&cpu_mode, &cull), 0) << "taking clears the request";
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_active(), 1);
}

}  // namespace
