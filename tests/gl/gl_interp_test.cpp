// Temporal blending in a 64 x 64 window: its configuration and log lines,
// the blended presents of each source interval with their records and
// pixels, the flip source counting repeated frames, and the resets that
// restart it.
#include <cstdlib>
#include <string>
#include <thread>

#include "gl_fixture.h"
#include "host/startup/netplay_glue.h"
#include "render/gl/gl_interpolation.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

using gltest::GlReady;
using gltest::present_records_since;

// Returns what the renderer printed during the call, so a test can compare the log line.
// GoogleTest allows one stdout capture at a time, so callers must not have their own open here.
std::string configure(int enabled, double host, double target, double source, int kind) {
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(enabled, host, target, source, kind);
    return testing::internal::GetCapturedStdout();
}

TEST(InterpConfig, TargetRateLimitsAndLogLines) {
    struct Case {
        int enabled;
        double host, target, source;
        int kind;
        int on;
        // A target of 0 takes the host rate, and one below the source is raised to it: 30 becomes
        // 59.94, logged as 59.9. Whenever blending ends up disabled, 0 is stored.
        double stored_target;
        const char* line;
    } cases[] = {
        {1, 60, 0, 59.94, 0, 1, 60,
         "brantovex: GL temporal frame blending enabled: 60.0 presents/s from 59.940 guest "
         "frames/s on the render thread (linear blend; no motion vectors)\n"},
        {1, 60, 30, 59.94, 1, 1, 59.94,
         "brantovex: GL temporal frame blending enabled: 59.9 presents/s from 59.940 guest "
         "frames/s on the render thread (change-adaptive blend; no motion vectors)\n"},
        {1, 144, 0, 60, 2, 1, 144,
         "brantovex: GL temporal frame blending enabled: 144.0 presents/s from 60.000 guest "
         "frames/s on the render thread (hold, in-between frames from render passes; no "
         "motion vectors)\n"},
        {1, 60, 1200, 59.94, 0, 0, 0,
         "brantovex: GL temporal frame blending disabled (host 60.0 Hz)\n"},
        {1, 60, 0, 0.5, 0, 0, 0, "brantovex: GL temporal frame blending disabled (host 60.0 Hz)\n"},
        {0, 75, 120, 60, 0, 0, 0,
         "brantovex: GL temporal frame blending disabled (host 75.0 Hz)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(configure(c.enabled, c.host, c.target, c.source, c.kind), c.line);
        int on = -1;
        double host = 0, target = -1;
        gl_renderer_interpolation_diag(&on, nullptr, nullptr, &host, &target, nullptr);
        EXPECT_EQ(on, c.on) << c.line;
        // The host rate is kept even when blending is refused or switched off, as the 75 Hz row
        // shows.
        EXPECT_DOUBLE_EQ(host, c.host);
        EXPECT_DOUBLE_EQ(target, c.stored_target);
    }
    // Without a context blending never owns the cadence.
    configure(1, 60, 120, 60, 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    // The settings belong to the renderer and outlive the test, so blending is switched off again
    // for the next one.
    configure(0, 60, 0, 60, 0);
}

TEST(InterpConfig, TheFlipSourceSaysSoOnlyWhileEnabled) {
    configure(0, 60, 0, 60, 0);
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation_source(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Puts the source back, so that the second switch to 1 differs from the silent one only in
    // blending being enabled.
    gl_renderer_set_interpolation_source(0);
    configure(1, 60, 120, 60, 0);
    // Opened only after configure has closed its own capture; it then holds nothing but the
    // source's line.
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation_source(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "brantovex: GL temporal blending follows guest frame flips (flip-aware source)\n");
    int source = -1;
    gl_renderer_interpolation_source_diag(&source, nullptr, nullptr, nullptr);
    EXPECT_EQ(source, 1);
    gl_renderer_set_interpolation_source(0);
    configure(0, 60, 0, 60, 0);
}

class Blending : public GlReady {
protected:
    void SetUp() override {
        // Records carry the back buffer's centre pixel.
        setenv("PSX_GL_PRESENT_PROBE", "1", 1);
        GlReady::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked before the renderer is used.
        if (IsSkipped() || HasFatalFailure()) return;
        testing::internal::CaptureStdout();
        // 120 presents from 60 source frames give two slots per interval, the count the tests
        // below rely on. Kind 0 is the linear blend.
        gl_renderer_set_interpolation(1, 60, 120, 60, 0);
        gl_renderer_set_interpolation_source(0);
        gl_renderer_set_interpolation_suspended(0);
        testing::internal::GetCapturedStdout();
    }
    // GoogleTest runs this even after a skipped SetUp, so these calls have to work without a ready
    // renderer. Blending is turned off before the base fixture is torn down.
    void TearDown() override {
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        gl_renderer_set_interpolation_source(0);
        testing::internal::GetCapturedStdout();
        GlReady::TearDown();
    }
    // One guest frame: the display area filled, then presented; returns the
    // records it made. A pause beforehand lets the cadence start afresh, so
    // the first slot lies one present period after the capture.
    std::vector<GlPresentRecord> frame(uint16_t colour, bool fill = true) {
        // 80 ms is longer than four 60 Hz intervals (about 66.7 ms), the gap after which a
        // schedule restarts at now.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        if (fill) glb_fill_rect(0, 0, 320, 240, colour);
        // Read before the present, so that only records made by this frame are returned.
        const uint64_t before = gl_renderer_pres_total();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        return present_records_since(before);
    }
    static uint64_t captures() {
        uint64_t n = 0;
        gl_renderer_interpolation_source_diag(nullptr, nullptr, &n, nullptr);
        return n;
    }
};

TEST_F(Blending, EachIntervalPresentsTwoMixesRisingToTheNewPicture) {
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    const std::vector<GlPresentRecord> first = frame(0x0000);  // black
    ASSERT_EQ(first.size(), 2u);
    for (const GlPresentRecord& r : first) {
        EXPECT_EQ(r.kind, 4);
        EXPECT_EQ(r.src_w, 320);
        EXPECT_EQ(r.src_h, 240);
        // A 4:3 picture in the 64 x 64 window is 64 x 48, which leaves (64 - 48) / 2 = 8 rows
        // above it.
        EXPECT_EQ(r.view_y, 8);
        EXPECT_EQ(r.view_h, 48);
        EXPECT_EQ(r.probe_rgb[0], 0) << "one capture: the same picture on both sides";
    }
    const std::vector<GlPresentRecord> second = frame(0x7FFF);  // white
    ASSERT_EQ(second.size(), 2u);
    // White is 31 in five bits, read back as 31 * 8 = 248, and half of that over black is 124. The
    // tolerance of 2 allows a weight error of about 0.008.
    EXPECT_NEAR(second[0].probe_rgb[0], 124, 2) << "half way at the first slot";
    EXPECT_EQ(second[1].probe_rgb[0], 248) << "the new picture at the interval's end";
    int history = 0;
    uint64_t swaps = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, &history, nullptr, nullptr, &swaps);
    EXPECT_EQ(history, 2);
    // Two captures with two slots each make four swaps.
    EXPECT_EQ(swaps, 4u);
    EXPECT_EQ(captures(), 2u);

    // An unchanged frame is not skipped while blending: it is captured again.
    EXPECT_EQ(frame(0, false).size(), 2u);
    EXPECT_EQ(captures(), 3u);
    // The hold copy is the source picture, shown at the fit it was taken with.
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
}

TEST_F(Blending, TheHoldKindShowsTheCurrentCaptureUnmixed) {
    gl_renderer_set_interpolation_blend(2);
    frame(0x0000);
    const std::vector<GlPresentRecord> next = frame(0x7FFF);
    ASSERT_EQ(next.size(), 2u);
    // The linear blend gives about 124 at this slot; here the new picture is already complete at
    // the first one.
    EXPECT_EQ(next[0].probe_rgb[0], 248);
    gl_renderer_set_interpolation_blend(0);
}

TEST_F(Blending, TheFlipSourceCountsRepeatedFramesWithoutCapturing) {
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation_source(1);
    testing::internal::GetCapturedStdout();
    frame(0x001F);
    frame(0x001F, false);  // nothing drawn, same origin: a repeat
    uint64_t dups = 0, caps = 0;
    uint32_t period = 0;
    gl_renderer_interpolation_source_diag(nullptr, &period, &caps, &dups);
    EXPECT_EQ(caps, 1u);
    EXPECT_EQ(dups, 1u);
    // The period counts presents and not time, so the pauses in frame do not matter: flip, repeat,
    // flip puts the second flip two blanks after the first.
    frame(0x03E0);  // a drawn frame is a flip: two blanks apart
    gl_renderer_interpolation_source_diag(nullptr, &period, &caps, &dups);
    EXPECT_EQ(caps, 2u);
    EXPECT_EQ(period, 2u);
}

TEST_F(Blending, SuspensionCpuFramesAndInvalidationRestartTheHistory) {
    int history = 0;
    // Queries the renderer anew at each call, because every step below changes the history.
    auto hist = [&] {
        gl_renderer_interpolation_diag(nullptr, nullptr, &history, nullptr, nullptr, nullptr);
        return history;
    };
    frame(0x0000);
    frame(0x7FFF);
    ASSERT_EQ(hist(), 2);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(hist(), 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    // Suspended, the VRAM present draws directly again.
    const std::vector<GlPresentRecord> direct = frame(0x7FFF);
    // One record of kind 0, where a blended interval makes two of kind 4.
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].kind, 0);
    gl_renderer_set_interpolation_suspended(0);
    frame(0x0000);
    // Resuming does not bring back the earlier captures: the count starts again from this frame.
    // Each reset below is likewise preceded by a check for 1, so the 0 that follows must come from
    // the reset.
    ASSERT_EQ(hist(), 1);
    std::vector<uint32_t> cpu(320 * 240, 0xFF00FF00u);
    // A picture handed over from CPU memory bypasses the VRAM captures, so older ones may not be
    // mixed with what follows it.
    gl_renderer_present(cpu.data(), 320, 240, 0, 1, 0);
    EXPECT_EQ(hist(), 0);
    frame(0x0000);
    ASSERT_EQ(hist(), 1);
    gl_renderer_invalidate_present();
    EXPECT_EQ(hist(), 0);
    frame(0x0000);
    ASSERT_EQ(hist(), 1);
    gl_renderer_present_blank();
    EXPECT_EQ(hist(), 0);
}

}  // namespace

// While network play holds the picture, the held frame is shown as it is:
// blending is suspended before the hold presents.
TEST_F(Blending, ANetworkPlayHoldSuspendsBlending) {
    // The backend choice is global, so the previous one is remembered and put back at the end.
    const int backend = gr_backend();
    gr_set_backend(1);
    frame(0x0000);
    frame(0x7FFF);
    int suspended = -1, history = 0;
    gl_renderer_interpolation_diag(nullptr, &suspended, &history, nullptr, nullptr, nullptr);
    // Blending must be running with a full history here, or the checks after the hold would prove
    // nothing.
    ASSERT_EQ(suspended, 0);
    ASSERT_EQ(history, 2);
    netplay_hold_last_present_tick();
    gl_renderer_interpolation_diag(nullptr, &suspended, &history, nullptr, nullptr, nullptr);
    EXPECT_EQ(suspended, 1);
    EXPECT_EQ(history, 0);
    // The hold leaves blending suspended, so the test lifts the suspension itself.
    gl_renderer_set_interpolation_suspended(0);
    gr_set_backend(backend);
}
