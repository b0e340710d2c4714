// Present cadence: the panel probe's decision and the vsync rule, the guest
// period from the video standard, manual fast forward, accelerated loads and
// the movie skip with their pacing and present skipping, and the present ring.
#include <gtest/gtest.h>

#include <cstring>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/frontend_neighbours_fake.h"
#include "fakes/gpu_neighbours_fake.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/frontend/present_cadence.h"
#include "host/settings/runtime_settings_record.h"
#include "render/widescreen/ws_debug.h"

namespace {

// Feeds the cadence code with guest standards, panel rates and fast modes, and checks the pacing
// period, who owns vsync, which ticks are presented and what the present ring stores. A recording
// pacer replaces the real wait, so whole sequences run instantly and the requested periods can be
// compared. The state under test is global and carries on from one call to the next: the fixture
// resets it, and within a test the order of steps matters. Settings that the fixture does not
// touch are restored by the tests that change them.
constexpr double kNtsc = 16.683350016683352;

std::vector<double> g_waits;
// Notes the period that would have been waited for and returns at once, so the length of g_waits
// is the number of waits.
void record_wait(uint64_t*, double period_ms) { g_waits.push_back(period_ms); }

// Time stands still at 5000, which makes each message's expiry a fixed number.
uint32_t fixed_clock() { return 5000; }

// The fast-forward message on screen, which must last 900 ms.
std::string osd_message() {
    uint32_t expire = 0;
    const std::string text = host_osd_message(&expire);
    // 5000 + 900 = 5900. Any other expiry changes the text, so a plain string comparison in a test
    // also checks the duration.
    return text.empty() || expire == 5900 ? text : text + " (wrong duration)";
}

class Cadence : public ::testing::Test {
protected:
    void SetUp() override {
        // Sync acts when the standard changes, so this brings the module back to NTSC after a PAL
        // test. The periods are still written out below, because a panel report can change them
        // without any change of standard.
        frontend_fake_set_pal(0);
        sync_guest_cadence_to_video_standard();
        // 1000 / 59.94 = 16.68335 ms.
        g_settings.present.guest_frame_period_ms = kNtsc;
        g_settings.present.frame_period_ms = kNtsc;
        g_settings.present.host_refresh_hz = 0.0;
        g_settings.video.vsync = 1;
        g_settings.present.frame_interpolation = 0;
        g_present_vsync_disabled = 0;
        g_manual_turbo_latched = 0;
        g_settings.turbo.load_wall_multiplier = 0;
        present_cadence_set_turbo_held(0);
        // The speed test leaves this variable set; here it is removed before the reset, so that
        // each test begins with the default speed.
        unsetenv("PSX_FAST_FORWARD_SPEED");
        present_cadence_reset();
        present_cadence_set_pacer(record_wait);
        g_waits.clear();
        host_osd_set_clock(fixed_clock);
    }
    void TearDown() override {
        present_cadence_set_pacer(nullptr);
        host_osd_set_clock(nullptr);
    }

