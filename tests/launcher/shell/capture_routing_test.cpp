// Captures fed with key events as SDL delivers them: Escape stores nothing,
// a modifier alone waits for its key, a held key binds one map-all input.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "disc/disc_test_util.h"
#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_capture_routing.h"

namespace {

SDL_Event key(SDL_Keycode sym, SDL_Scancode sc, Uint16 mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

struct HotkeyCapture : ::testing::Test {
    disc_test::TempDir dir;
    // The binding stores keep the paths they were given.
    std::string config = dir.file("config.ini"), keybinds = dir.file("keybinds.ini");
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    void SetUp() override {
        m->profile = &kSystemProfilePsx;
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    }
    CaptureRoute feed(const SDL_Event& e) { return launcher_route_event(m.get(), &e, nullptr, 0); }
};

TEST_F(HotkeyCapture, EscapeStoresNothingAndCtrlWaitsForItsKey) {
    const std::string before = m->hotkey_label[0];
    launcher_model_begin_hk_capture(m.get(), 0);
    const CaptureRoute r = feed(key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(r.to_imgui);
    EXPECT_FALSE(m->capture_hotkey);
    EXPECT_EQ(before, m->hotkey_label[0]);

    launcher_model_begin_hk_capture(m.get(), 0);
    feed(key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
    EXPECT_TRUE(m->capture_hotkey);
    feed(key(SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL));
    EXPECT_FALSE(m->capture_hotkey);
    EXPECT_NE(std::string(m->hotkey_label[0]).find('F'), std::string::npos) << m->hotkey_label[0];
    EXPECT_NE(std::string(m->hotkey_label[0]).find("Ctrl"), std::string::npos)
        << m->hotkey_label[0];
}

TEST_F(HotkeyCapture, EventsReachImGuiOnlyWithoutACapture) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    CaptureRoute r = feed(quit);
    EXPECT_TRUE(r.close);
    EXPECT_TRUE(r.to_imgui);
    SDL_Event pad{};
    pad.type = SDL_CONTROLLERBUTTONDOWN;
    EXPECT_TRUE(feed(pad).arm_pad_nav);
    launcher_model_begin_hk_capture(m.get(), 1);
    r = feed(quit);
    EXPECT_TRUE(r.close);
    EXPECT_FALSE(r.to_imgui);
}

TEST_F(HotkeyCapture, MapAllBindsOneInputPerHeldKey) {
    launcher_model_begin_map_all(m.get());
    ASSERT_TRUE(m->capture_map_all);
    const int step = m->map_all_step;
    feed(key(SDLK_a, SDL_SCANCODE_A));
    EXPECT_EQ(m->map_all_step, step + 1);
    feed(key(SDLK_a, SDL_SCANCODE_A, 0, true));  // the same key held: auto-repeat
    feed(key(SDLK_a, SDL_SCANCODE_A, 0, true));
    EXPECT_EQ(m->map_all_step, step + 1);
}

}  // namespace
