// The high-resolution window: the sizing of the internal scale from the GPU
// limit, the budget and the window policy; the tiles' growth, reuse and
// refusal; and the same picture at the internal scale with the window on
// as with the whole target at that scale.
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_gpu_fixture.h"
#include "render/gl/gl_hires.h"
#include "runtime/gpu/sw/sw_wide_services.h"

using namespace gltest;

namespace {

struct SizingCase {
    int requested, max_dim;
    const char* budget;
    const char* window;
    int out_scale, hr_scale, window_on, reason;
    const char* line;  // a piece of the one line printed, or null for none
};

TEST(GlHiresSizing, ScalesWindowAndReasonFromLimitBudgetAndPolicy) {
    unsetenv("PSX_GL_MAX_DIM");
    const SizingCase cases[] = {
        {1, 0, nullptr, nullptr, 1, 1, 0, 0, nullptr},
        {32, 0, "0", nullptr, 32, 32, 0, 0, nullptr},
        // 22^2 x 4 MiB fits in 2 GiB, 23^2 does not; a 320-column tile at 32x fits.
        {32, 0, nullptr, nullptr, 32, 1, 1, 0,
         "GL internal scale 32x: the full-VRAM surface stops at 22x here (GPU max texture 0, "
         "budget 2048 MiB); keeping VRAM at 1x and the displayed area at 32x"},
        {16, 8192, nullptr, nullptr, 16, 1, 1, 0, "stops at 8x"},
        // Lowered by the texture limit: 512 x 16 = 8,192.
        {32, 8192, nullptr, nullptr, 16, 1, 1, 1, "displayed area at 16x"},
        // Lowered by the budget alone: the reason names the budget.
        {32, 0, "1024", nullptr, 28, 1, 1, 2, "stops at 16x"},
        {4, 16384, nullptr, "1", 4, 1, 1, 0, "displayed area at 4x"},
        {4, 2048, nullptr, "0", 2, 2, 0, 1,
         "GL internal scale 4x clamped to 2x (texture limit ; GPU max texture 2048, budget "
         "2048 MiB)"},
        // Digits and a letter: ignored, the default budget holds.
        {32, 0, "512x", nullptr, 32, 1, 1, 0, "budget 2048 MiB"},
        {3, 0, "16", "0", 2, 2, 0, 2, "clamped to 2x (memory budget ;"},
    };
    for (const SizingCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.requested << " " << c.max_dim << " " << (c.budget ? c.budget : "-") << " "
                     << (c.window ? c.window : "-"));
        gls.s_req_scale = c.requested;
        testing::internal::CaptureStdout();
        gl_size_scales(c.max_dim, c.budget, c.window);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(gls.s_out_scale, c.out_scale);
        EXPECT_EQ(gls.s_hr_scale, c.hr_scale);
        EXPECT_EQ(gls.s_hiw, c.window_on);
        EXPECT_EQ(gls.s_scale_clamp_reason, c.reason);
        if (c.line)
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }
    EXPECT_EQ(gl_parse_vram_budget("0"), 0u);
    EXPECT_EQ(gl_parse_vram_budget("999999999"), 2048ull << 20);  // digits past the stop
    EXPECT_EQ(gl_parse_vram_budget("16"), 16ull << 20);
    gls.s_req_scale = 1;
    gl_size_scales(0, nullptr, nullptr);
}

// Captures at the internal scale hold no more than the 64 x 64 window shows
// of the picture, fitted as the presenter fits it: at the display aspect, or
// 4:3 when forced.
TEST_F(GlReady, HiresCaptureSizeFitsTheWindowAtTheDisplayAspect) {
    struct Case {
        int window_on, num, den, force43, w, h, out_w, out_h;
    } cases[] = {
        {1, 4, 3, 0, 640, 480, 64, 48},    {1, 16, 9, 0, 640, 480, 64, 36},
        {1, 16, 9, 1, 640, 480, 64, 48},   {1, 3, 4, 0, 640, 480, 48, 64},
        {1, 16, 9, 0, 32, 16, 32, 16},  // already smaller than the fit
        {0, 16, 9, 0, 640, 480, 640, 480},
    };
    for (const Case& c : cases) {
        gls.s_hiw = c.window_on;
        gl_renderer_set_display_aspect(c.num, c.den);
        int w = 0, h = 0;
        hiw_capture_size(c.w, c.h, c.force43, &w, &h);
        EXPECT_EQ(w, c.out_w) << c.num << ":" << c.den << " forced " << c.force43;
        EXPECT_EQ(h, c.out_h) << c.num << ":" << c.den << " forced " << c.force43;
    }
    gls.s_hiw = 0;
    gl_renderer_set_display_aspect(4, 3);
}