    // Runs n ticks; returns the pattern of presented (P) and skipped (.) ticks.
    static std::string run(int n, int turbo, int fmv, int* paced_ticks = nullptr) {
        std::string shown;
        int paced_count = 0;
        for (int i = 0; i < n; i++) {
            // Cleared on each tick, so the sum below counts just the ticks whose wait the fast
            // path has taken over.
            int paced = 0;
            // A nonzero return means that this tick is not presented. The skip counters live in
            // the cadence module, so a second call to run continues where the first one stopped
            // unless there is a reset between them.
            shown += present_cadence_fast_paths(turbo, fmv, &paced) ? '.' : 'P';
            paced_count += paced;
        }
        if (paced_ticks) *paced_ticks = paced_count;
        return shown;
    }
};

TEST_F(Cadence, PanelRateDecidesPeriodAndVsyncOwnership) {
    struct Case {
        const char* name;
        int pal;
        double panel;
        double period;
        // 1 if vsync does the pacing. The rows pin the tolerance from both sides: 59 Hz against
        // 59.94 and 49.2 against 50 are accepted, while 48.9 against 50, a gap of 1.1 Hz, is
        // refused and keeps the guest's period.
        int owns;
    };
    const Case cases[] = {
        {"60 Hz panel, NTSC guest", 0, 60.0, 1000.0 / 60.0, 1},
        {"59 Hz panel (whole-hertz report), NTSC", 0, 59.0, 1000.0 / 59.0, 1},
        {"75 Hz panel, NTSC guest", 0, 75.0, kNtsc, 0},
        {"60 Hz panel, PAL guest", 1, 60.0, 20.0, 0},
        {"49.2 Hz panel, PAL guest", 1, 49.2, 1000.0 / 49.2, 1},
        {"48.9 Hz panel, PAL guest", 1, 48.9, 20.0, 0},
        {"no rate", 0, 0.0, kNtsc, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The order matters: reset, then the guest standard, and the panel last, because its rate
        // is judged against the guest's current rate.
        present_cadence_reset();
        frontend_fake_set_pal(k.pal);
        // Swallows the messages to keep the test log short; their wording is checked in the next
        // test.
        testing::internal::CaptureStdout();
        sync_guest_cadence_to_video_standard();
        present_cadence_take_panel(1, k.panel, 1);
        testing::internal::GetCapturedStdout();
        EXPECT_NEAR(g_settings.present.frame_period_ms, k.period, 1e-9);
        EXPECT_EQ(psx_present_vsync_owns_cadence(), k.owns);
        EXPECT_EQ(present_effective_swap_interval(), k.owns ? 1u : 0u);
    }
}

TEST_F(Cadence, ProbeMessagesAndRepeatedRates) {
    testing::internal::CaptureStdout();
    // The steps of this test build on each other. Whether a report prints depends on the rate
    // remembered from the step before, so they cannot be reordered.
    present_cadence_take_panel(1, 60.0, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "brantovex: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n");

    testing::internal::CaptureStdout();
    present_cadence_take_panel(1, 60.03, 0);  // same rate within 0.05 Hz
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    // A refused rate brings back the guest's own pacing, so the period taken from the 60 Hz panel
    // does not stay in force.
    present_cadence_take_panel(1, 75.0, 0);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "brantovex: host panel 75.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n");

    testing::internal::CaptureStdout();
    present_cadence_take_panel(1, 0.0, 0);  // the display stops reporting a rate
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "brantovex: host refresh unknown; keeping 59.94 Hz pacing\n");
    EXPECT_EQ(g_settings.present.host_refresh_hz, 0.0);

