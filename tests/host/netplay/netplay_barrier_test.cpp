// The admit barrier and the present-timing samples against a scripted
// session and its clock. Every session here came from the lobby, so a soft
// exit asks for the lobby instead of ending the test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "diagnostics/freeze_heartbeat.h"
#include "host/frontend/frontend_settings.h"
#include "host/input/pad_input.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/launcher_callbacks.h"
#include "host/startup/netplay_glue.h"
#include "host/startup/runtime_settings.h"
#include "host/startup/startup_state.h"
#include "netplay/netplay_exit_reason.h"
#include "platform/sdl_compat.h"
#include "runtime/core/cycles.h"
#include "runtime/core/scheduler.h"
#include "tests/fakes/netplay_session_fake.h"

namespace {

int watchdog_paused() { return freeze_heartbeat_paused(); }

class NetplayBarrier : public ::testing::Test {
protected:
    void SetUp() override {
        g_netplay_session_fake = NetplaySessionFake{};
        g_netplay_glue.clock_ms = netplay_session_fake_clock;
        g_netplay_glue.g_netplay_from_lobby = 1;
        g_netplay_glue.g_netplay_exit_reason_text = nullptr;
        g_netplay_glue.s_sessions_entered = 0;
        psx_clear_return_to_lobby();
        g_settings.window.headless = 1;
        pad_input_state().g_players[0] = PlayerInput{};
        // The watchdog is paused during the wait: the fake notes it.
        g_netplay_session_fake.on_wait = [this] { paused_in_wait += watchdog_paused(); };
    }
    void TearDown() override {
        g_netplay_glue.clock_ms = psx_host_mono_ms;
        g_netplay_glue.g_netplay_from_lobby = 0;
        psx_clear_return_to_lobby();
        g_settings.window.headless = 0;
        EXPECT_EQ(watchdog_paused(), 0) << "the freeze watchdog stays paused";
    }
    // Runs one barrier; its standard error and output.
    void run(int pad_word = 0xFFFF) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        netplay_barrier_admit(pad_word);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    void expect_ended(const char* reason) {
        EXPECT_EQ(psx_return_to_lobby_requested(), 1u);
        EXPECT_EQ(g_netplay_session_fake.shutdowns, 1);
        EXPECT_STREQ(g_netplay_glue.g_netplay_exit_reason_text, netplay_exit_reason_text(reason));
        EXPECT_NE(out.find(std::string("netplay ended (") + reason + ")"), std::string::npos)
            << out;
    }
    std::string out, err;
    int paused_in_wait = 0;
};

// Each stall gives up at its time-out with its line, in lobby terms.
TEST_F(NetplayBarrier, StallsEndTheSessionWithTheirReasonAndLine) {
    struct Case {
        int running, load;
        const char *tag, *reason, *line;
        uint64_t ends_after;  // ms after the entry
    } const cases[] = {
        {0, 0, "link", "netplay_link_stall",
         "brantovex: netplay link stall timeout sim=7 stall=link lead=-2", 90000},
        {0, 1, "", "netplay_load_stall",
         "brantovex: netplay state barrier timeout sim=7 stall=? lead=-2", 90000},
        {1, 0, "tip", "netplay_admit_stall",
         "brantovex: netplay admit stall timeout sim=7 stall=tip lead=-2", 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        SetUp();
        NetplaySessionFake& f = g_netplay_session_fake;
        f.running = c.running;
        f.in_load_barrier = c.load;
        f.stall_tag = c.tag;
        f.sim = 7;
        f.lead = -2;
        f.step_ms = 250;
        run();
        expect_ended(c.reason);
        EXPECT_NE(err.find(std::string(c.line) + " \u2014 returning to lobby"), std::string::npos)
            << err;
        EXPECT_EQ(f.now_ms - 1000, c.ends_after);
        EXPECT_EQ(f.touches, 1);  // the peer's liveness once per wait
        EXPECT_GT(paused_in_wait, 0);
        EXPECT_EQ(watchdog_paused(), 0);
        TearDown();
    }
}

// A peer that left ends the session on the spot; the liveness time-out
// applies only to a running session outside a load barrier.
TEST_F(NetplayBarrier, ADisconnectedPeerEndsTheSession) {
    struct Case {
        int running, load;
        uint32_t timeout;
    } const cases[] = {{1, 0, 1500}, {0, 0, 0}, {1, 1, 0}};
    for (const Case& c : cases) {
        SetUp();
        NetplaySessionFake& f = g_netplay_session_fake;
        f.running = c.running;
        f.in_load_barrier = c.load;
        f.disconnected = 1;
        f.admit_after_polls = 1;
        run();
        expect_ended("netplay_peer_disconnect");
        ASSERT_EQ(f.disconnect_timeouts.size(), 1u);
        EXPECT_EQ(f.disconnect_timeouts[0], c.timeout);
        EXPECT_EQ(f.polls, 0);  // left before the admission was asked
        TearDown();
    }
    SetUp();
    g_netplay_session_fake.load_apply_failed = 1;
    run();
    expect_ended("netplay_load_failed");
}

TEST_F(NetplayBarrier, AnAdmissionLeavesAfterItsPass) {
    NetplaySessionFake& f = g_netplay_session_fake;
    f.running = 1;
    f.admit_after_polls = 4;
    f.step_ms = 16;
    run();
    EXPECT_EQ(f.polls, 4);
    EXPECT_EQ(f.waits, 3);
    EXPECT_EQ(f.pumps, 4);
    EXPECT_EQ(f.touches, 1);
    EXPECT_EQ(paused_in_wait, 3);
    EXPECT_EQ(psx_return_to_lobby_requested(), 0u);
    EXPECT_EQ(f.shutdowns, 0);
    EXPECT_EQ(err, "");
}

// The waiting line every 2 s, counted from the running start once the
// session runs, else from the entry with the linking note.
TEST_F(NetplayBarrier, TheWaitIsReportedEveryTwoSeconds) {
    NetplaySessionFake& f = g_netplay_session_fake;
    f.step_ms = 500;
    f.admit_after_polls = 10;
    f.stall_tag = "peer";
    run();
    EXPECT_EQ(err,
              "brantovex: netplay admit waiting sim=0 stall=peer lead=0 (2000ms, linking)\n"
              "brantovex: netplay admit waiting sim=0 stall=peer lead=0 (4000ms, linking)\n");

    SetUp();
    NetplaySessionFake& g = g_netplay_session_fake;
    g.step_ms = 500;
    g.admit_after_polls = 8;
    g.on_wait = [&g] { g.running = g.now_ms >= 2000 ? 1 : 0; };  // runs after 1 s
    run();
    EXPECT_EQ(err, "brantovex: netplay admit waiting sim=0 stall=? lead=0 (1000ms)\n");
}

// The desync line once per wait, however many passes it lasts.
TEST_F(NetplayBarrier, AnInputDesyncIsReportedOncePerWait) {
    NetplaySessionFake& f = g_netplay_session_fake;
    f.desync_passes = 3;
    f.desync_tick = 42;
    f.desync_local = 0xFFEF;
    f.desync_remote = 0xFFFF;
    f.admit_after_polls = 1;
    const std::string line =
        "brantovex: netplay INPUT desync tick=42 local=0000ffef remote=0000ffff \u2014 stalled\n";
    run();
    EXPECT_EQ(err, line);
    EXPECT_EQ(f.polls, 1);  // no admission asked during the desync
    f.desync_asks = 0;
    f.admit_after_polls = 2;
    run();
    EXPECT_EQ(err, line);
}

// The local sample the engine gets: headless, a frame's pad word in the
// player's mode, or player one's device.
TEST_F(NetplayBarrier, TheLocalSampleIsStagedWhenTheEngineAsks) {
    struct Case {
        int headless, pad_word;
        uint32_t player_mode;
        uint16_t buttons;
        uint8_t x, analog;
        size_t traces;
    } const cases[] = {
        {1, 0xFFDF, 2, 0xFFFF, 128, 1, 0},  // headless ignores the word
        {0, 0xFFDF, 1, 0xFFDF, 255, 1, 0},  // analog: Right drives the stick
        {0, 0xFFDF, 2, 0xFFDF, 128, 0, 0},  // digital
        {0, -1, 2, 0xFFFF, 128, 0, 1},      // the keyboard, nothing held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pad_word);
        SetUp();
        g_settings.window.headless = c.headless;
        PlayerInput& p = pad_input_state().g_players[0];
        p.mode = c.player_mode;
        p.source = c.pad_word < 0 ? 1 : 0;
        NetplaySessionFake& f = g_netplay_session_fake;
        f.needs_local_sample = 1;
        f.admit_after_polls = 1;
        run(c.pad_word);
        ASSERT_EQ(f.staged.size(), 1u);
        const NetplayPadSample& s = f.staged[0];
        EXPECT_EQ(s.buttons, c.buttons);
        EXPECT_EQ(s.sticks[0], c.x);
        EXPECT_EQ(s.sticks[1], 128);
        EXPECT_EQ(s.analog, c.analog);
        EXPECT_EQ(s.valid, 1);
        ASSERT_EQ(f.traces.size(), c.traces);
        if (c.traces) {
            EXPECT_EQ(f.traces[0].source, 1);
            EXPECT_EQ(f.traces[0].device, -1);
            EXPECT_EQ(f.traces[0].buttons, 0xFFFF);
        }
        TearDown();
    }
    SetUp();
    g_netplay_session_fake.admit_after_polls = 1;
    run();
    EXPECT_TRUE(g_netplay_session_fake.staged.empty());  // not asked for
}

// With a window, a close or Escape during the wait ends the session; a
// quit already queued on entry is dropped.
TEST_F(NetplayBarrier, TheWindowCanEndTheWait) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(sdlc_init_video(), 0) << sdlc_error();
    g_settings.window.headless = 0;
    NetplaySessionFake& f = g_netplay_session_fake;
    sdlc_push_quit();
    f.admit_after_polls = 2;  // one pass polls the window
    run();
    EXPECT_EQ(psx_return_to_lobby_requested(), 0u);

    struct Case {
        bool quit;
        const char* reason;
    } const cases[] = {{true, "sdl_window_close"}, {false, "netplay_barrier_escape"}};
    for (const Case& c : cases) {
        SetUp();
        g_settings.window.headless = 0;
        NetplaySessionFake& g = g_netplay_session_fake;
        g.on_wait = [&g, quit = c.quit] {
            if (g.waits != 2) return;
            if (quit)
                sdlc_push_quit();
            else
                sdlc_push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, 1, 0);
        };
        run();
        expect_ended(c.reason);
        EXPECT_EQ(g.waits, 2);
        TearDown();
    }
    sdlc_quit();
}

