// Presenting while the high-resolution window keeps the display at the
// internal scale: the picture comes from the tile over the displayed
// columns, blend captures are taken from it at the capture size, and every
// VRAM present, drawn or skipped, takes the frame-boundary snapshot.
#include <cstdlib>
#include <string>

#include "gl_gpu_fixture.h"
#include "render/gl/gl_hires.h"
#include "render/gl/gl_interpolation.h"

using namespace gltest;

namespace {

class PresentTiles : public GlGpu {
protected:
    void SetUp() override {
        setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        setenv("PSX_GL_PRESENT_PROBE", "1", 1);
        GlGpu::SetUp();
    }
    void TearDown() override {
        unsetenv("PSX_GL_HIRES_WINDOW");
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        testing::internal::GetCapturedStdout();
        GlGpu::TearDown();
    }
    int scale() const override { return 2; }
    static GlPresentRecord last() {
        GlPresentRecord r{};
        EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
        return r;
    }
};

TEST_F(PresentTiles, TheDisplayedColumnsArePresentedFromTheirTile) {
    ASSERT_EQ(gls.s_hiw, 1);
    ASSERT_EQ(gls.s_hr_scale, 1);
    // Green over the display at 512, presented through a tile made for it.
    gp0({0x0200FF00u, vertex(512, 0), 240u << 16 | 320u});
    gl_renderer_present_vram(512, 0, 320, 240, 0, 1);
    const GlPresentRecord r = last();
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.probe_rgb[1], 248);
    EXPECT_NE(hiw_find(512, 832), nullptr);
    EXPECT_EQ(hiws.s_hiw_last_x0, 512);
    EXPECT_EQ(hiws.s_hiw_last_x1, 832);
}

TEST_F(PresentTiles, BlendCapturesComeFromTheTileAtTheCaptureSize) {
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 60, 120, 60, 0);
    gl_renderer_set_interpolation_source(0);
    testing::internal::GetCapturedStdout();
    gp0({0x02FF0000u, vertex(512, 0), 240u << 16 | 320u});  // blue
    const uint64_t before = gl_renderer_pres_total();
    gl_renderer_present_vram(512, 0, 320, 240, 0, 1);
    ASSERT_EQ(gl_renderer_pres_total() - before, 2u);
    const GlPresentRecord r = last();
    EXPECT_EQ(r.kind, 4);
    // 640 x 480 at 2x is more than the 64 x 48 area it is shown in.
    EXPECT_EQ(r.src_w, 64);
    EXPECT_EQ(r.src_h, 48);
    EXPECT_EQ(r.probe_rgb[2], 248);
}

TEST_F(PresentTiles, EveryVramPresentTakesTheFrameBoundarySnapshot) {
    gp0({0x2000A0F0u, vertex(20, 100), vertex(150, 130), vertex(60, 220)});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(g_bdg_prims, 1);
    EXPECT_EQ(g_bdg_clearx, -999999);
    EXPECT_EQ(g_bdg_cur, 0);
    gp0({0x2000A0F0u, vertex(20, 100), vertex(150, 130), vertex(60, 220)});
    gp0({0x2000A0F0u, vertex(20, 100), vertex(150, 130), vertex(60, 220)});
    gl_renderer_invalidate_present();
    for (int i = 0; i < 9; ++i) gl_renderer_present_vram(600, 0, 64, 64, 0, 1);
    uint64_t skips = 0;
    gl_renderer_present_probe_take(&skips, nullptr, nullptr, nullptr);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(g_bdg_prims, 0) << "the skip restarted the count";
}

}  // namespace
