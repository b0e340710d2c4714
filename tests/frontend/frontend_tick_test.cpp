// The tick without a window: it counts frames and clears the fast-forward
// state, but a headless run (or one whose window is not open) never waits on
// the pacer and never presents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "fakes/display_neighbours_fake.h"
#include "fakes/fake_audio_trace.h"
#include "fakes/frontend_neighbours_fake.h"
#include "fakes/gpu_neighbours_fake.h"
#include "fakes/keybinds_fake.h"
#include "fakes/netplay_frame_fake.h"
#include "fakes/sio_pad_fake.h"
#include "host/audio/audio_output.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_diag.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/input/pad_input.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/sw_present.h"
#include "host/settings/runtime_settings_record.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/gpu/gpu.h"

namespace {

int g_pacer_calls;
void count_wait(uint64_t*, double) { g_pacer_calls++; }

TEST(FrontendTick, HeadlessTicksCountFramesButNeverPaceOrPresent) {
    for (int headless : {1, 0}) {
        SCOPED_TRACE(headless ? "headless" : "no window yet");
        g_settings.window.headless = headless;
        present_cadence_reset();
        present_cadence_set_pacer(count_wait);
        g_pacer_calls = 0;
        fast_forward_toggle_flip();  // even latched fast forward does not pace
        const uint64_t frames = s_frame_count, presents = sw_present_count();
        const int opened = g_frontend_fake_latency_marks[0], boosts = g_frontend_fake_boost_steps;
        g_frontend_fake_overlay_calls.clear();
        for (int i = 0; i < 5; i++) sdl_vblank_present();
        EXPECT_EQ(g_frontend_fake_overlay_calls, "apapapapap")
            << "autocapture ticks every frame, then the code provider polls";
        EXPECT_EQ(s_frame_count, frames + 5);
        EXPECT_EQ(g_frontend_fake_latency_marks[0], opened + 5);
        EXPECT_EQ(g_frontend_fake_boost_steps, boosts + 5) << "one post-load boost step a frame";
        EXPECT_EQ(sw_present_count(), presents);
        EXPECT_EQ(g_pacer_calls, 0);
        EXPECT_EQ(psx_presentation_fast_forward(), 0);
        fast_forward_toggle_flip();
        present_cadence_set_pacer(nullptr);
    }
    g_settings.window.headless = 0;
}

uint64_t s_counter;
uint64_t fake_counter() { return s_counter; }
uint32_t fake_ms() { return 0; }
// The autocapture tick takes 3 counter ticks, the provider's poll 5.
void overlay_work(char step) { s_counter += step == 'a' ? 3 : 5; }

// With the runtime diagnostics on, the benchmark window reports the time
// the tick spent in the overlay autocapture and in the provider's poll.
TEST(FrontendTick, TheBenchmarkTimesTheOverlayStepsOfTheTick) {
    g_settings.window.headless = 1;
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_BENCH_WINDOW", "2:4", 1);
    s_counter = 1000000;
    frontend_diag_set_clocks(fake_counter, 1000, fake_ms);
    frontend_diag_reset();
    g_frontend_fake_overlay_work = overlay_work;
    s_frame_count = 0;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; i++) sdl_vblank_present();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("autocapture_main_ms=6.000 provider_poll_ms=10.000 "), std::string::npos)
        << out;
    g_frontend_fake_overlay_work = nullptr;
    unsetenv("PSX_RUNTIME_PERF_DIAG");
    unsetenv("PSX_BENCH_WINDOW");
    frontend_diag_set_clocks(nullptr, 0, nullptr);
    frontend_diag_reset();
    g_settings.window.headless = 0;
}

TEST(FrontendTick, RegisteredAsTheVblankCallback) {
    gpu_init();
    frontend_register_vblank();
    const uint64_t frames = s_frame_count;
    g_settings.window.headless = 1;
    gpu_vblank_tick();
    g_settings.window.headless = 0;
    EXPECT_EQ(s_frame_count, frames + 1);
    gpu_set_vblank_callback(nullptr);
}