// The scale record's largest scale the GPU allows, from the limit D and the
// budget B; without tiles the tile fields stay 0.
TEST_F(GlReady, ScaleRecordGivesTheLargestScaleTheLimitAndBudgetAllow) {
    EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);
    struct Case {
        int dim;
        uint64_t budget_mib;
        int max_scale;
    } cases[] = {
        {0, 0, 32},    {0, 2048, 22},     {0, 16, 2},  {0, 3, 1},    {4096, 0, 8},
        {4096, 16, 8}, {16384, 2048, 32}, {300, 0, 1}, {2560, 0, 5},  // 2 by the width, then 2,560
                                                                      // / 512
    };
    for (const Case& c : cases) {
        gls.s_gl_max_dim = c.dim;
        gls.s_vram_budget = c.budget_mib << 20;
        GlScaleInfo info{};
        ASSERT_EQ(gl_renderer_scale_info(&info), 1);
        EXPECT_EQ(info.gpu_max_scale, c.max_scale) << "D " << c.dim << " B " << c.budget_mib;
        EXPECT_EQ(info.gpu_max_dim, c.dim);
        EXPECT_EQ(info.budget_mb, int32_t(c.budget_mib));
        EXPECT_EQ(info.effective, 1);
        EXPECT_EQ(info.target_w, 1024);
        EXPECT_EQ(info.target_h, 512);
        EXPECT_EQ(info.window_on, 0);
        EXPECT_EQ(info.tile_count, 0);
        EXPECT_EQ(info.tile_w, 0);
        EXPECT_EQ(info.tile_mib, 0);
    }
}

// The renderer at 2x with the window forced and a budget of 5 MiB: a
// 64-column tile costs 1 MiB, four fit, a merge of distant ones does not.
class HiresTiles : public GlGpu {
protected:
    void SetUp() override {
        setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        setenv("PSX_GL_VRAM_BUDGET_MB", "5", 1);
        GlGpu::SetUp();
    }
    void TearDown() override {
        unsetenv("PSX_GL_HIRES_WINDOW");
        unsetenv("PSX_GL_VRAM_BUDGET_MB");
        GlGpu::TearDown();
    }
    int scale() const override { return 2; }
};

TEST_F(HiresTiles, GrowInGranulesReuseCoverAndRefuseAFifthOnce) {
    ASSERT_EQ(gls.s_hiw, 1);
    ASSERT_EQ(gls.s_out_scale, 2);
    ASSERT_EQ(gls.s_hr_scale, 1);
    testing::internal::CaptureStdout();
    GlHiresTile* t = hiw_ensure(300, 320);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(t, nullptr) << out;
    EXPECT_EQ(t->x0, 256);
    EXPECT_EQ(t->x1, 320);
    // Inside the tile: the same tile, nothing made.
    EXPECT_EQ(hiw_ensure(260, 310), t);
    EXPECT_EQ(hiws.s_hiw_grows, 1);

    // Far apart, so no merge fits the budget: separate tiles.
    testing::internal::CaptureStdout();
    const bool made = hiw_ensure(960, 1024) && hiw_ensure(640, 700) && hiw_ensure(0, 10);
    EXPECT_TRUE(made);
    EXPECT_EQ(hiws.s_hiw_n, 4);
    // Both ends widened to 64-column granules.
    const GlHiresTile* widened = hiw_find(640, 700);
    ASSERT_NE(widened, nullptr);
    EXPECT_EQ(widened->x0, 640);
    EXPECT_EQ(widened->x1, 704);
    EXPECT_EQ(hiw_ensure(448, 460), nullptr);
    EXPECT_EQ(hiw_ensure(448, 460), nullptr);
    out = testing::internal::GetCapturedStdout();
    const std::string refusal =
        "brantovex: GL high-resolution window [448,512) at 2x does not fit beside 4 tiles (GPU "
        "limit ";
    const size_t at = out.find(refusal);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(refusal, at + 1), std::string::npos) << out;
    EXPECT_EQ(hiws.s_hiw_n, 4);

    // A display split between two tiles is not read; one inside a tile is.
    std::vector<uint32_t> px(size_t(640) * 480);
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(200, 0, 120, 240, px.data(), int(px.size()), &w, &h),
              0);
    EXPECT_EQ(gl_renderer_read_display_hires(256, 0, 64, 240, px.data(), int(px.size()), &w, &h),
              128 * 480);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 480);

    GlScaleInfo info{};
    EXPECT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.window_on, 1);
    EXPECT_EQ(info.tile_count, 4);
    EXPECT_EQ(info.tiles_created, 4);
    EXPECT_EQ(info.hr_scale, 1);
    EXPECT_EQ(info.effective, 2);
    EXPECT_EQ(info.tile_h, 1024);
}