    testing::internal::CaptureStdout();
    present_cadence_take_panel(1, 0.0, 0);  // still none, same display: quiet
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Cadence, VsyncNeverOwnsWithInterpolationSlowPresentsOrVsyncOff) {
    testing::internal::CaptureStdout();
    // A matching panel makes vsync the owner first. Each condition below is then switched on alone
    // and taken back, so that a 0 can be traced to a single cause.
    present_cadence_take_panel(1, 60.0, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(psx_present_vsync_owns_cadence(), 1);
    g_settings.present.frame_interpolation = 1;
    EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
    g_settings.present.frame_interpolation = 0;
    g_present_vsync_disabled = 1;
    EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
    g_present_vsync_disabled = 0;
    g_settings.video.vsync = 0;
    EXPECT_EQ(present_effective_swap_interval(), 0u);
    g_settings.video.vsync = -1;  // adaptive vsync passes through as it is
    // The setting is signed and the result unsigned, so -1 comes back as the largest unsigned
    // value.
    EXPECT_EQ(present_effective_swap_interval(), unsigned(-1));
}

TEST_F(Cadence, VideoStandardChangeSetsThePeriodOnce) {
    frontend_fake_set_pal(1);
    testing::internal::CaptureStdout();
    sync_guest_cadence_to_video_standard();
    // The second call sees no change and must print nothing; the captured text holds one line.
    sync_guest_cadence_to_video_standard();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "brantovex: guest video standard PAL: pacing 50.00 Hz\n");
    // 1000 / 50 = 20 ms, for the guest's own period and for the one used for pacing.
    EXPECT_EQ(g_settings.present.guest_frame_period_ms, 20.0);
    EXPECT_EQ(g_settings.present.frame_period_ms, 20.0);
    frontend_fake_set_pal(0);
    testing::internal::CaptureStdout();
    sync_guest_cadence_to_video_standard();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "brantovex: guest video standard NTSC: pacing 59.94 Hz\n");
    EXPECT_EQ(g_settings.present.frame_period_ms, kNtsc);

    // With this flag set, even a real change to PAL leaves the pacing period alone.
    g_settings.mod.native_vblank_rate = true;  // a mod keeps its own pacing
    frontend_fake_set_pal(1);
    sync_guest_cadence_to_video_standard();
    EXPECT_EQ(g_settings.present.frame_period_ms, kNtsc);
    g_settings.mod.native_vblank_rate = false;
}

TEST_F(Cadence, FastForwardSpeedParsing) {
    struct Case {
        const char* text;
        int value;
    };
    // Whole numbers from 2 to 16 are taken as they are, and "0" and the two spellings of max give
    // -1, no limit. Everything else falls back to 4: unset, empty, out of range, trailing text,
    // mixed case, negative.
    const Case cases[] = {{nullptr, 4}, {"", 4},  {"max", -1}, {"MAX", -1}, {"0", -1},  {"2", 2},
                          {"16", 16},   {"1", 4}, {"17", 4},   {"3x", 4},   {"Max", 4}, {"-5", 4}};
    for (const Case& k : cases)
        EXPECT_EQ(fast_forward_parse_speed(k.text), k.value) << (k.text ? k.text : "(unset)");
}

TEST_F(Cadence, ManualFastForwardPacesAndSkipsPresents) {
    struct Case {
        const char* speed;
        const char* pattern;
        double wait;  // 0: unpaced
        const char* message;
    };
    const Case cases[] = {
        {"16", "...P", kNtsc / 16, "Fast forward: 16x"},
        {"3", ".P.P", kNtsc / 3, "Fast forward: 3x"},
        {"4", ".P.P", kNtsc / 4, "Fast forward: 4x"},
        {"max", "...P", 0.0, "Fast forward: max"},
        {"1", ".P.P", kNtsc / 4, "Fast forward: 4x"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.speed);
        // The variable is in place before the reset, and the reset starts the present count
        // afresh, so each pattern begins with a skipped tick.
        setenv("PSX_FAST_FORWARD_SPEED", k.speed, 1);
        present_cadence_reset();
        g_waits.clear();
        present_cadence_set_turbo_held(1);
        int paced = 0;
        const std::string got = run(4, 0, 0, &paced);
        // Every n-th tick presents: n = 4 above 4x and for max, else 2.
        EXPECT_EQ(got, k.pattern);
        EXPECT_EQ(paced, 4);  // the tick's own wait is always skipped
        if (k.wait > 0) {
            // One wait on each of the 4 ticks, whether presented or not. At 16x that is 16.68335 /
            // 16, about 1.04 ms.
            ASSERT_EQ(g_waits.size(), 4u);
            for (double w : g_waits) EXPECT_NEAR(w, k.wait, 1e-12);
        } else {
            EXPECT_TRUE(g_waits.empty());
        }
        EXPECT_EQ(osd_message(), k.message);
        EXPECT_EQ(psx_presentation_fast_forward(), 1);
        present_cadence_set_turbo_held(0);
        EXPECT_EQ(run(2, 0, 0), "PP");  // released: every tick presents again
    }
}