// The tick writes back a card once the guest's writes stop, and tells the
// player, once, of a card that could not be created.
TEST(FrontendTick, WritesBackQuietCardsAndShowsACardThatCouldNotBeCreated) {
    g_settings.window.headless = 1;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bx_tick_cards_" + std::to_string(::getpid()));
    memcard_init(dir.c_str());
    uint8_t frame[MEMCARD_FRAME_BYTES];
    std::memset(frame, 0x3C, sizeof frame);
    ASSERT_EQ(memcard_write_sector(0, 9, frame), 0);
    for (uint32_t f = 0; f < MEMCARD_QUIET_FRAMES; f++) sdl_vblank_present();
    std::ifstream in(dir / "card1.mcd", std::ios::binary);
    const std::string card{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(card.substr(9 * 128, 128), std::string(128, '\x3C'));
    std::filesystem::remove_all(dir);

    // What the screen shows on the first frame after cards that cannot be
    // made; both refused alike read as one line.
    const auto shown_after = [](const char* card2) {
        const MemcardSlotConfig slots[2] = {{"/proc/bx-none/card1.mcd", 1},
                                            {card2, card2 != nullptr}};
        testing::internal::CaptureStderr();
        memcard_init_slots(nullptr, slots);
        testing::internal::GetCapturedStderr();
        sdl_vblank_present();
        return std::string(host_osd_message(nullptr));
    };
    EXPECT_EQ(shown_after(nullptr), "Memory card 1 not created: No such file or directory");
    host_osd_push("later", 1000);
    sdl_vblank_present();
    EXPECT_EQ(std::string(host_osd_message(nullptr)), "later") << "shown once";
    EXPECT_EQ(shown_after("/proc/bx-none/card2.mcd"),
              "Memory cards 1, 2 not created: No such file or directory");
    memcard_init_slots(nullptr, nullptr);
    g_settings.window.headless = 0;
}

TEST(FrontendTick, HeadlessHoldsBothPadsReleasedWindowedSamplesPlayerOne) {
    g_sio_pad_fake = SioPadFake{};
    g_sio_pad_fake.buttons[0] = g_sio_pad_fake.buttons[1] = 0x1234;
    g_settings.window.headless = 1;
    sdl_vblank_present();
    EXPECT_EQ(g_sio_pad_fake.buttons[0], 0xFFFF);
    EXPECT_EQ(g_sio_pad_fake.buttons[1], 0xFFFF);

    // Player 1 on the keyboard: the tick hands its word to port 1.
    g_settings.window.headless = 0;
    pad_input_state().g_players[0].source = 1;
    g_keybinds_fake.pad_word = 0xFFF7;
    sdl_vblank_present();
    EXPECT_EQ(g_sio_pad_fake.buttons[0], 0xFFF7);
    pad_input_state().g_players[0].source = 0;
    g_keybinds_fake = KeybindsFake{};
}

// In a session each frame waits at the admit barrier with the frame's pad
// word, unless a return to the lobby is pending; offline it never does.
TEST(FrontendTick, ASessionFrameWaitsAtTheAdmitBarrier) {
    g_netplay_frame_fake = NetplayFrameFake{};
    g_sio_pad_fake = SioPadFake{};
    g_settings.window.headless = 0;
    pad_input_state().g_players[0].source = 1;
    g_keybinds_fake.pad_word = 0xFFBF;
    sdl_vblank_present();  // offline
    g_gpu_fake_netplay = 1;
    sdl_vblank_present();
    g_netplay_frame_fake.lobby_requested = 1;
    sdl_vblank_present();
    g_gpu_fake_netplay = 0;
    EXPECT_EQ(g_netplay_frame_fake.admitted_words, std::vector<int>{0xFFBF});
    EXPECT_EQ(g_netplay_frame_fake.flush_resumes, 1);
    pad_input_state().g_players[0].source = 0;
    g_keybinds_fake = KeybindsFake{};
    g_netplay_frame_fake = NetplayFrameFake{};
}

}  // namespace

namespace {

// The newest load-transition record.
LoadTransitionEntry last_transition() {
    LoadTransitionEntry e{};
    EXPECT_EQ(load_transition_get(load_transition_total() - 1, &e), 1);
    return e;
}

}  // namespace

// Inside a self-check window the tick leaves the host audio as the window
// found it: a mute's hold-over does not run out mid-window, so the recording
// and its replays mix under the same gate. Outside one it runs out as usual.
TEST(FrontendTick, ASelfCheckWindowHoldsTheAudioGate) {
    g_settings.window.headless = 1;
    sdl_audio_update(1, 0);  // muted, with its hold-over
    ASSERT_EQ(sdl_audio_gate(), 1);
    g_fake_selfcheck_resim = 1;
    fake_audio_trace().last_frame = 0;
    for (int i = 0; i < 12; i++) sdl_vblank_present();
    EXPECT_EQ(sdl_audio_gate(), 1) << "the hold-over ran out inside the window";
    EXPECT_EQ(fake_audio_trace().last_frame, 0u) << "the audio update ran inside the window";
    g_fake_selfcheck_resim = 0;
    for (int i = 0; i < 9; i++) sdl_vblank_present();
    EXPECT_EQ(sdl_audio_gate(), 0) << "after the window the hold-over runs out";
    EXPECT_EQ(fake_audio_trace().last_frame, uint32_t(s_frame_count));
    g_settings.window.headless = 0;
}