// A new tile spans whole 64-column granules, takes its picture from the
// colour target and its stencil from the mask bits of that picture.
TEST_F(HiresTiles, ANewTileSpansWholeGranulesAndTakesTheMaskBits) {
    upload_background(256, 0, 384, 16);
    flush_cpu_upload();
    gls.s_vram_budget = 8ull << 20;  // room for [256, 640) at 2x: 6 MiB
    testing::internal::CaptureStdout();
    const GlHiresTile* t = hiw_ensure(300, 620);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(t, nullptr) << out;
    EXPECT_EQ(t->x0, 256);
    EXPECT_EQ(t->x1, 640);
    EXPECT_NE(out.find("brantovex: GL high-resolution window x=[256,640) at 2x: 768x1024 (6 MiB; 1 "
                       "tile)\n"),
              std::string::npos)
        << out;
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    int wrong = 0;
    for (int x = 256; x < 640; x += 3)
        for (int y = 0; y < 16; y += 5) {
            uint8_t st = 0, rgba[4] = {};
            const int px = (x - 256) * 2 + 1, py = y * 2 + 1;
            gl.p_glReadPixels(px, py, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &st);
            gl.p_glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            const uint16_t word = background_word(x, y);
            wrong += (st & 1) != (word >> 15) || rgba[0] >> 3 != (word & 31);
        }
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(wrong, 0);
}

// The display (x, 0)-(x + 64, 240) read at 2x from its tile.
std::vector<uint32_t> tile_picture(int x) {
    std::vector<uint32_t> px(size_t(128) * 480);
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(x, 0, 64, 240, px.data(), int(px.size()), &w, &h),
              128 * 480);
    return px;
}

// Whether a 2x picture holds detail finer than a 1x picture scaled up.
bool finer_than_1x(const std::vector<uint32_t>& px, int w) {
    for (size_t i = 0; i + size_t(w) + 1 < px.size(); i += 2)
        if ((i / size_t(w)) % 2 == 0 && px[i] != px[i + size_t(w) + 1]) return true;
    return false;
}

TEST_F(HiresTiles, MergingReplacesTheOverlappedTilesAndKeepsTheirPicture) {
    testing::internal::CaptureStdout();
    ASSERT_NE(hiw_ensure(0, 64), nullptr);
    // Replayed into the tile at 2x: diagonal edges finer than the 1x target.
    gp0({0x2000A0F0u, vertex(3, 10), vertex(60, 37), vertex(20, 230)});
    const std::vector<uint32_t> before = tile_picture(0);
    EXPECT_TRUE(finer_than_1x(before, 128));
    GlHiresTile* t = hiw_ensure(100, 200);  // union [0, 256) costs 4 MiB: merged
    testing::internal::GetCapturedStdout();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(hiws.s_hiw_n, 1);
    EXPECT_EQ(t->x0, 0);
    EXPECT_EQ(t->x1, 256);
    // The merged tile took the older tile's 2x picture, not the 1x target's.
    EXPECT_TRUE(tile_picture(0) == before);
}

// A native-wide centre that no tile covers, the tiles being too many to
// grow: the 1x picture scaled up, and over it what the tiles hold at 2x.
TEST_F(HiresTiles, AWideCentreNoTileCoversTakesWhatTheTilesHold) {
    testing::internal::CaptureStdout();
    for (int x : {960, 0, 256, 640}) ASSERT_NE(hiw_ensure(x, x + 64), nullptr);
    gr_wide_configure(400, 40);
    gr_wide_set_target(0);
    ASSERT_NE(gls.g_wide_cur, 0);
    gp0({0x2000A0F0u, vertex(3, 10), vertex(317, 57), vertex(20, 230)});
    std::vector<uint32_t> wide(size_t(800) * 480);
    const int got = gr_render_wide_display(wide.data(), 800 * 4, 0, 0, 240);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(got, 800 * 480) << out;
    EXPECT_NE(out.find("brantovex: GL high-resolution window [0,320) at 2x does not fit beside 4 "
                       "tiles"),
              std::string::npos)
        << out;
    for (int x : {0, 256}) {
        SCOPED_TRACE(x);
        const std::vector<uint32_t> tile = tile_picture(x);
        EXPECT_TRUE(finer_than_1x(tile, 128));
        int differing = 0;
        for (int r = 0; r < 480; ++r)
            for (int c = 0; c < 128; ++c)
                differing += tile[size_t(r) * 128 + size_t(c)] !=
                             wide[size_t(r) * 800 + size_t((x + 40) * 2 + c)];
        EXPECT_EQ(differing, 0);
    }
}