TEST_F(Cadence, LatchedFastForwardShowsNoHoldMessage) {
    // Switches the latch on. The clock stands still, so this message cannot expire and would
    // change only if the held key posted its own.
    fast_forward_toggle_flip();
    EXPECT_EQ(osd_message(), "Fast forward: 4x (locked)");
    present_cadence_set_turbo_held(1);
    run(3, 0, 0);
    EXPECT_EQ(osd_message(), "Fast forward: 4x (locked)");
    // The key still counts as held here, yet the toggle reports its own change.
    fast_forward_toggle_flip();
    EXPECT_EQ(osd_message(), "Fast forward: off");
}

TEST_F(Cadence, AcceleratedLoadsAndMovieSkipShowOneFrameInThirty) {
    // 29 skipped ticks and then one shown.
    const std::string one_in_30 = std::string(29, '.') + "P";
    // Wall multiplier 8: every tick waits an eighth of a period.
    g_settings.turbo.load_wall_multiplier = 8;
    int paced = 0;
    // 60 ticks are two full rounds, which also shows that the count starts over after a presented
    // tick.
    EXPECT_EQ(run(60, 1, 0, &paced), one_in_30 + one_in_30);
    EXPECT_EQ(paced, 60);
    ASSERT_EQ(g_waits.size(), 60u);
    // 16.68335 / 8, about 2.09 ms.
    EXPECT_NEAR(g_waits[0], kNtsc / 8, 1e-12);
    EXPECT_EQ(present_cadence_turbo_frames(), 60u);

    // Multiplier 1 or less: no wait of its own; the presented tick is paced
    // by the tick's normal wait (paced stays 0).
    present_cadence_reset();
    g_waits.clear();
    g_settings.turbo.load_wall_multiplier = 1;
    EXPECT_EQ(run(30, 1, 0, &paced), one_in_30);
    EXPECT_EQ(paced, 0);
    EXPECT_TRUE(g_waits.empty());

    present_cadence_reset();
    EXPECT_EQ(run(30, 0, 1, &paced), one_in_30);
    // With neither mode active every tick presents again at once; nothing of the 30-tick round is
    // left over.
    EXPECT_EQ(run(3, 0, 0), "PPP");
}

