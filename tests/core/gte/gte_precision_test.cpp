// The GTE's precision side on the real GTE: geometry correction recorded by
// projections and looked up by screen position, the widescreen squash and
// dome of X, the replay sandbox, the render-pass checkpoint, and the exact
// normal clip with precise culling and the native-wide signs.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "core/gte/gte_test_util.h"
#include "diagnostics/debug_globals.h"
#include "fakes/gte_neighbours_fake.h"
#include "runtime/core/gte_services.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/core/precision_hooks.h"

namespace {

// Projects vertices or seeds sub-pixel shadows by hand, runs GTE commands on a CPUState, and then
// queries what the precision side kept. A projection leaves a packed SXY word in the registers and
// a finer position that is found again by that word; a normal clip combines three such positions
// into a sign tied to its native MAC0. Switches, caches and counters live outside CPUState and are
// shared by all tests, so SetUp puts many of them in a known state, and running counters are
// mostly compared as before and after. Starting a new generation forgets recorded positions and
// signs.
constexpr uint32_t SF = 1u << 19;
constexpr uint32_t kRtps = 0x01 | SF, kNclip = 0x06;
// The mask keeps a negative X out of the Y half: xy(-100, 0) is 0x0000FF9C, while without it the
// sign bits would turn Y into -1.
constexpr uint32_t xy(int32_t x, int32_t y) {
    return (uint32_t(y) << 16) | (uint32_t(x) & 0xFFFFu);
}

struct GeomStats {
    uint64_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
};
// The counters keep running across tests, so callers take one snapshot before a step and compare
// it with another after.
GeomStats geom_stats() {
    GeomStats s;
    gte_geometry_correction_stats(&s.lookups, &s.hits, &s.unrecorded, &s.ambiguous);
    return s;
}

class GtePrecision : public ::testing::Test {
protected:
    // The fakes are reset first, so their call counts include the switches made below. The new
    // generation comes last and drops positions recorded by an earlier test.
    void SetUp() override {
        gte_fake_reset();
        gte_set_display_aspect(4, 3);
        gte_ws_set_dome_expand(0, 1, 1);
        gte_ws_set_far_threshold(900);
        gte_dome_probe(0, 0);
        // Reading the depth statistics also clears them, so this call with no outputs is a reset.
        gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
        pgxp_set_enabled(1);
        pgxp_set_culling(0);
        pgxp_set_tolerance(0.5f);
        pgxp_set_preserve_projection(0);
        pgxp_set_position_fallback(1);
        gte_geometry_correction_set(1);
        gte_precision_timeline_invalidate();
    }
    // Turns the process-wide precision features off again, so that whatever test runs next does
    // not inherit them.
    void TearDown() override {
        gte_geometry_correction_set(0);
        gte_set_display_aspect(4, 3);
        gte_ws_set_dome_expand(0, 1, 1);
        pgxp_set_enabled(0);
    }
    // Unit rotation, screen centre (160, 120), H 1000: a vertex at depth
    // 1000 projects at scale 1.
    static CPUState camera() {
        CPUState cpu = zeroed_cpu();
        gte_load(cpu, {C(0, 0x1000), C(2, 0x1000), C(4, 0x1000), C(24, 160 << 16), C(25, 120 << 16),
                       C(26, 1000)});
        return cpu;
    }
    // Loads V0, runs RTPS and returns the newest SXY word, which is the key for a geometry
    // correction lookup. Each call also pushes the SXY and SZ FIFOs, so earlier results move down
    // one place.
    static uint32_t project(CPUState& cpu, int16_t x, int16_t y, int16_t z) {
        gte_load(cpu, {D(0, xy(x, y)), D(1, uint32_t(z))});
        gte_execute(&cpu, kRtps);
        return gte_read_data(&cpu, 14);
    }
};

TEST_F(GtePrecision, GeometryCorrectionRecordsProjectionsNotClampedOnes) {
    CPUState cpu = camera();
    // 101 at depth 1003 lands between pixels: 160 + 100.69...
    const uint32_t sxy = project(cpu, 101, 40, 1003);
    int32_t shadow_x = 0, shadow_y = 0;
    pgxp_test_get_gte_sxy(2, nullptr, &shadow_x, &shadow_y, nullptr, nullptr);
    // Positions are 16.16, so the low 16 bits are the part of a pixel that the packed SXY word
    // loses.
    EXPECT_NE(shadow_x & 0xFFFF, 0) << "a sub-pixel position";
    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 1);
    EXPECT_EQ(x, shadow_x);
    EXPECT_EQ(y, shadow_y);
    // A vertex clamped at the right edge or the top is never recorded.
    for (const auto& v : {std::vector<int16_t>{2000, 0, 1000}, {0, -2000, 1000}}) {
        // 160 + 2000 is clamped to 1023 and 120 - 2000 to -1024. Such a word no longer tells where
        // the vertex really is, so the lookup must miss and count it as unrecorded.
        const uint32_t clamped = project(cpu, v[0], v[1], v[2]);
        const GeomStats before = geom_stats();
        EXPECT_EQ(gte_geometry_correction_lookup(clamped, &x, &y), 0);
        EXPECT_EQ(geom_stats().unrecorded, before.unrecorded + 1);
    }
    EXPECT_EQ(gte_read_data(&cpu, 14), xy(160, -1024));
    // Outside the screen range a lookup counts nothing.
    const GeomStats before = geom_stats();
    // SX ends at 1023, so no projection can produce 1024. The call is refused before the lookup
    // counter moves.
    EXPECT_EQ(gte_geometry_correction_lookup(xy(1024, 0), &x, &y), 0);
    EXPECT_EQ(geom_stats().lookups, before.lookups);
}

