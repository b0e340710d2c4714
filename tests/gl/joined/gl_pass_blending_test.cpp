// Render passes under real temporal blending at 120 presents a second from
// 60 guest frames: a generation built by a pass is promoted at the guest
// flip it predicted, the blend loop presents its pictures at their phases
// in place of the ordinary pairs, and the planning windows fill with the
// loop's idle and present time.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gl/gl_gpu_fixture.h"
#include "render/gl/gl_interpolation.h"
#include "render/gl/gl_pass_blend.h"
#include "render/gl/gl_render_pass.h"
#include "render/gl/gl_render_pass_internal.h"
#include "render/gl/gl_render_pass_plan.h"

namespace {

using gltest::gp0;
using gltest::present_records_since;
using gltest::vertex;

constexpr uint32_t kBlack = 0x000000, kBlue = 0xFF0000, kRed = 0x0000FF;

class PassBlending : public gltest::GlGpu {
protected:
    void SetUp() override {
        // Records carry the back buffer's centre pixel.
        setenv("PSX_GL_PRESENT_PROBE", "1", 1);
        pss = GlPassState{};
        pps = GlPassPlanState{};
        GlGpu::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(1, 60, 120, 60, 0);
        gl_renderer_set_interpolation_source(1);
        gl_renderer_set_interpolation_suspended(0);
        testing::internal::GetCapturedStdout();
        gl_renderer_pass_force_refuse(0);
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        gl_renderer_set_interpolation_source(0);
        testing::internal::GetCapturedStdout();
        GlGpu::TearDown();
    }
    static void fill(uint32_t colour) {
        gp0({0x02000000u | colour, vertex(0, 0), 240u << 16 | 320u});
    }
    // One guest frame presented; the pause first lets the cadence start
    // afresh, so the first slot lies half an interval after the capture.
    static std::vector<GlPresentRecord> frame(bool pause) {
        if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(80));
        const uint64_t before = gl_renderer_pres_total();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        return present_records_since(before);
    }
    static GlPassDiag diag() {
        GlPassDiag d{};
        gl_renderer_pass_diag(&d);
        return d;
    }
};

TEST_F(PassBlending, TheBlendLoopPresentsTheGenerationAtItsPhases) {
    EXPECT_EQ(gl_renderer_pass_unavailable(), 6) << "no blend history yet";
    fill(kBlack);
    ASSERT_EQ(frame(true).size(), 2u);
    ASSERT_EQ(gl_renderer_pass_unavailable(), 0);

    // A pass predicts the next frame as red at the end of its interval.
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    fill(kRed);
    gl_renderer_pass_end(65536, 1);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);

    // The guest's next frame (blue, at the same origin) promotes it: its
    // image 0 is taken again from the frame now shown, and the two slots
    // show blue mixed with red half way, then red alone. The ordinary pair
    // would have shown black and blue.
    fill(kBlue);
    const std::vector<GlPresentRecord> promoted = frame(true);
    ASSERT_EQ(promoted.size(), 2u);
    for (const GlPresentRecord& r : promoted) EXPECT_EQ(r.kind, 4);
    const uint8_t* mid = promoted[0].probe_rgb;
    EXPECT_GT(mid[0], 40) << "red in the mix";
    EXPECT_GT(mid[2], 40) << "blue in the mix";
    EXPECT_NEAR(mid[0] + mid[2], 248, 4);
    EXPECT_EQ(promoted[1].probe_rgb[0], 248);
    EXPECT_EQ(promoted[1].probe_rgb[2], 0);
    GlPassDiag d = diag();
    EXPECT_EQ(d.promotions, 1u);
    EXPECT_EQ(d.presents, 2u);
    EXPECT_GE(d.blended, 1u);
    EXPECT_EQ(d.late, 0u);
    EXPECT_EQ(d.images, 2u);

    // The loop's waits and presents fill the planner's windows.
    EXPECT_GT(pps.s_idle_ticks_accum, 0u);
    EXPECT_GT(pps.s_present_ticks_accum, 0u);
    EXPECT_GT(pps.s_present_cost_ema, 0.0);
    EXPECT_EQ(pps.s_intervals_since_plan, 2u);

    // A present past the generation's period is late and shows its last
    // picture through the blend presenter.
    const GlPassGeneration& g = pss.s_pgen[pss.s_pgen_cur];
    const uint64_t before = gl_renderer_pres_total();
    ASSERT_EQ(pass_gen_present(g.start_ticks + 1.5 * g.period_ticks), 1);
    ASSERT_EQ(gl_renderer_pres_total(), before + 1);
    GlPresentRecord late{};
    ASSERT_EQ(gl_renderer_pres_get(before, &late), 1);
    EXPECT_EQ(late.kind, 4);
    EXPECT_EQ(late.probe_rgb[0], 248);
    EXPECT_EQ(late.probe_rgb[2], 0);
    d = diag();
    EXPECT_EQ(d.presents, 3u);
    EXPECT_EQ(d.late, 1u);

    // Long after its period the generation expires, and the ordinary pair
    // (blue, the current capture) is shown again.
    const std::vector<GlPresentRecord> expired = frame(true);
    ASSERT_EQ(expired.size(), 2u);
    EXPECT_EQ(expired[1].probe_rgb[2], 248);
    EXPECT_EQ(expired[1].probe_rgb[0], 0);
    d = diag();
    EXPECT_EQ(d.expired, 1u);
    EXPECT_EQ(d.presents, 3u);
}

TEST_F(PassBlending, AFrameTheGenerationDidNotPredictDropsIt) {
    fill(kBlack);
    frame(true);
    gl_renderer_pass_set_flip_shown(1);  // predicts a flip to another origin
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    fill(kRed);
    gl_renderer_pass_end(32768, 1);
    fill(kBlue);  // but the guest draws at the same origin again
    const std::vector<GlPresentRecord> shown = frame(true);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].probe_rgb[2], 248) << "the ordinary pair";
    EXPECT_EQ(shown[1].probe_rgb[0], 0);
    const GlPassDiag d = diag();
    EXPECT_EQ(d.promotions, 0u);
    EXPECT_EQ(d.presents, 0u);
    // A CPU frame ends blending's history, and passes with it.
    std::vector<uint32_t> cpu(320 * 240, 0xFF000000u);
    gl_renderer_present(cpu.data(), 320, 240, 0, 1, 0);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 6);
}

}  // namespace