// With a native-wide surface current, a batch inside the 4:3 band is queued
// for the tiles alone on the fast path (the centre blit brings it over);
// one reaching the margins, or any under the full mirror, is queued for the
// surface as well.
TEST_F(HiresTiles, OnlyBatchesTheCentreBlitCannotBringAreQueuedForTheSurface) {
    testing::internal::CaptureStdout();
    const bool tiled = hiw_ensure(0, 320) != nullptr;
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(tiled) << log;
    gr_wide_configure(400, 40);
    gr_wide_set_target(0);
    ASSERT_NE(gls.g_wide_cur, 0);
    // Untextured batches take the fast path only without the backdrop
    // stretch; textured ones whenever no backdrop gate holds them.
    struct Case {
        int fast, stretch, x0, x1;
        bool textured, for_surface;
    } cases[] = {{1, 0, 10, 300, false, false}, {1, 0, -20, 300, false, true},
                 {1, 0, 10, 330, false, true},  {0, 0, 10, 300, false, true},
                 {1, 1, 10, 300, false, true},  {1, 1, 10, 300, true, false},
                 {1, 1, 10, 330, true, true},   {0, 1, 10, 300, true, true}};
    gp0({0xE1000000u | 2u << 7 | 8u});
    for (const Case& c : cases) {
        gl_renderer_set_wide_fast(c.fast);
        g_gpu_ws.g_ws_bd_stretch_on = c.stretch;
        const int before = hiws.s_hq_n;
        if (c.textured)
            gp0({0x65808080u, vertex(c.x0, 20), 0u, 48u << 16 | uint32_t(c.x1 - c.x0)});
        else
            gp0({0x2000A0F0u, vertex(c.x0, 20), vertex(c.x1, 40), vertex(100, 200)});
        flush_batches();
        ASSERT_EQ(hiws.s_hq_n, before + 1) << c.x0 << ".." << c.x1;
        EXPECT_EQ(hiws.s_hq[before].wide_fbo != 0, c.for_surface)
            << c.x0 << ".." << c.x1 << " fast " << c.fast << " stretch " << c.stretch
            << " textured " << c.textured;
    }
    gl_renderer_set_wide_fast(1);
    g_gpu_ws.g_ws_bd_stretch_on = 1;
}

}  // namespace

class HiresPicture : public GlScaledGpu {
protected:
    // The scene: uploads, a fill, flat and shaded triangles, a textured
    // rectangle and a copy of uploaded pixels, over the left 320 x 240.
    static void draw_scene() {
        for (int y = 0; y < 256; y += 64) upload_background(0, y, 320, 64);
        upload_background(512, 0, 64, 64);
        gp0({0x02203040u, vertex(16, 16), 32u << 16 | 64u});
        gp0({0x2000A0F0u, vertex(20, 100), vertex(150, 130), vertex(60, 220)});
        gp0({0x300000FFu, vertex(200, 20), 0x0000FF00u, vertex(300, 60), 0x00FF0000u,
             vertex(230, 200)});
        gp0({0xE1000000u | 2u << 7 | 8u});
        gp0({0x65808080u, vertex(100, 100), 0u, 48u << 16 | 48u});
        gp0({0x80000000u, vertex(512, 0), vertex(250, 180), 32u << 16 | 32u});
    }