TEST_F(GtePrecision, TwoPositionsOnOnePixelAreAmbiguousUntilTheNextGeneration) {
    CPUState cpu = camera();
    const uint32_t a = project(cpu, 101, 40, 1003);
    // 101 * 1000 / 1004 is 100.60 against 100.70 at depth 1003. Both land on pixel 260, but their
    // sub-pixel positions differ, so the entry cannot answer for either one.
    const uint32_t b = project(cpu, 101, 40, 1004);
    ASSERT_EQ(a, b);
    GeomStats before = geom_stats();
    EXPECT_EQ(gte_geometry_correction_lookup(a, nullptr, nullptr), 0);
    EXPECT_EQ(geom_stats().ambiguous, before.ambiguous + 1);
    gte_precision_timeline_invalidate();
    // After the new generation only one position is recorded for this pixel, so the same word is
    // found again.
    project(cpu, 101, 40, 1004);
    before = geom_stats();
    EXPECT_EQ(gte_geometry_correction_lookup(a, nullptr, nullptr), 1);
    EXPECT_EQ(geom_stats().hits, before.hits + 1);
    EXPECT_EQ(gte_geometry_correction_hits(), int(geom_stats().hits));
    // Off, nothing is recorded or found.
    gte_geometry_correction_set(0);
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(a, nullptr, nullptr), 0);
    EXPECT_GE(g_gte_fake.rederive_calls, 2) << "each switch re-derives precision geometry";
}