// Present gaps are taken while a session runs with timing on; the report
// gives their 95th percentile and maximum and starts again.
TEST_F(NetplayBarrier, PresentGapsFeedTheTimingReport) {
    NetplayGlue& g = g_netplay_glue;
    g.s_np_timing_enabled = 1;
    g.s_present_last_ms = 0;
    g.s_present_gaps_n = 0;
    NetplaySessionFake& f = g_netplay_session_fake;
    f.now_ms = 0;  // a tick of 0 still counts as a present
    netplay_note_present();
    for (uint32_t i = 1; i <= 40; i++) {
        f.now_ms += i;
        netplay_note_present();
    }
    f.now_ms -= 5;  // a clock that went back gives no gap
    netplay_note_present();
    ASSERT_EQ(g.s_present_gaps_n, 40u);
    char line[256];
    ASSERT_TRUE(netplay_timing_report(line, sizeof line));
    EXPECT_NE(std::string(line).find("present p95=39ms max=40ms (n=40)"), std::string::npos)
        << line;
    EXPECT_EQ(g.s_present_gaps_n, 0u);
    for (int i = 0; i < 200; i++) {
        f.now_ms += 16;
        netplay_note_present();
    }
    EXPECT_EQ(g.s_present_gaps_n, 128u);  // the store is bounded
    f.active = 0;
    g.s_present_gaps_n = 0;
    f.now_ms += 16;
    netplay_note_present();
    EXPECT_EQ(g.s_present_gaps_n, 0u);
    g.s_np_timing_enabled = -1;
}