    // Batches queued under three drawing areas, the last one reaching past
    // the tile's columns, and drawn again with the area restored.
    static void clipped_scene() {
        for (int y = 0; y < 256; y += 64) upload_background(0, y, 320, 64);
        upload_background(512, 0, 64, 64);
        gp0({0xE3000000u | 10u | 20u << 10, 0xE4000000u | 150u | 200u << 10});
        gp0({0x2000A0F0u, vertex(0, 0), vertex(300, 60), vertex(40, 239)});
        gp0({0xE3000000u | 100u | 50u << 10, 0xE4000000u | 300u | 230u << 10});
        gp0({0x300000FFu, vertex(80, 20), 0x0000FF00u, vertex(319, 90), 0x00FF0000u,
             vertex(150, 239)});
        gp0({0xE1000000u | 2u << 7 | 8u});
        gp0({0x65808080u, vertex(120, 40), 0u, 64u << 16 | 64u});
        gp0({0xE3000000u | 200u | 100u << 10, 0xE4000000u | 400u | 180u << 10});
        gp0({0x2000F0A0u, vertex(180, 90), vertex(390, 120), vertex(250, 200)});
        gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u});
        gp0({0x2040F040u, vertex(60, 150), vertex(100, 160), vertex(70, 230)});
    }
    // Copies of pixels drawn at the internal scale within the display:
    // apart, overlapping to the right and to the left, and onto pixels the
    // mask check protects.
    static void copy_scene() {
        for (int y = 0; y < 256; y += 64) upload_background(0, y, 320, 64);
        gp0({0x2000A0F0u, vertex(5, 5), vertex(110, 30), vertex(30, 90)});
        gp0({0x300000FFu, vertex(20, 120), 0x0000FF00u, vertex(140, 150), 0x00FF0000u,
             vertex(60, 200)});
        gp0({0x80000000u, vertex(0, 0), vertex(180, 10), 100u << 16 | 120u});
        gp0({0x80000000u, vertex(10, 110), vertex(30, 125), 80u << 16 | 140u});
        gp0({0x80000000u, vertex(180, 10), vertex(170, 20), 90u << 16 | 110u});
        gp0({0xE6000001u});
        gp0({0x2040F040u, vertex(200, 150), vertex(300, 170), vertex(220, 235)});
        gp0({0xE6000002u});
        gp0({0x80000000u, vertex(0, 0), vertex(190, 140), 100u << 16 | 120u});
        gp0({0xE6000000u});
    }
    // Overlapping copies to the right and to the left under a GPU limit that
    // lets the window redraw them 100 columns at a time: no chunk may read
    // columns an earlier one wrote.
    static void chunked_copy_scene() {
        for (int y = 0; y < 256; y += 64) upload_background(0, y, 320, 64);
        gp0({0x2000A0F0u, vertex(5, 5), vertex(170, 40), vertex(30, 110)});
        gp0({0x300000FFu, vertex(90, 110), 0x0000FF00u, vertex(260, 150), 0x00FF0000u,
             vertex(120, 220)});
        gls.s_gl_max_dim = 200;
        gp0({0x80000000u, vertex(10, 20), vertex(40, 30), 80u << 16 | 150u});
        gp0({0x80000000u, vertex(100, 120), vertex(70, 125), 80u << 16 | 150u});
    }
    // Copies that wrap at the edge of VRAM onto themselves: one part of the
    // copy writes columns or rows another part reads.
    static void wrapped_copy_scene() {
        for (int y = 0; y < 256; y += 64) upload_background(0, y, 320, 64);
        upload_background(960, 0, 64, 64);
        upload_background(0, 448, 320, 64);
        gp0({0x2000A0F0u, vertex(5, 5), vertex(170, 40), vertex(30, 110)});
        gp0({0x80000000u, vertex(1000, 30), vertex(10, 30), 40u << 16 | 64u});
        gp0({0x80000000u, vertex(200, 500), vertex(200, 5), 40u << 16 | 40u});
        gp0({0x80000000u, vertex(1010, 490), vertex(20, 0), 60u << 16 | 40u});
    }
};

TEST_F(HiresPicture, TheWindowShowsWhatTheWholeTargetShowsAtTheSameScale) {
    const struct {
        const char* name;
        void (*draw)();
    } scenes[] = {{"mixed scene", draw_scene},
                  {"changing drawing areas", clipped_scene},
                  {"copies of drawn pixels", copy_scene},
                  {"copies in chunks", chunked_copy_scene},
                  {"copies wrapping onto themselves", wrapped_copy_scene}};
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const std::vector<uint32_t> whole = picture_at_2x(false, scene.draw);
        const std::vector<uint32_t> windowed = picture_at_2x(true, scene.draw);
        int differing = 0, first = -1;
        for (size_t i = 0; i < whole.size(); ++i)
            if (whole[i] != windowed[i]) {
                ++differing;
                if (first < 0) first = int(i);
            }
        EXPECT_EQ(differing, 0) << "first at x " << first % 640 << " y " << first / 640;
    }
}