TEST_F(GtePrecision, AspectAndDomeScalesOfProjectedX) {
    struct Aspect {
        int num, den;
        int16_t sx;  // of a vertex at x 100, depth 1000
    };
    // The squash is 4:3 divided by the aspect: 16:9 gives 3/4 and X 75, and 21:9 gives 4/7 and X
    // 57.1, cut to 57. A zero or negative term leaves X at 100.
    for (const Aspect& a : {Aspect{16, 9, 160 + 75}, Aspect{4, 3, 260}, Aspect{0, 9, 260},
                            Aspect{16, -9, 260}, Aspect{21, 9, 160 + 57}}) {
        gte_set_display_aspect(a.num, a.den);
        CPUState cpu = camera();
        EXPECT_EQ(int16_t(project(cpu, 100, 40, 1000)), a.sx) << a.num << ":" << a.den;
    }
    // Presented at native 4:3, nothing is squashed.
    gte_set_display_aspect(16, 9);
    // The aspect is still 16:9 here; the presentation alone cancels the squash.
    g_gte_fake.native_43 = true;
    CPUState cpu = camera();
    EXPECT_EQ(int16_t(project(cpu, 100, 40, 1000)), 260);
    g_gte_fake.native_43 = false;
    gte_set_display_aspect(4, 3);

    struct Dome {
        int num, den, threshold;
        int16_t sx;  // of a vertex at x 100, depth 1000
    };
    // The dome widens X by the inverse factor, 16:9 over 4:3, so 100 becomes 133.3. It applies
    // only from the threshold on: depth 1000 passes 900 but not 1001.
    for (const Dome& d :
         {Dome{16, 9, 900, 160 + 133}, Dome{4, 3, 900, 260}, Dome{16, 9, 1001, 260}}) {
        gte_ws_set_dome_expand(1, d.num, d.den);
        gte_ws_set_far_threshold(d.threshold);
        // Clears the depths of the previous row, so that n and far count this projection alone.
        gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
        CPUState c = camera();
        EXPECT_EQ(int16_t(project(c, 100, 40, 1000)), d.sx) << d.num << ":" << d.den;
        int lo = 0;
        uint32_t n = 0, far = 0;
        gte_ws_get_sz_stats(&lo, nullptr, &n, &far);
        // Cross-multiplied test for a ratio other than 4:3: 16 * 3 = 48 differs from 9 * 4 = 36.
        // At 4:3 the dome changes nothing and no depth is counted.
        const bool dome = d.num * 3 != d.den * 4;
        EXPECT_EQ(n, dome ? 1u : 0u);
        // A depth below the threshold still counts in n, but not in far: the 1001 row expects n 1
        // and far 0.
        EXPECT_EQ(far, dome && d.threshold <= 1000 ? 1u : 0u);
        if (dome) EXPECT_EQ(lo, 1000);
    }
    gte_ws_set_far_threshold(900);
    int lo = -1;
    uint32_t n = 1;
    // The loop's last read emptied the statistics. The starting values -1 and 1 show that the call
    // writes both outputs even when it has nothing to report.
    gte_ws_get_sz_stats(&lo, nullptr, &n, nullptr);
    EXPECT_EQ(lo, 0) << "no depth since the last read";
    EXPECT_EQ(n, 0u);
}

TEST_F(GtePrecision, DomeProbeCountsFarProjectionsOfTheCaller) {
    gte_dome_probe(1, 950);
    CPUState cpu = camera();
    project(cpu, 10, 10, 1000);
    project(cpu, 10, 10, 1200);
    project(cpu, 10, 10, 900);  // nearer than the threshold
    GteDomeProbeSlot slots[4] = {};
    // Both counted projections share one slot because they have the same caller value; the dump
    // returns the number of slots filled.
    ASSERT_EQ(gte_dome_probe_dump(slots, 4), 1);
    EXPECT_EQ(slots[0].ra, 0u) << "no entry point supplies the caller";
    EXPECT_EQ(slots[0].n, 2u);
    EXPECT_EQ(slots[0].max_sz, 1200);
    gte_dome_probe(1, 0);
    EXPECT_EQ(gte_dome_probe_dump(slots, 4), 0) << "arming clears the slots";
    gte_dome_probe(0, 0);
}

// A second run of guest code sees the same GTE results and leaves no
// statistics, probe slots, cache entries or shadows behind.
TEST_F(GtePrecision, ReplaySandboxLeavesNoTrace) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);  // depth statistics on the squash path
    gte_dome_probe(1, 100);
    CPUState outside = camera();
    gte_load(outside, {D(0, xy(77, 33)), D(1, 1234)});
    // Copied before either run, so both start from identical registers and any later difference
    // comes from the sandbox.
    CPUState inside = outside;

    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0) << "already open";
    EXPECT_EQ(pgxp_test_active(), 0) << "shadows suppressed";
    uint32_t before_sxy = 0;
    // Remembers the shadow of the newest vertex, to show below that the sandboxed projection did
    // not replace it.
    pgxp_test_get_gte_sxy(2, &before_sxy, nullptr, nullptr, nullptr, nullptr);
    gte_execute(&inside, kRtps);
    GteDomeProbeSlot slot{};
    // Depth 1234 is beyond the probe's threshold of 100, so outside the sandbox this projection
    // would fill a slot, as the run further down does.
    EXPECT_EQ(gte_dome_probe_dump(&slot, 1), 0);
    uint32_t n = 1;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(gte_geometry_correction_lookup(gte_read_data(&inside, 14), nullptr, nullptr), 0);
    uint32_t sxy = 0;
    pgxp_test_get_gte_sxy(2, &sxy, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(sxy, before_sxy);
    EXPECT_EQ(gte_replay_side_effects_end(), 0u);
    EXPECT_EQ(gte_replay_side_effects_end(), 0u) << "none open";
    EXPECT_EQ(pgxp_test_active(), 1);

    // The same command outside the sandbox must give equal registers and this time fill the probe
    // and the cache. This shows that the silence above came from the sandbox and not from idle
    // features.
    gte_execute(&outside, kRtps);
    for (uint32_t r : {14u, 19u, 24u, 25u, 26u, 27u})
        EXPECT_EQ(gte_read_data(&inside, r), gte_read_data(&outside, r)) << r;
    EXPECT_EQ(gte_read_ctrl(&inside, 31), gte_read_ctrl(&outside, 31));
    EXPECT_EQ(gte_dome_probe_dump(&slot, 1), 1);
    EXPECT_EQ(gte_geometry_correction_lookup(gte_read_data(&outside, 14), nullptr, nullptr), 1);
    // SetUp makes no call that ends the suppression, so the test does it here.
    gte_ws_set_suppress(0);
    gte_dome_probe(0, 0);
}

