#include "host/settings/runtime_settings_record.h"
#include "host/startup/netplay_glue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/game_config.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/window_modes.h"
#include "host/startup/runtime_settings.h"
#include "render/widescreen/widescreen.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

TEST(NetplayGlue, BootMismatchIsFinalOnceTheHoldHasPassed) {
    struct Case {
        uint32_t since, now, hold;
        int final;
    } const cases[] = {
        {0, 0, 3000, 0},
        {0, 4000, 3000, 0},
        {0, 0xFFFFFFFFu, 0, 0},
        {1000, 3999, 3000, 0},
        {1000, 4000, 3000, 1},
        {1000, 90000, 3000, 1},
        {0xFFFFFF00u, 2900, 3000, 1},  // the millisecond counter wrapped
        {0xFFFFFF00u, 2000, 3000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(netplay_boot_mismatch_final(c.since, c.now, c.hold), c.final)
            << c.since << " " << c.now << " " << c.hold;
}

TEST(NetplayGlue, HoldPeriodIsTheRoundedFramePeriodWithinItsBounds) {
    struct Case {
        double period;
        uint32_t hold;
    } const cases[] = {{40.0, 33}, {5.0, 8}, {1000.0 / 59.94, 17}, {20.0, 20}, {33.4, 33}, {7.5, 8},
                       {8.4, 8},   {0.0, 8}};
    for (const Case& c : cases) EXPECT_EQ(netplay_hold_period_ms(c.period), c.hold) << c.period;
}

TEST(NetplayGlue, TheBarrierGivesUpOnEachStallAtItsTimeOut) {
    struct Case {
        uint64_t now, entry, running_start;
        bool running, load;
        const char* reason;
    } const cases[] = {
        {90999, 1000, 0, false, false, nullptr},
        {91000, 1000, 0, false, false, "netplay_link_stall"},
        {91000, 1000, 0, false, true, "netplay_load_stall"},
        {91000, 1000, 80000, true, true, "netplay_load_stall"},  // the state barrier first
        {90999, 1000, 80000, true, true, nullptr},
        {99999, 1000, 80000, true, false, nullptr},  // 20 s count from the running start
        {100000, 1000, 80000, true, false, "netplay_admit_stall"},
        {500000, 1000, 0, true, false, nullptr},  // running, start not yet recorded
    };
    for (const Case& c : cases)
        EXPECT_STREQ(
            netplay_barrier_stall_reason(c.now, c.entry, c.running_start, c.running, c.load),
            c.reason)
            << c.now << " " << c.entry << " " << c.running_start;
}

// Active low: a cleared bit is a held button; the D-pad drives the first
// two stick bytes only in analog mode.
TEST(NetplayGlue, AFramePadWordBecomesTheLocalSample) {
    struct Case {
        uint16_t word;
        bool analog;
        uint8_t x, y, flag;
    } const cases[] = {
        {0xFFFF, true, 128, 128, 1},  {0xFFDF, true, 255, 128, 1},  // Right
        {0xFF7F, true, 0, 128, 1},    {0xFFBF, true, 128, 255, 1},  // Left, Down
        {0xFFEF, true, 128, 0, 1},    {0xFF9F, true, 255, 255, 1},  // Up; Right and Down
        {0xFF9F, false, 128, 128, 0}, {0xFF5F, true, 255, 128, 1},  // Right wins over Left,
    };
    for (const Case& c : cases) {
        const NetplayPadSample s = netplay_pad_sample_from_word(c.word, c.analog);
        EXPECT_EQ(s.buttons, c.word);
        EXPECT_EQ(s.sticks[0], c.x) << std::hex << c.word;
        EXPECT_EQ(s.sticks[1], c.y) << std::hex << c.word;
        EXPECT_EQ(s.sticks[2], 128);
        EXPECT_EQ(s.sticks[3], 128);
        EXPECT_EQ(s.analog, c.flag);
        EXPECT_EQ(s.valid, 1);
    }
    const NetplayPadSample h = netplay_headless_pad_sample();
    EXPECT_EQ(h.buttons, 0xFFFF);
    EXPECT_EQ(h.analog, 1);
    EXPECT_EQ(h.valid, 1);
}

TEST(NetplayGlue, APeerLeavingAfterABootMismatchReportsTheMismatch) {
    EXPECT_STREQ(netplay_soft_exit_reason("netplay_peer_disconnect", 1234),
                 "netplay_boot_mismatch");
    EXPECT_STREQ(netplay_soft_exit_reason("netplay_peer_disconnect", 0), "netplay_peer_disconnect");
    EXPECT_STREQ(netplay_soft_exit_reason("netplay_link_stall", 1234), "netplay_link_stall");
    EXPECT_EQ(netplay_soft_exit_reason(nullptr, 1234), nullptr);
}

// The per-disc list is keyed by the upper-cased file stem of each configured
// disc; a disc without its own entry keeps the game-wide requirement.
TEST(NetplayGlue, TheDiscExpectationFollowsGameToml) {
    BrantovexV4::GameConfig config;
    config.require_cue = true;
    config.required_tracks = 2;
    config.has_required_leadout = true;
    config.required_leadout_lba = 4321;
    config.discs = {"/games/Disc.cue", "/games/other/disc2.bin", "/games/third.cue"};
    config.required_disc_fps = {std::string(64, 'a'), std::string(64, 'b')};
    config.local_viewport = "vertical_split";
    config.local_viewport_aspect = "adaptive";
    netplay_glue_forward_game_config(config);

    const BrantovexV4::NetplayDiscExpect first = netplay_expect_for_disc("/elsewhere/Disc.bin");
    EXPECT_TRUE(first.require_cue);
    EXPECT_EQ(first.required_tracks, 2);
    EXPECT_TRUE(first.has_required_leadout);
    EXPECT_EQ(first.required_leadout_lba, 4321u);
    EXPECT_EQ(first.required_disc_fp, std::string(64, 'a'));
    EXPECT_EQ(netplay_expect_for_disc("DISC2.cue").required_disc_fp, std::string(64, 'b'));
    // Not in the list: the game-wide fingerprint (the list's first).
    EXPECT_EQ(netplay_expect_for_disc("third.cue").required_disc_fp, std::string(64, 'a'));
    EXPECT_EQ(g_netplay_local_viewport, 1);
    EXPECT_EQ(g_netplay_glue.g_netplay_local_viewport_aspect, 3);

    // The single fingerprint is the game-wide one; no list, no lookup.
    BrantovexV4::GameConfig single;
    single.discs = {"/games/Disc.cue"};
    single.required_disc_fp = std::string(64, 'c');
    single.local_viewport_aspect = "16:9";
    netplay_glue_forward_game_config(single);
    EXPECT_TRUE(g_netplay_glue.g_disc_netplay_fps.empty());
    EXPECT_EQ(netplay_expect_for_disc("/games/Disc.cue").required_disc_fp, std::string(64, 'c'));
    EXPECT_FALSE(netplay_expect_for_disc("/games/Disc.cue").require_cue);
    EXPECT_EQ(g_netplay_local_viewport, 0);
    EXPECT_EQ(g_netplay_glue.g_netplay_local_viewport_aspect, 1);
}

// The split view engages only in a session, with a split layout and an
// aspect; the aspect picks the display aspect and the adaptive view.
TEST(NetplayGlue, TheSplitViewTakesItsAspectFromGameToml) {
    struct Case {
        const char *layout, *aspect;
        bool netplay;
        uint32_t split;
        int num, adaptive;
    } const cases[] = {
        {"vertical_split", "16:9", true, 1, 16, 0},
        {"vertical_split", "21:9", true, 1, 21, 0},
        {"vertical_split", "adaptive", true, 1, 16, 1},
        {"vertical_split", "adaptive", false, 0, 4, 0},  // not in a session
        {"vertical_split", "", true, 0, 4, 0},           // no aspect
        {"", "", true, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.aspect);
        BrantovexV4::GameConfig config;
        config.local_viewport = c.layout;
        config.local_viewport_aspect = c.aspect;
        netplay_glue_forward_game_config(config);
        g_settings.video.aspect_num = 4;
        g_settings.video.aspect_den = 3;
        g_settings.ws.adaptive_view = 0;
        gpu_ws_set_netplay_local_viewport(1, 1);  // stale from an earlier session
        apply_netplay_local_viewport_aspect(c.netplay);
        EXPECT_EQ(g_gpu_ws.ws_local_viewport_cfg, c.split);
        EXPECT_EQ(g_gpu_ws.ws_local_viewport_slot, 0u);  // the local slot; no session here
        EXPECT_EQ(g_settings.video.aspect_num, c.num);
        EXPECT_EQ(g_settings.video.aspect_den, c.num == 4 ? 3 : 9);
        EXPECT_EQ(int(g_settings.ws.adaptive_view), c.adaptive);
        if (c.adaptive)
            EXPECT_EQ(g_settings.ws.adaptive_max_num * 9, g_settings.ws.adaptive_max_den * 21);
    }
    netplay_glue_forward_game_config(BrantovexV4::GameConfig{});
}

TEST(NetplayGlue, TheStartFailureSentenceLivesInOneBuffer) {
    PsxNetplayConfig config{};
    psx_netplay_config_defaults(&config);
    const char* a = netplay_start_failure(-1, config);
    EXPECT_STREQ(a, "This build has no netplay: it was built without the netplay library.");
    EXPECT_EQ(netplay_start_failure(-1, config), a);
}

// Without OpenGL the software rasteriser is forced at scale 1; with no
// window to present in, the lock is not taken, so the next call tries again.
TEST(NetplayGlue, ForcingTheSoftwareGpuWithoutAWindowTriesAgainLater) {
    gr_set_backend(0);
    gr_set_scale(2);
    g_settings.video.scale = 2;
    g_settings.video.gl_fbo_present = 1;
    for (int call = 0; call < 2; call++) {
        testing::internal::CaptureStderr();
        psx_frontend_netplay_force_sw_gpu();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "brantovex: netplay SW GPU forced but present path failed (expect black/empty "
                  "window \u2014 will retry)\n");
        EXPECT_EQ(gr_backend(), 0);
        EXPECT_EQ(gr_scale(), 1);
        EXPECT_EQ(g_settings.video.gl_fbo_present, 0);
        EXPECT_EQ(g_netplay_glue.s_netplay_sw_gpu_locked, 0);
        EXPECT_EQ(g_netplay_glue.s_netplay_sim_native_scale, 1);
        EXPECT_EQ(g_netplay_glue.s_netplay_gl_present, 0);
    }
    g_settings.video.scale = 1;
    g_netplay_glue.s_netplay_sim_native_scale = 0;
}

}  // namespace
