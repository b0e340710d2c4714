// The render passes' pure arithmetic: phases and their spreading under a
// budget, the blend choice at a present, flip matching, the cost tracker
// with its median, moving average and re-probes, the budget rule, and the
// VRAM journal's policy, saves and newest-first rollback.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/widescreen/render_pass.h"

namespace {

// Presents fall at 250, 500 and 750 of an interval from 0 to 1000, so three passes are wanted,
// with 8 as the upper limit. A negative budget means no limit, and a cost of 0 means that none is
// known yet.
RenderPassPlanInput plan_input(double budget, double cost) {
    return RenderPassPlanInput{250, 250, 0, 1000, cost, budget, 8};
}

TEST(RenderPassPlan, PhasesFollowThePresentsAndTheBudget) {
    struct Case {
        const char* what;
        RenderPassPlanInput in;
        std::vector<int32_t> phases;
        uint32_t wanted;
    };
    // A phase is the present's place in the interval times 65536, rounded: 250 of 1000 gives
    // 16384. From -900 in steps of 250 the first present inside is 100, which gives 6554. Presents
    // at either end are not counted. Budget 250 pays for two passes of cost 100, and the outer two
    // of the three are taken. The wanted count stays 3 when the budget cuts the plan.
    const Case cases[] = {
        {"no budget", plan_input(-1, 0), {16384, 32768, 49152}, 3},
        {"budget 250, cost 100: two spread", plan_input(250, 100), {16384, 49152}, 3},
        {"budget 0 without a cost", plan_input(0, 0), {}, 3},
        {"positive budget without a cost: the middle one", plan_input(50, 0), {32768}, 3},
        {"a present at the start is skipped",
         RenderPassPlanInput{0, 500, 0, 1000, 0, -1, 8},
         {32768},
         1},
        {"a present behind the start moves on",
         RenderPassPlanInput{-900, 250, 0, 1000, 0, -1, 8},
         {6554, 22938, 39322, 55706},
         4},
        {"max passes 0", RenderPassPlanInput{250, 250, 0, 1000, 0, -1, 0}, {}, 0},
        {"no present period", RenderPassPlanInput{250, 0, 0, 1000, 0, -1, 8}, {}, 0},
        {"budget too small for one pass", plan_input(50, 100), {}, 3},
    };
    for (const Case& c : cases) {
        int32_t out[64] = {};
        // Starting at 99 shows that the count is written even where nothing is planned.
        uint32_t wanted = 99;
        const uint32_t n = render_pass_plan_phases(&c.in, out, &wanted);
        EXPECT_EQ(std::vector<int32_t>(out, out + n), c.phases) << c.what;
        EXPECT_EQ(wanted, c.wanted) << c.what;
    }
    // Without a limit at most 16 are planned.
    RenderPassPlanInput many{1, 10, 0, 1000, 0, -1, 64};
    // Presents at 1, 11 and so on up to 991 make 100; the last field cuts the wanted count to 64.
    int32_t out[64];
    uint32_t wanted = 0;
    EXPECT_EQ(render_pass_plan_phases(&many, out, &wanted), 16u);
    EXPECT_EQ(wanted, 64u);
}

TEST(RenderPassPlan, BlendChoiceBetweenTwoPhases) {
    const uint32_t phases[2] = {16384, 49152};
    struct Case {
        double t;
        int ok;
        uint32_t lo, hi;
        float blend;
    };
    // The phases stand at 0.25 and 0.75, so 0.5 is an even mix. Before the first or after the
    // last, one phase is used alone. At 0.25 + 0.5 / 512 the blend would be 1/512, too little to
    // mix, so phase 0 stands alone. 4.5 is refused as too far outside.
    const Case cases[] = {{0.5, 1, 0, 1, 0.5f},
                          {0.2, 1, 0, 0, 0},
                          {0.9, 1, 1, 1, 0},
                          {0.25 + 0.5 / 512, 1, 0, 0, 0},
                          {4.5, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        uint32_t lo = 9, hi = 9;
        float blend = -1;
        EXPECT_EQ(render_pass_gen_select(phases, 2, c.t, &lo, &hi, &blend), c.ok) << c.t;
        if (!c.ok) continue;
        EXPECT_EQ(lo, c.lo) << c.t;
        EXPECT_EQ(hi, c.hi) << c.t;
        EXPECT_FLOAT_EQ(blend, c.blend) << c.t;
    }
    uint32_t lo, hi;
    float blend;
    // The plain selection does not refuse the same 4.5: it answers with the last phase.
    EXPECT_EQ(render_pass_select(phases, 2, 4.5, &lo, &hi, &blend), 1);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(render_pass_gen_select(phases, 0, 0.5, &lo, &hi, &blend), 0);
}

TEST(RenderPassPlan, FlipMatchesAndMovingAverage) {
    EXPECT_EQ(render_pass_gen_flip_matches(0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5), 1);
    // With a first argument of 1 the second value must differ: 2 against 2 fails and 9 against 2
    // matches, but a different fifth value still fails.
    EXPECT_EQ(render_pass_gen_flip_matches(1, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 1, 9, 3, 4, 5, 1, 2, 3, 4, 5), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 1, 9, 3, 4, 6, 1, 2, 3, 4, 5), 0);
    // A negative or NaN sample leaves the average alone, and an average of 0 takes the sample
    // whole. Otherwise it moves a quarter of the way: 10 + (20 - 10) / 4 = 12.5.
    EXPECT_EQ(render_pass_ema(10, -1), 10);
    EXPECT_EQ(render_pass_ema(10, NAN), 10);
    EXPECT_EQ(render_pass_ema(0, 8), 8);
    EXPECT_EQ(render_pass_ema(10, 20), 12.5);
}

TEST(RenderPassPlan, CostTrackerMedianAverageAndReprobes) {
    RenderPassCost c{};
    render_pass_cost_add(&c, 10, 0);
    render_pass_cost_add(&c, 30, 0);
    // With fewer than three samples the estimate is 0, meaning not known.
    EXPECT_EQ(render_pass_cost_estimate(&c), 0);
    render_pass_cost_add(&c, 20, 0);
    EXPECT_EQ(render_pass_cost_estimate(&c), 20);
    render_pass_cost_add(&c, 40, 0);
    // This is the quarter step of the moving average: 20 + (40 - 20) / 4.
    EXPECT_EQ(render_pass_cost_estimate(&c), 25);
    // Polluted samples are skipped, at most eight in a row.
    for (int i = 0; i < 8; ++i) render_pass_cost_add(&c, 1000, 1);
    EXPECT_EQ(render_pass_cost_estimate(&c), 25);
    // The ninth flagged sample in a row counts again; at 25 it leaves the average where it is.
    render_pass_cost_add(&c, 25, 1);
    EXPECT_EQ(render_pass_cost_estimate(&c), 25);
    // A re-probe after 30 plans; no drop makes the next interval 60.
    for (int i = 0; i < 29; ++i) EXPECT_EQ(render_pass_cost_note_plan(&c), 0);
    EXPECT_EQ(render_pass_cost_note_plan(&c), 1);
    // The old estimate becomes the reference and the samples start over, so the estimate is
    // unknown until three new ones are in.
    EXPECT_EQ(c.reference, 25);
    EXPECT_EQ(render_pass_cost_estimate(&c), 0);
    for (double s : {25.0, 24.0, 26.0}) render_pass_cost_add(&c, s, 0);
    // The new median 25 is above 18.75, three quarters of the reference, so the wait doubles. The
    // reference is cleared once it has been compared.
    EXPECT_EQ(c.reprobe_interval, 60u);
    EXPECT_EQ(c.reference, 0);
    // A drop to three quarters or less goes back to 30.
    for (int i = 0; i < 60; ++i) render_pass_cost_note_plan(&c);
    for (double s : {10.0, 10.0, 10.0}) render_pass_cost_add(&c, s, 0);
    // 10 is below 18.75. An interval of 0 stands for the starting 30, as in a zeroed tracker.
    EXPECT_EQ(c.reprobe_interval, 0u);
}

TEST(RenderPassPlan, BudgetRule) {
    EXPECT_EQ(render_pass_budget(0, 0, 1000, 0.8), 800);
    // The first two values are added and scaled: (100 + 50) x 0.8 = 120. If both are 0, the third
    // is scaled instead, and the third also caps the result.
    EXPECT_EQ(render_pass_budget(100, 50, 1000, 0.8), 120);
    EXPECT_EQ(render_pass_budget(5000, 0, 1000, 2), 1000);
    EXPECT_EQ(render_pass_budget(100, 0, 0, 0.8), 0);
    EXPECT_EQ(render_pass_budget(100, 0, 1000, 0), 0);
}

TEST(RenderPassJournal, PolicySavesAndRollsBackNewestFirst) {
    std::vector<uint16_t> vram(64 * 32);
    // Each word holds its own index, so a word restored to the wrong place shows up in the final
    // comparison.
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i);
    const std::vector<uint16_t> before = vram;
    RenderPassVramJournal j{};
    // The pass image is (0, 0, 16, 16).
    struct Case {
        const char* what;
        int32_t x, y, w, h;
        int policy;
        int32_t cx, cy, cw, ch;
    };
    const Case cases[] = {
        {"inside the image", 2, 2, 4, 4, 0, 2, 2, 4, 4},
        {"empty", 20, 2, 0, 4, 0, 20, 2, 0, 4},
        {"clipped at the left", -4, 20, 10, 2, 1, 0, 20, 6, 2},
        {"cut at the right", 60, 0, 10, 2, 1, 60, 0, 4, 2},
        {"off the bottom", 0, 40, 4, 4, 0, 0, 40, 4, 4},
    };
    for (const Case& c : cases) {
        int32_t x = c.x, y = c.y, w = c.w, h = c.h;
        EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 64, 32, 1, &x, &y, &w, &h), c.policy)
            << c.what;
        EXPECT_EQ(x, c.cx) << c.what;
        EXPECT_EQ(w, c.cw) << c.what;
        EXPECT_EQ(h, c.ch) << c.what;
    }
    int32_t x = 20, y = 0, w = 8, h = 8;
    // The rectangle lies outside the pass image. With the flag at 0 it may not be journalled and
    // is refused with 2; with 1 the answer is to save it first.
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 64, 32, 0, &x, &y, &w, &h), 2);
    ASSERT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 64, 32, 1, &x, &y, &w, &h), 1);
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 64, x, y, w, h), 0);
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) vram[size_t(r) * 64 + 20 + size_t(k)] = 0xAAAA;
    // Inside a saved rectangle: nothing more to save; an overlapping one
    // saves the already written words, which the older save restores last.
    x = 22, y = 2, w = 2, h = 2;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 64, 32, 1, &x, &y, &w, &h), 0);
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 64, 24, 4, 8, 8), 1);
    for (int r = 4; r < 12; ++r)
        for (int k = 24; k < 32; ++k) vram[size_t(r) * 64 + size_t(k)] = 0x5555;
    // The saves overlap in columns 24 to 27 of rows 4 to 7, where the second one holds 0xAAAA.
    // Undoing the first save before the second would leave that value behind.
    render_pass_journal_rollback(&j, vram.data(), 64);
    EXPECT_EQ(vram, before);
    EXPECT_EQ(j.count, 0);
    // The 65th distinct rectangle is refused.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 64, i, 20, 1, 1), i);
    x = 0, y = 30, w = 1, h = 1;
    EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 64, 32, 1, &x, &y, &w, &h), 2);
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 64, 0, 30, 1, 1), -1);
    render_pass_journal_free(&j);
    EXPECT_EQ(j.count, 0);
    EXPECT_EQ(j.pixels[0], nullptr);
}

}  // namespace