TEST_F(GtePrecision, CheckpointRollbackRestoresGenerationAndEntries) {
    CPUState cpu = camera();
    const uint32_t kept = project(cpu, 50, 50, 1003);
    int32_t x0 = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(kept, &x0, nullptr), 1);
    gte_precision_checkpoint_begin();
    // Checkpoints nest, so each begin needs its own rollback; the two below undo these two.
    gte_precision_checkpoint_begin();
    // 50 * 1000 / 1004 is 49.80 against 49.85 at depth 1003, and both fall on pixel 209.
    project(cpu, 50, 50, 1004);  // same pixel: the entry turns ambiguous
    const uint32_t added = project(cpu, -70, 20, 1003);
    // Without the rollback, this new generation would lose the kept entry as well.
    gte_precision_timeline_invalidate();
    gte_precision_checkpoint_rollback();
    gte_precision_checkpoint_rollback();
    int32_t x1 = 0;
    EXPECT_EQ(gte_geometry_correction_lookup(kept, &x1, nullptr), 1);
    // The same sub-pixel X shows that the original entry is back, not just some entry for that
    // pixel.
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(gte_geometry_correction_lookup(added, nullptr, nullptr), 0);
    // An unmatched rollback must leave the entries alone, so the kept one is still found.
    gte_precision_checkpoint_rollback();  // at depth 0: nothing
    EXPECT_EQ(gte_geometry_correction_lookup(kept, nullptr, nullptr), 1);
}

// A thin triangle whose integer area is 0 but whose precise area is not:
// precise culling puts the precise sign into MAC0.
TEST_F(GtePrecision, PreciseCullingReplacesTheNativeArea) {
    const uint32_t w[3] = {xy(0, 0), xy(10, 1), xy(20, 2)};
    // Integer: 10 * 2 - 20 * 1 = 0. Precise: 10 * 2 - 20 * 1.4 = -8. In 16.16, 1.4 is cut to 91750
    // / 65536, which makes the area about -7.9999; MAC0 still has to be -8, where cutting toward
    // zero would give -7.
    const double p[3][2] = {{0.0, 0.0}, {10.0, 1.4}, {20.0, 2.0}};  // doubled area -8
    struct Case {
        int culling;
        bool shadow_run;
        int32_t mac0;
        uint64_t differs, replaced;
    };
    // With culling off the disagreement is counted but MAC0 stays native. With culling on it is
    // counted and replaced. A shadow run keeps the native result and touches neither counter.
    for (const Case& c :
         {Case{0, false, 0, 1, 0}, Case{1, false, -8, 1, 1}, Case{1, true, 0, 0, 0}}) {
        pgxp_set_culling(c.culling);
        g_gte_fake.shadow_diff = c.shadow_run;
        CPUState cpu = zeroed_cpu();
        gte_load(cpu, {D(12, w[0]), D(13, w[1]), D(14, w[2])});
        // Each shadow is seeded with the same packed word that its register holds, and with its
        // position in 16.16. This follows the load, so the shadows describe the words already in
        // place.
        for (int i = 0; i < 3; i++)
            pgxp_test_seed_gte_sxy(i, w[i], int32_t(p[i][0] * 65536), int32_t(p[i][1] * 65536), 0,
                                   1);
        PgxpStats before{}, after{};
        pgxp_get_stats(&before);
        gte_execute(&cpu, kNclip);
        pgxp_get_stats(&after);
        EXPECT_EQ(int32_t(gte_read_data(&cpu, 24)), c.mac0) << c.culling << c.shadow_run;
        EXPECT_EQ(after.nclip_disagree - before.nclip_disagree, c.differs);
        EXPECT_EQ(after.nclip_corrected - before.nclip_corrected, c.replaced);
    }
    g_gte_fake.shadow_diff = false;
}

