// Render-pass generations after the passes: arming at a guest flip, the
// switch that makes them current, their presents (blended, late, expired,
// and those due between passes), the plan of the coming interval with its
// accounting windows and cost, and the PNG dumps.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "gl_pass_fixture.h"
#include "platform/perf_counter.h"
#include "render/gl/gl_pass_blend.h"

using namespace gltest;

namespace {

constexpr double kStart = 1000, kLength = 500;

class Generations : public Passes {
protected:
    // A generation over the pass rectangle with images at 0, 20,000 and
    // 40,000.
    void build() {
        keep_two_images();
        ASSERT_EQ(building().count, 3u);
    }
    // The guest flip the generation predicted, then the next interval.
    void promote() {
        pass_gen_arm(0, 0, 0, kW * gls.s_hr_scale, kH * gls.s_hr_scale);
        ASSERT_EQ(pss.s_pgen_promote, 1);
        pass_gen_interval(kStart, kLength);
    }
    static const GlPassGeneration& current() { return pss.s_pgen[pss.s_pgen_cur]; }
    static const GLuint* current_tex() { return pss.s_pgen_tex[pss.s_pgen_cur]; }
    static double at_phase(double p) { return kStart + p * kLength; }
};

TEST_F(Generations, SwitchPromotesAndRetakesAnUnshownBase) {
    build();
    // Drawn after the passes, before the flip is shown.
    fill(0, 0, 32, 32, rgb(0, 0, 255));
    promote();
    const GlPassGeneration& g = current();
    EXPECT_EQ(g.promoted, 1u);
    EXPECT_EQ(g.start_ticks, kStart);
    EXPECT_EQ(g.period_ticks, kLength);
    EXPECT_EQ(pss.s_pgen_promote, 0);
    EXPECT_EQ(texel(current_tex()[0], 0, 0) & 0xFFFFFFu, 0xF80000u);  // retaken
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.promotions, 1u);
    EXPECT_EQ(d.images, 3u);
}

TEST_F(Generations, FlipThatDoesNotMatchDropsTheCurrentGeneration) {
    build();
    promote();
    build();
    pass_gen_arm(16, 0, 0, kW * gls.s_hr_scale, kH * gls.s_hr_scale);  // moved origin
    EXPECT_EQ(pss.s_pgen_promote, 0);
    EXPECT_EQ(current().open, 0u);
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.unmatched, 1u);
    pass_gen_interval(kStart + kLength, kLength);  // no promotion armed: no switch
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.promotions, 1u);
    EXPECT_EQ(pass_gen_present(at_phase(0.5)), 0);
}

TEST_F(Generations, PresentsBlendLateAndExpire) {
    build();
    promote();
    const GLuint* tex = current_tex();
    auto& shown = g_pass_blend_fake.presented;
    EXPECT_EQ(pass_gen_present(at_phase(30000.0 / 65536)), 1);  // halfway from 1 to 2
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].prev, tex[1]);
    EXPECT_EQ(shown[0].cur, tex[2]);
    EXPECT_NEAR(shown[0].weight, 0.5, 1e-3);
    EXPECT_EQ(pass_gen_present(at_phase(1.02)), 1);  // late: the last image alone
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].prev, tex[2]);
    EXPECT_EQ(shown[1].cur, tex[2]);
    // Another source path leaves the present to the ordinary blend.
    g_pass_blend_fake.view.source_path = 1;
    EXPECT_EQ(pass_gen_present(at_phase(0.5)), 0);
    g_pass_blend_fake.view.source_path = 0;
    EXPECT_EQ(current().open, 1u);
    EXPECT_EQ(pass_gen_present(at_phase(5)), 0);  // expired and closed
    EXPECT_EQ(current().open, 0u);
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.presents, 2u);
    EXPECT_EQ(d.blended, 1u);
    EXPECT_EQ(d.late, 1u);
    EXPECT_EQ(d.expired, 1u);
}

TEST_F(Generations, SlotsDueBetweenPassesArePresentedWithinOneSourceFrame) {
    build();
    promote();
    const double frame = double(psx_perf_frequency()) / 60;
    g_pass_blend_fake.view.interval_end = at_phase(1);
    g_pass_blend_fake.due = {at_phase(0.25), at_phase(0.5), at_phase(1) + 2 * frame};
    // Not while a pass runs.
    ASSERT_EQ(begin(), 1);
    gl_renderer_pass_service_presents();
    EXPECT_TRUE(g_pass_blend_fake.presented.empty());
    gl_renderer_pass_end(0, 0);
    gl_renderer_pass_service_presents();
    EXPECT_EQ(g_pass_blend_fake.presented.size(), 2u);
    EXPECT_EQ(g_pass_blend_fake.next, 2u);
    EXPECT_DOUBLE_EQ(g_pass_blend_fake.last_limit, at_phase(1) + frame);
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.early, 2u);
}

