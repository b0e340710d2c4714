// The host hotkeys end to end: a config.ini [KeyMap] loaded by the real
// keymap, key events pushed on SDL's real queue, and the frontend's own
// event loop and modal overlays acting on them (the frontend's other
// neighbours are the fakes of tests/frontend).
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "disc/disc_test_util.h"
#include "fakes/savestate_services_fake.h"
#include "host/frontend/frontend_events.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/input/pad_input.h"
#include "host/settings/runtime_settings_record.h"
#include "host/bindings/host_keymap.h"
#include "platform/sdl_compat.h"

namespace {

uint32_t s_now = 1000;
int s_turns = 0;
uint32_t fake_now() { return s_now; }
void fake_delay(uint32_t ms) {
    s_now += ms;
    // A modal loop that never closes fails the test instead of hanging it.
    if (++s_turns > 500) {
        ADD_FAILURE() << "modal loop did not close";
        g_savestate_fake.rewind_open = 0;
    }
}

class HotkeyEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void SetUp() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        s_now = 1000;
        s_turns = 0;
        frontend_events_set_clock(fake_now, fake_delay);
        host_osd_set_clock(fake_now);
        frontend_events_reset();
        g_savestate_fake = SavestateServicesFake{};
        pad_input_state().ticks = fake_now;
        host_volume_set(50);
        g_settings.video.scanlines = 0;
        const std::string ini = dir.file("config.ini");
        disc_test::write_text(ini,
                              "[Video]\nScanlines = F2\n"
                              "[KeyMap]\n"
                              "Scanlines = Ctrl+F6\n"
                              "VolumeUp = Keypad +, PageUp\n"
                              "DisplayPerf = None\n"
                              "Rewind = F1\n");
        host_keymap_load(ini.c_str());
    }
    void TearDown() override {
        frontend_events_reset();
        pad_input_state().ticks = nullptr;
        frontend_events_set_clock(nullptr, nullptr);
        host_osd_set_clock(nullptr);
        g_settings.video.scanlines = 0;
        host_volume_set(100);
    }
    static void key(SDL_Keycode k, SDL_Scancode sc, uint16_t mods = 0, int down = 1) {
        ASSERT_EQ(sdlc_push_key(uint32_t(k), uint32_t(sc), mods, down, 0), 0) << SDL_GetError();
    }
    static std::string osd() { return host_osd_message(nullptr); }
    disc_test::TempDir dir;
};

TEST_F(HotkeyEvents, TheLoadedChordsActThroughTheEventLoop) {
    key(SDLK_F6, SDL_SCANCODE_F6);  // without Ctrl: not the chord
    key(SDLK_F2, SDL_SCANCODE_F2);  // from another section: nothing
    frontend_handle_events();
    EXPECT_EQ(g_settings.video.scanlines, 0);
    key(SDLK_F6, SDL_SCANCODE_F6, KMOD_RCTRL);
    frontend_handle_events();
    EXPECT_EQ(g_settings.video.scanlines, 1);
    EXPECT_EQ(osd(), "Scanlines on");

    key(SDLK_PAGEUP, SDL_SCANCODE_PAGEUP);
    key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NUM);  // lock keys do not count
    key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS);          // a default of an unnamed action
    frontend_handle_events();
    EXPECT_EQ(host_volume_get(), 55);

    // DisplayPerf is named without a chord: F does nothing; Ctrl+F is the
    // default Fullscreen, and Ctrl+Alt+Return is no Alt+Return.
    key(SDLK_f, SDL_SCANCODE_F);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LCTRL | KMOD_LALT);
    frontend_handle_events();
    EXPECT_EQ(osd(), "Scanlines on");
    key(SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL);
    frontend_handle_events();
    EXPECT_EQ(osd(), "Fullscreen change failed");  // no window here
}

TEST_F(HotkeyEvents, TheReboundRewindOpensAndClosesTheBrowser) {
    key(SDLK_F8, SDL_SCANCODE_F8);  // the default, replaced by F1
    frontend_handle_events();
    EXPECT_EQ(g_savestate_fake.rewind_open, 0);
    key(SDLK_F1, SDL_SCANCODE_F1);
    frontend_handle_events();
    ASSERT_EQ(g_savestate_fake.rewind_open, 1);
    key(SDLK_F1, SDL_SCANCODE_F1, 0, 0);
    key(SDLK_F1, SDL_SCANCODE_F1);
    frontend_run_modal_overlays();
    EXPECT_EQ(g_savestate_fake.rewind_open, 0);
    EXPECT_EQ(g_savestate_fake.calls, (std::vector<std::string>{"toggle", "toggle"}));
}

TEST_F(HotkeyEvents, TheDefaultSaveStateKeyOpensAndClosesTheMenu) {
    key(SDLK_F7, SDL_SCANCODE_F7);
    frontend_handle_events();
    ASSERT_TRUE(savestate_menu_is_open());
    key(SDLK_F7, SDL_SCANCODE_F7, 0, 0);
    key(SDLK_F7, SDL_SCANCODE_F7);
    frontend_run_modal_overlays();
    EXPECT_FALSE(savestate_menu_is_open());
}

}  // namespace