// With the widescreen precise normal clip on, a triangle clamped at the
// right edge keeps its precise sign for the widescreen branch, for the
// same native MAC0 only.
TEST_F(GtePrecision, NativeWideSignOfAHorizontallyClampedTriangle) {
    g_gte_fake.precise_nclip = true;
    // The per-function statistics file the NCLIP under this address, which is searched for below.
    g_debug_last_store_pc = 0x80012340u;
    // The native area is 1123 * 100 = 112300. The first vertex really lies at 1030.5, beyond the
    // SX limit of 1023, and the precise area of about 113025 is positive too.
    const uint32_t w[3] = {xy(1023, 0), xy(0, 100), xy(-100, 0)};
    const double p[3][2] = {{1030.5, 0.25}, {0.25, 100.25}, {-99.75, 0.25}};
    CPUState cpu = zeroed_cpu();
    gte_load(cpu, {C(26, 1000), D(17, 1000), D(18, 1000), D(19, 1000), D(12, w[0]), D(13, w[1]),
                   D(14, w[2])});
    for (int i = 0; i < 3; i++)
        pgxp_test_seed_gte_sxy(i, w[i], int32_t(p[i][0] * 65536), int32_t(p[i][1] * 65536), 1000,
                               1);
    uint64_t hits0 = 0, hits1 = 0;
    gte_nclip_precise_stats(&hits0, nullptr, nullptr);
    gte_execute(&cpu, kNclip);
    gte_nclip_precise_stats(&hits1, nullptr, nullptr);
    EXPECT_EQ(hits1, hits0 + 1);
    const int32_t mac0 = int32_t(gte_read_data(&cpu, 24));
    ASSERT_EQ(mac0, 112300);
    int sign = 0;
    EXPECT_EQ(gte_nclip_native_wide_sign(mac0, &sign), 1);
    EXPECT_EQ(sign, 1);
    // The record is matched by its native MAC0, so even a result one higher finds nothing.
    EXPECT_EQ(gte_nclip_native_wide_sign(mac0 + 1, &sign), 0);
    // Only one NCLIP has run in this generation, so there is no previous record yet.
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(mac0, &sign), 0);
    EXPECT_EQ(gte_nclip_exact_sign(mac0, 0x80020000u), 1);

    GteNclipSite funcs[256];
    // The table may also hold functions from other tests, so the address is searched for rather
    // than expected at a fixed index.
    const int n = gte_nclip_func_stats(funcs, 256);
    bool seen = false;
    for (int i = 0; i < n; i++)
        if (funcs[i].address == 0x80012340u) {
            seen = true;
            EXPECT_GE(funcs[i].edge_calls, 1u) << "SX 1023 is at the edge";
        }
    EXPECT_TRUE(seen);
    EXPECT_EQ(gte_nclip_func_stats(funcs, 0), 0);

    // The next NCLIP moves the record to the previous one; a new
    // generation ends both.
    gte_execute(&cpu, kNclip);
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(mac0, &sign), 1);
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_nclip_native_wide_sign(mac0, &sign), 0);
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(mac0, &sign), 0);

    // Without a clamped vertex the triangle is not horizontally saturated.
    gte_load(cpu, {D(12, xy(1022, 0))});
    pgxp_test_seed_gte_sxy(0, xy(1022, 0), int32_t(1022.5 * 65536), 1 << 14, 1000, 1);
    pgxp_test_seed_gte_sxy(1, w[1], int32_t(p[1][0] * 65536), int32_t(p[1][1] * 65536), 1000, 1);
    pgxp_test_seed_gte_sxy(2, w[2], int32_t(p[2][0] * 65536), int32_t(p[2][1] * 65536), 1000, 1);
    gte_execute(&cpu, kNclip);
    EXPECT_EQ(gte_nclip_native_wide_sign(int32_t(gte_read_data(&cpu, 24)), &sign), 0);

    // The clamped triangle again: its vertices count only at a depth of at
    // least H / 2, so the record follows the H of the NCLIP's own file.
    for (const auto& [h, want] : {std::pair{2000u, 1}, std::pair{2002u, 0}, std::pair{1000u, 1}}) {
        gte_load(cpu, {C(26, h), D(12, w[0])});
        for (int i = 0; i < 3; i++)
            pgxp_test_seed_gte_sxy(i, w[i], int32_t(p[i][0] * 65536), int32_t(p[i][1] * 65536),
                                   1000, 1);
        gte_execute(&cpu, kNclip);
        EXPECT_EQ(gte_nclip_native_wide_sign(mac0, &sign), want) << "H " << h;
    }
    g_gte_fake.precise_nclip = false;
    g_debug_last_store_pc = 0;
}