// A start attempt from the lobby: a failure goes back to the lobby with the
// start-failure sentence; a started session waits for the tick-0 admission
// on player one's device, then runs lockstep.
TEST_F(NetplayBarrier, AStartAttemptFromTheLobbyNeverExits) {
    g_session_disc_fp = std::string(64, 'f');  // verified by the launcher
    BrantovexV4::StartupState state;
    psx_netplay_config_defaults(&state.netplay);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(netplay_start_attempt(state, {}), 0);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("brantovex: netplay start failed (-1) \u2014 "), std::string::npos) << err;
    EXPECT_STREQ(g_netplay_glue.g_netplay_exit_reason_text,
                 netplay_start_failure(-1, state.netplay));
    EXPECT_NE(out.find("netplay ended (netplay_start_failed)"), std::string::npos) << out;
    EXPECT_EQ(psx_return_to_lobby_requested(), 1u);

    SetUp();
    NetplaySessionFake& f = g_netplay_session_fake;
    f.start_result = 0;
    f.running = 1;
    f.needs_local_sample = 1;
    f.admit_after_polls = 2;
    g_settings.window.headless = 0;
    psx_idle_skip_set_enabled(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(netplay_start_attempt(state, {}), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("brantovex: netplay transport=fake slot="), std::string::npos) << out;
    EXPECT_NE(out.find("brantovex: netplay lockstep armed (sim_tick=0, vsync off)"),
              std::string::npos)
        << out;
    EXPECT_EQ(f.traces.size(), 2u);  // the device, sampled at each pass
    EXPECT_EQ(g_netplay_glue.g_netplay_vsync_forced_off, 1);
    EXPECT_EQ(g_idle_skip_enabled, 0);
    EXPECT_EQ(psx_return_to_lobby_requested(), 0u);
    EXPECT_EQ(out.find("rematch"), std::string::npos) << "the first session is no rematch";

    // The next session of the same process is a rematch and says so.
    f.sim = 7;
    f.polls = 0;
    f.admit_after_polls = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(netplay_start_attempt(state, {}), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("brantovex: rematch enter-guest sim=7 stall="), std::string::npos) << out;
    EXPECT_NE(out.find(" device_svc=0 call_unit=0 cyc="), std::string::npos) << out;
    g_netplay_glue.g_netplay_vsync_forced_off = 0;
    psx_idle_skip_set_enabled(0);
    g_session_disc_fp.clear();
}

}  // namespace