class Planning : public Passes {
protected:
    void SetUp() override {
        Passes::SetUp();
        if (IsSkipped()) return;
        // 60 guest frames and 120 presents a second: two presents per
        // interval, a quarter and three quarters in.
        frame_ = double(psx_perf_frequency()) / 60;
        GlPassBlendView& v = g_pass_blend_fake.view;
        v.interval_end = 100 * frame_;
        v.present_period = frame_ / 2;
        v.next_present = v.interval_end + frame_ / 4;
    }
    uint32_t plan(uint32_t* wanted, int intervals = 1) {
        for (int i = 0; i < intervals; ++i) pass_gen_interval(0, frame_);
        return gl_renderer_pass_plan(1, 0, phases_, 16, wanted);
    }
    double frame_ = 0;
    int32_t phases_[16] = {};
};

TEST_F(Planning, NoIntervalSinceTheLastPlanPlansNothing) {
    uint32_t wanted = 9;
    EXPECT_EQ(plan(&wanted, 0), 0u);
    EXPECT_EQ(wanted, 0u);
    EXPECT_EQ(plan(&wanted), 1u);  // no cost known: one pass
    EXPECT_EQ(wanted, 2u);
    EXPECT_EQ(phases_[0], 49152);
    EXPECT_EQ(plan(&wanted, 0), 0u);
    g_pass_blend_fake.view.capture_w = g_pass_blend_fake.view.capture_h = 8192;
    EXPECT_EQ(plan(&wanted), 0u);  // no room for images
    g_pass_blend_fake.view.capture_w = kW, g_pass_blend_fake.view.capture_h = kH;
    EXPECT_EQ(plan(&wanted), 1u);
    g_pass_blend_fake.view.suspended = 1;
    EXPECT_EQ(plan(&wanted), 0u);
}

TEST_F(Planning, MeasuredCostAndThePassWindowSetTheBudget) {
    // Three clean samples of 1,000 ticks: the last window's pass time of
    // 3,000 at 80 percent fits two passes.
    for (int i = 0; i < 3; ++i) gl_renderer_pass_note_cost(1000);
    uint32_t wanted = 0;
    EXPECT_EQ(plan(&wanted), 2u);
    EXPECT_EQ(phases_[0], 16384);
    EXPECT_EQ(phases_[1], 49152);
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.cost_us, uint64_t(1000 * 1e6 / double(psx_perf_frequency())));
    // That window closed: the next plan sees only the 1,500 ticks the
    // presenter slept since, which fit one pass.
    pass_note_idle(1500);
    EXPECT_EQ(plan(&wanted), 1u);
    EXPECT_EQ(wanted, 2u);
}

TEST_F(Planning, CostSamplesWithAllocationsAreSkippedAndASizeChangeRestarts) {
    pss.s_pass_allocs = 1;  // the pass made images
    for (int i = 0; i < 3; ++i) gl_renderer_pass_note_cost(1000);
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.cost_us, 0u);
    pss.s_pass_allocs_begin = 1;
    for (int i = 0; i < 3; ++i) gl_renderer_pass_note_cost(1000);
    gl_renderer_pass_diag(&d);
    EXPECT_GT(d.cost_us, 0u);
    g_pass_blend_fake.view.capture_w = kW + 2;
    gl_renderer_pass_note_cost(1000);
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.cost_us, 0u);
}

TEST_F(Planning, ThirtiethPlanReprobesWithOnePass) {
    for (int i = 0; i < 3; ++i) gl_renderer_pass_note_cost(1000);
    uint32_t wanted = 0;
    for (int i = 0; i < 29; ++i) {
        pass_note_idle(5000);  // room for both presents' passes
        ASSERT_EQ(plan(&wanted), 2u) << i;
    }
    pass_note_idle(5000);
    EXPECT_EQ(plan(&wanted), 1u);
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.rewarms, 1u);
}

TEST_F(Generations, PromotedGenerationIsDumpedAsPngFiles) {
    char dir[] = "/tmp/brantovex-pass-dump-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(gl_renderer_pass_dump_arm(dir, 1), 1);
    build();
    promote();
    const std::string base = std::string(dir) + "/g000_";
    const char* names[] = {"00_a00000.png", "01_a20000.png", "02_a40000.png"};
    const bool have_pngcheck = std::system("command -v pngcheck >/dev/null 2>&1") == 0;
    for (const char* n : names) {
        const std::string path = base + n;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::fclose(f);
        if (have_pngcheck) {
            EXPECT_EQ(std::system(("pngcheck -q " + path).c_str()), 0) << path;
        }
    }
    // One generation was armed: the next promotion writes nothing.
    build();
    promote();
    FILE* f = std::fopen((std::string(dir) + "/g001_00_a00000.png").c_str(), "rb");
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
    for (const char* n : names) std::remove((base + n).c_str());
    rmdir(dir);
}

}  // namespace
