// The presenter in a 64 x 64 window: the fit, the unchanged-frame skip and
// its forced presents, short CPU frames, hold-last, the gamma clamps, the
// record ring, and a capture that includes the overlays.
#include <cstring>
#include <string>
#include <vector>

#include "gl_fixture.h"

namespace {

using gltest::GlReady;

// One row of the fit table: the window size, the flag that forces 4:3 and the display aspect go
// in; the picture's left, top, width and height are expected out.
struct Fit {
    int w, h, force, num, den;
    int x, y, fw, fh;
};

TEST(PresentFit, FitsAtFourThirdsOrTheDisplayAspect) {
    // The picture takes the largest size of the chosen aspect and is centred. A forced 1920 x 1080
    // is 1080 * 4 / 3 = 1440 wide, which leaves 480 columns, so x is 240. At 21:9 a 1000-wide
    // window gets 1000 * 9 / 21 = 428 rows, rounded down, and y is (1000 - 428) / 2 = 286.
    const Fit cases[] = {
        {1920, 1080, 1, 16, 9, 240, 0, 1440, 1080},
        {1920, 1080, 0, 16, 9, 0, 0, 1920, 1080},
        {1000, 1000, 1, 16, 9, 0, 125, 1000, 750},
        {1000, 1000, 0, 0, 9, 0, 125, 1000, 750},  // (0, 9) restores 4:3
        {1000, 1000, 0, 21, 9, 0, 286, 1000, 428},
    };
    for (const Fit& c : cases) {
        gl_renderer_set_display_aspect(c.num, c.den);
        int v[4];
        gl_present_fit(c.w, c.h, c.force, v);
        EXPECT_EQ(v[0], c.x) << c.w << "x" << c.h << " " << c.num << ":" << c.den;
        EXPECT_EQ(v[1], c.y);
        EXPECT_EQ(v[2], c.fw);
        EXPECT_EQ(v[3], c.fh);
    }
    // The aspect outlives the test, so it goes back to 4:3 for those that run later.
    gl_renderer_set_display_aspect(4, 3);
}

TEST(PresentSettings, GammaAndScanlineClamps) {
    // Pairs of the gamma set and the gamma read back. Values clamp to 0.5 and 3, 1.003 is close
    // enough to 1 to snap to it, and NaN, which compares false with either bound, has to end as 1.
    const float cases[][2] = {
        {0.2f, 0.5f}, {1.003f, 1.0f}, {7.0f, 3.0f}, {NAN, 1.0f}, {2.0f, 2.0f}};
    for (const auto& c : cases) {
        gl_renderer_set_post_gamma(c[0]);
        EXPECT_FLOAT_EQ(gl_renderer_get_post_gamma(), c[1]) << c[0];
    }
    gl_renderer_set_post_gamma(1.0f);
    float strength = 0;
    gl_renderer_set_scanlines(1, 1.5f);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
    EXPECT_FLOAT_EQ(strength, 1.0f);
    gl_renderer_set_scanlines(0, -1.0f);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 0);
    EXPECT_FLOAT_EQ(strength, 0.0f);
}

// Records captures instead of writing them; the overlay is one blue image.
std::vector<uint8_t> g_shot;
// The callbacks below capture nothing and reach the tests through these globals. g_shot_ok starts
// at -1, so a reported failure, 0, differs from no report at all.
unsigned g_shot_w, g_shot_h;
int g_shot_pending, g_shot_ok = -1, g_overlay_calls, g_must_present;
const uint32_t kBlue[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};

// The callbacks go by position: whether an overlay waits, drawing it, taking a capture request,
// writing the pixels and hearing the result.
const GlPresentHost kHost = {
    [] { return g_must_present; },
    [](int w, int h) {
        g_overlay_calls++;
        gl_draw_osd_image(kBlue, 2, 2, 8, 8, 8, 8, w, h);
    },
    [](char* path, int size) {
        // A request is used up by the first present that asks, so one flag gives one capture.
        if (!g_shot_pending) return 0;
        g_shot_pending = 0;
        std::snprintf(path, size_t(size), "shot.png");
        return 1;
    },
    [](const char*, const uint8_t* rgb, unsigned w, unsigned h) {
        g_shot.assign(rgb, rgb + size_t(w) * h * 3);
        g_shot_w = w;
        g_shot_h = h;
        return 0;  // as a full disk would
    },
    [](int ok) { g_shot_ok = ok; },
};