TEST_F(Cadence, LoadAccelerationEngagesOnLongLoadsAndHoldsAfterThem) {
    struct Case {
        const char* name;
        int enabled;
        // One character for each tick, lined up with the expected string below it.
        const char* loads;    // 1 a CD load this tick
        const char* engaged;  // expected
    };
    // In the second row tick 4 engages and ticks 5 to 10 are the hold-over, seven in all. In the
    // third row the load at tick 7 does not have to wait for four ticks again and restarts the
    // hold-over, which then lasts through tick 13.
    const Case cases[] = {
        {"3-tick load does not engage", 1, "1110000", "0000000"},
        {"4th tick engages, 6 ticks of hold-over", 1, "111100000000", "000111111100"},
        {"a load resuming in the hold-over engages at once", 1, "11110010000000", "00011111111110"},
        {"switched off", 0, "111111110000", "000000000000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_settings.turbo.loads_enabled = k.enabled;
        // Drops the load count and any hold-over left from the row before.
        present_cadence_reset();
        std::string got;
        for (const char* c = k.loads; *c; c++) got += load_acceleration_step(*c == '1') ? '1' : '0';
        EXPECT_EQ(got, k.engaged);
    }
    // SetUp does not reset this switch.
    g_settings.turbo.loads_enabled = 0;
}

TEST_F(Cadence, PresentRingKeepsTheLast4096) {
    // Earlier presents in the same process have already been counted, so positions are taken
    // relative to the totals.
    const uint64_t base = present_ring_total();
    // The loop number is stored as the width, so that an entry read back tells which commit it
    // came from.
    for (int i = 0; i < 5000; i++) present_ring_commit(1, uint16_t(i), 240, uint16_t(i));
    const uint64_t total = present_ring_total();
    ASSERT_EQ(total, base + 5000);
    PresentRingEntry e{};
    EXPECT_EQ(present_ring_get(total, &e), 0);                          // not written yet
    EXPECT_EQ(present_ring_get(total - PRESENT_RING_SIZE - 1, &e), 0);  // overwritten
    // The oldest entry still held. With 4096 places, 5000 commits leave number 904 as the first
    // survivor.
    ASSERT_EQ(present_ring_get(total - PRESENT_RING_SIZE, &e), 1);
    EXPECT_EQ(e.width, uint16_t(5000 - PRESENT_RING_SIZE));
    ASSERT_EQ(present_ring_get(total - 1, &e), 1);
    EXPECT_EQ(e.width, 4999);
    EXPECT_EQ(e.path, 1);
    EXPECT_EQ(e.rows, 240);
}

// Each entry takes the widescreen debug record of its present, with the
// values narrowed as the ring stores them.
TEST_F(Cadence, PresentRingTakesTheWidescreenRecord) {
    struct Case {
        const char* what;
        uint64_t frame;
        uint32_t tag_frame, gte, ovh;
        int32_t nw_extra;
        // The current frame minus the tag's frame, as a signed number. 10 - 20 gives -10. 10 -
        // 4,294,966,306 is about -4.29 billion, which 32 bits cannot hold, and INT32_MAX is
        // expected in its place.
        int32_t tag_age;
        // What the 16-bit fields must hold. Counts stop at 65535: plain truncation would turn
        // 70000 into 4464 and 65536 into 0. A negative extra becomes 0.
        uint16_t gte_kept, ovh_kept, nw_kept;
    };
    const Case cases[] = {
        {"plain", 1000, 997, 48, 2, 106, 3, 48, 2, 106},
        {"clamped counts, negative extra", 5000, 5000, 70000, 65536, -4, 0, 65535, 65535, 0},
        {"an age that does not fit", 10, 0xFFFFFC22u, 0, 0, 0, INT32_MAX, 0, 0, 0},
        {"a tag ahead of the frame", 10, 20, 0, 0, 0, -10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts from an empty record, so that no value from the row before can leak into this
        // one.
        g_gpu_fake_ws_debug = WsDebugInfo{};
        g_gpu_fake_ws_debug.cur_frame = c.frame;
        g_gpu_fake_ws_debug.last_tag_frame = c.tag_frame;
        g_gpu_fake_ws_debug.gte_verts = c.gte;
        g_gpu_fake_ws_debug.ovh_prims = c.ovh;
        g_gpu_fake_ws_debug.nw_extra = c.nw_extra;
        g_gpu_fake_ws_debug.game_mode = 1;
        g_gpu_fake_ws_debug.present_native_43 = 1;
        // The entry is copied, so the checks do not depend on what later happens to its place in
        // the ring.
        const PresentRingEntry e = *present_ring_commit(2, 320, 240, 426);
        EXPECT_EQ(e.frame, uint32_t(c.frame)) << c.what;
        EXPECT_EQ(e.tag_age, c.tag_age) << c.what;
        EXPECT_EQ(e.gte_verts, c.gte_kept) << c.what;
        EXPECT_EQ(e.ovh_prims, c.ovh_kept) << c.what;
        EXPECT_EQ(e.nw_extra, c.nw_kept) << c.what;
        EXPECT_EQ(e.game_mode, 1) << c.what;
        EXPECT_EQ(e.present_native_43, 1) << c.what;
        EXPECT_EQ(e.out_width, 426) << c.what;
        EXPECT_EQ(e.wide_fallback, 0) << c.what;
    }
    // The fake is global, so the last row's values are cleared for the tests that follow.
    g_gpu_fake_ws_debug = WsDebugInfo{};
}

}  // namespace