// The record's read flag is the drive's: it changes with a data read and
// is written as a transition.
TEST(FrontendTick, LoadTransitionsCarryTheDrivesDataReadFlag) {
    g_settings.window.headless = 1;
    g_frontend_fake_cd_read = 0;
    sdl_vblank_present();
    EXPECT_EQ(last_transition().cd_read, 0);
    const uint64_t before = load_transition_total();
    g_frontend_fake_cd_read = 1;
    sdl_vblank_present();
    EXPECT_EQ(load_transition_total(), before + 1) << "a read starting is a transition";
    EXPECT_EQ(last_transition().cd_read, 1);
    g_frontend_fake_cd_read = 0;
    sdl_vblank_present();
    EXPECT_EQ(last_transition().cd_read, 0);
    g_settings.window.headless = 0;
}

// The automatic movie skip, tick by tick: 'D' the MDEC decoded since the
// last tick, '_' it did not; the result marks each tick 'S' when the skip
// acted (START pressed on pad 1, presentation fast-forwarded), '.' when not.
TEST(FrontendTick, AutomaticMovieSkipFollowsTheDecoderWithItsHoldOver) {
    struct Case {
        const char* name;
        int auto_skip, xa, no_xa;
        const char* ticks;
        const char* expect;
    } cases[] = {
        // Three idle ticks inside a movie with XA audio stay skipped; the
        // fourth ends the skip.
        {"xa movie", 1, 1, 0, "DD____D", "SSSSS.S"},
        {"silent movie, not allowed", 1, 0, 0, "DD____", "......"},
        {"silent movie, allowed", 1, 0, 1, "DD____", "SSSSS."},
        {"switched off", 0, 1, 0, "DD____", "......"},
    };
    g_settings.window.headless = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_settings.fmv = BrantovexV4::RuntimeSettings::Fmv{};
        g_settings.fmv.auto_skip_fmv = c.auto_skip;
        g_settings.fmv.skip_no_xa = uint32_t(c.no_xa);
        g_frontend_fake_xa = c.xa;
        for (int i = 0; i < 6; i++) sdl_vblank_present();  // any hold-over runs out
        std::string got;
        for (const char* t = c.ticks; *t; t++) {
            if (*t == 'D') g_frontend_fake_mdec_decodes++;
            sdl_vblank_present();
            const bool start = g_sio_pad_fake.buttons[0] == 0xFFF7;
            EXPECT_EQ(psx_presentation_fast_forward(), start ? 1 : 0);
            got += start ? 'S' : '.';
        }
        EXPECT_EQ(got, c.expect);
    }
    g_frontend_fake_xa = 0;
    g_settings.fmv = BrantovexV4::RuntimeSettings::Fmv{};
    g_settings.window.headless = 0;
}

// A game that names its movie-length table has the playing movie's length
// cut to the configured end instead of a START press.
TEST(FrontendTick, AutomaticMovieSkipCutsTheGamesMovieLength) {
    g_settings.window.headless = 1;
    g_settings.fmv = BrantovexV4::RuntimeSettings::Fmv{};
    g_settings.fmv.auto_skip_fmv = 1;
    g_settings.fmv.skip_total_table = 0x80100000u;
    g_settings.fmv.skip_movie_id = 0x80100200u;
    g_settings.fmv.skip_end_total = 5;
    g_frontend_fake_guest.clear();
    g_frontend_fake_guest[0x80100200u] = 3;  // movie 3 plays
    g_frontend_fake_guest[0x80100006u] = 900;
    g_frontend_fake_xa = 1;
    g_frontend_fake_mdec_decodes++;
    sdl_vblank_present();
    EXPECT_EQ(g_frontend_fake_guest[0x80100006u], 5u);
    EXPECT_EQ(g_sio_pad_fake.buttons[0], 0xFFFF) << "no START press with a table";
    EXPECT_EQ(psx_presentation_fast_forward(), 1);
    g_frontend_fake_xa = 0;
    g_settings.fmv = BrantovexV4::RuntimeSettings::Fmv{};
    g_settings.window.headless = 0;
}