TEST_F(GtePrecision, ExactSignUsesThePreciseSignOnlyForItsOwnResult) {
    g_gte_fake.precise_nclip = true;
    const uint32_t w[3] = {xy(0, 0), xy(10, 1), xy(20, 2)};
    const double p[3][2] = {{0.0, 0.0}, {10.0, 1.4}, {20.0, 2.0}};
    CPUState cpu = zeroed_cpu();
    gte_load(cpu, {D(12, w[0]), D(13, w[1]), D(14, w[2])});
    for (int i = 0; i < 3; i++)
        pgxp_test_seed_gte_sxy(i, w[i], int32_t(p[i][0] * 65536), int32_t(p[i][1] * 65536), 0, 1);
    // Precise culling is off, so MAC0 itself stays 0 and the precise area of -8 shows only through
    // the sign queries below.
    gte_execute(&cpu, kNclip);
    // Clears the per-site counters but not the sign recorded by the NCLIP just run, which the
    // first query still finds.
    gte_nclip_stats_reset();
    constexpr uint32_t kSite = 0x80045678u;
    EXPECT_EQ(gte_nclip_exact_sign(0, kSite), -1) << "the precise sign of MAC0 0";
    EXPECT_EQ(gte_nclip_exact_sign(5, kSite), 1) << "another result keeps its own sign";
    gte_nclip_exact_set_enabled(0);
    // With the feature off, the answer is the plain sign of the value passed in, and that is 0.
    EXPECT_EQ(gte_nclip_exact_sign(0, kSite), 0);
    gte_nclip_exact_set_enabled(1);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    // The sandbox stops the counting, not the answer: replayed code must get the same sign as the
    // first run.
    EXPECT_EQ(gte_nclip_exact_sign(0, kSite), -1);
    gte_replay_side_effects_end();
    GteNclipSite sites[4];
    ASSERT_EQ(gte_nclip_site_stats(sites, 4), 1);
    EXPECT_EQ(sites[0].address, kSite);
    // The counted calls are value 0, value 5, and value 0 with the feature off. Only the first had
    // a precise sign, -1 against the native 0, which makes the one disagreement; the other two are
    // the edge calls.
    EXPECT_EQ(sites[0].calls, 3u) << "the sandboxed call counts nothing";
    EXPECT_EQ(sites[0].disagreements, 1u);
    EXPECT_EQ(sites[0].edge_calls, 2u) << "calls without a precise sign";
    gte_nclip_stats_reset();
    EXPECT_EQ(gte_nclip_site_stats(sites, 4), 0);
    g_gte_fake.precise_nclip = false;
}

TEST_F(GtePrecision, DebugGettersAreFixed) {
    // The buffer starts non-empty, so the check below proves that the dump writes a terminator
    // even though it returns 0.
    char buf[8] = "x";
    EXPECT_EQ(gte_rtp_ring_dump_json(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(gte_fstat_dump_json(nullptr, 0), 0);
    EXPECT_EQ(
        gte_get_exec_count() + gte_rtp_ring_total() + gte_latch_total() + gte_intpl_ring_total(),
        0u);
}

}  // namespace