class Presenter : public GlReady {
protected:
    void SetUp() override {
        GlReady::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        gl_renderer_set_present_host(&kHost);
        gl_renderer_present_probe_reset();
        // The globals survive from test to test, and the unchanged-frame test leaves this one at
        // 1, which would force draws elsewhere.
        g_must_present = 0;
    }
    void TearDown() override {
        gl_renderer_set_present_host(nullptr);
        GlReady::TearDown();
    }
    // Taking the count also clears it, so a call tells the skips since the call before.
    static uint64_t skips() {
        uint64_t s = 0;
        gl_renderer_present_probe_take(&s, nullptr, nullptr, nullptr);
        return s;
    }
    static GlPresentRecord last() {
        GlPresentRecord r{};
        EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
        return r;
    }
};

TEST_F(Presenter, UnchangedFramesSkipUntilAPixelChangesOrPresentsAreForced) {
    gl_renderer_invalidate_present();
    for (int i = 0; i < 8; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(skips(), 0u) << "eight forced presents draw";
    const uint64_t drawn = gl_renderer_pres_total();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(skips(), 1u) << "the ninth unchanged one skips";
    EXPECT_EQ(gl_renderer_pres_total(), drawn) << "a skip records and swaps nothing";

    glb_fill_rect(100, 100, 1, 1, 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(skips(), 0u) << "one drawn pixel inside draws";
    glb_fill_rect(400, 300, 1, 1, 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(skips(), 1u) << "a pixel outside does not";
    gl_renderer_present_vram(0, 0, 320, 239, 0, 1);
    EXPECT_EQ(skips(), 0u) << "another rectangle draws";
    // The rectangle and pixels match the present before, so the waiting overlay is the one reason
    // left to draw.
    g_must_present = 1;
    gl_renderer_present_vram(0, 0, 320, 239, 0, 1);
    EXPECT_EQ(skips(), 0u) << "a waiting overlay draws";
    const GlPresentRecord r = last();
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.src_w, 320);
    EXPECT_EQ(r.src_h, 239);
    // In the 64 x 64 window a 4:3 picture is 64 * 3 / 4 = 48 rows high, and (64 - 48) / 2 puts it
    // at y = 8. The 239 source rows do not shorten it.
    EXPECT_EQ(r.view_x, 0);
    EXPECT_EQ(r.view_y, 8);
    EXPECT_EQ(r.view_w, 64);
    EXPECT_EQ(r.view_h, 48);
}

TEST_F(Presenter, ShortCpuFramesKeepTheirShareOfTwoHundredFortyRows) {
    std::vector<uint32_t> frame(320 * 160, 0xFF00FF00u);
    gl_renderer_present(frame.data(), 320, 160, 0, 1, 0);
    GlPresentRecord r = last();
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.view_h, 32);                             // 48 * 160 / 240
    EXPECT_EQ(r.view_y, 16);                             // centred in the 48-row picture at y = 8
    std::vector<uint32_t> full(320 * 240, 0xFF00FF00u);  // a buffer of the size given
    gl_renderer_present(full.data(), 320, 240, 0, 1, 0);
    r = last();
    EXPECT_EQ(r.view_h, 48);
    EXPECT_EQ(r.view_y, 8);
}

TEST_F(Presenter, TheRecordRingKeepsTheLastFourThousandNinetySix) {
    const uint64_t base = gl_renderer_pres_total();
    for (int i = 0; i < 5000; ++i) gl_renderer_present_blank();
    GlPresentRecord r{};
    // After 5000 records the oldest of the 4096 kept is 5000 - 4096 = 904, so 903 is overwritten,
    // and index 5000 is one past the newest.
    EXPECT_EQ(gl_renderer_pres_get(base + 903, &r), 0);
    ASSERT_EQ(gl_renderer_pres_get(base + 904, &r), 1);
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.view_w, 64);
    EXPECT_EQ(gl_renderer_pres_get(base + 5000, &r), 0);
}

TEST_F(Presenter, HoldLastNeedsAPresentAndShowsTheLastPicture) {
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing held yet";
    std::vector<uint32_t> frame(320 * 240, 0xFFFF0000u);  // red
    gl_renderer_present(frame.data(), 320, 240, 0, 0, 0);
    // Set after the first present, so the capture comes from the held picture and not from the CPU
    // frame's own present.
    g_shot_pending = 1;
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    ASSERT_EQ(g_shot_w, 64u);
    ASSERT_EQ(g_shot_h, 64u);
    auto px = [](int x, int y) { return &g_shot[(size_t(y) * 64 + x) * 3]; };
    // The held picture, the overlay on it, and a failed write reported.
    EXPECT_EQ(px(32, 40)[0], 255);
    EXPECT_EQ(px(32, 40)[2], 0);
    EXPECT_EQ(px(10, 10)[2], 255) << "overlay at (8, 8), top-down rows";
    EXPECT_EQ(px(10, 10)[0], 0);
    EXPECT_EQ(px(32, 2)[0], 0) << "bar above the 4:3 picture";
    EXPECT_EQ(g_shot_ok, 0);
    EXPECT_GT(g_overlay_calls, 0);
}

}  // namespace
