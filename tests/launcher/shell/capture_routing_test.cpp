// Captures fed with events as SDL delivers them: Escape stores nothing, a
// modifier alone waits for its key, a held key binds one map-all input; the
// mouse, pad-layout and host-shortcut pad rules; the camera capture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "disc/disc_test_util.h"
#include "launcher/launcher_binding_capture.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "launcher/ui/launcher_capture_routing.h"
#include "fakes/virtual_pad.h"

namespace {

// Builds SDL events by hand and hands them straight to launcher_route_event, so no event queue or
// window is involved. Each capture is armed by a launcher_model_begin call or by setting the
// model's fields, then events are fed. The checks mostly look at two things: whether a label or
// setting changed, and whether the capture is still open. One model serves a whole test, so the
// table-driven tests restore the slot before each case and cancel the capture after it. The chord
// test alone starts an SDL subsystem, because it opens a virtual pad.
SDL_Event key(SDL_Keycode sym, SDL_Scancode sc, Uint16 mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

SDL_Event mouse(Uint8 button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    return e;
}

// Only the event type tells a press from a release here; cbutton.state stays 0 for both.
SDL_Event pad_button(int32_t which, int button, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = which;
    e.cbutton.button = static_cast<Uint8>(button);
    return e;
}

// The value is narrowed to Sint16, so cases must stay within -32768..32767.
SDL_Event pad_axis(int32_t which, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}

// Member order matters: dir must exist before the two paths are made from it, and m comes last so
// that it is destroyed before the path strings and the folder.
struct HotkeyCapture : ::testing::Test {
    disc_test::TempDir dir;
    // The binding stores keep the paths they were given.
    std::string config = dir.file("config.ini"), keybinds = dir.file("keybinds.ini");
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    void SetUp() override {
        // launcher_model_init is not run in this fixture, so the profile is set by hand before the
        // bindings load, and whatever else a test needs it sets itself.
        m->profile = &kSystemProfilePsx;
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    }
    CaptureRoute feed(const SDL_Event& e) { return launcher_route_event(m.get(), &e, nullptr, 0); }
};

TEST_F(HotkeyCapture, EscapeStoresNothingAndCtrlWaitsForItsKey) {
    // Copied into a string, because comparing the label with itself after the capture would prove
    // nothing.
    const std::string before = m->hotkey_label[0];
    launcher_model_begin_hk_capture(m.get(), 0);
    const CaptureRoute r = feed(key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(r.to_imgui);
    EXPECT_FALSE(m->capture_hotkey);
    EXPECT_EQ(before, m->hotkey_label[0]);

    launcher_model_begin_hk_capture(m.get(), 0);
    // The modifier's own press already carries KMOD_LCTRL. The capture has to stay open here, or
    // Ctrl+F could never be entered.
    feed(key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
    EXPECT_TRUE(m->capture_hotkey);
    feed(key(SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL));
    EXPECT_FALSE(m->capture_hotkey);
    // The label is searched for its parts, which leaves the order and separator of "Ctrl" and "F"
    // open.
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
    // An open capture keeps the quit from ImGui but must still report the close, or the window
    // could not be closed while a capture waits.
    r = feed(quit);
    EXPECT_TRUE(r.close);
    EXPECT_FALSE(r.to_imgui);
}

TEST_F(HotkeyCapture, MapAllBindsOneInputPerHeldKey) {
    launcher_model_begin_map_all(m.get());
    ASSERT_TRUE(m->capture_map_all);
    // Steps are compared with the starting one: from 0, the first press gives 1 and the two
    // repeats leave it at 1, where counting repeats would give 3.
    const int step = m->map_all_step;
    feed(key(SDLK_a, SDL_SCANCODE_A));
    EXPECT_EQ(m->map_all_step, step + 1);
    feed(key(SDLK_a, SDL_SCANCODE_A, 0, true));  // the same key held: auto-repeat
    feed(key(SDLK_a, SDL_SCANCODE_A, 0, true));
    EXPECT_EQ(m->map_all_step, step + 1);
}

TEST_F(HotkeyCapture, MouseButtonsOneToFiveBindAsKeysWhenTheCaptureTakesThem) {
    // A click is stored only if the button is 1 to 5, the capture takes the mouse and it is not a
    // pad capture. Each of the last three cases breaks exactly one of these conditions.
    struct Case {
        Uint8 button;
        int mouse_ok, pad;
        bool stored;
    } cases[] = {
        {1, 1, 0, true}, {5, 1, 0, true}, {6, 1, 0, false}, {3, 0, 0, false}, {2, 1, 1, false}};
    for (const Case& c : cases) {
        // Empties the slot so that a changed label can only come from this case's click. Players
        // count from 1 in this call but from 0 in the label arrays, and slot 1 is shown in
        // alt_label.
        launcher_binds_set_button_slot(m.get(), 1, 4, 1, 0);
        const std::string cleared = m->alt_label[0][4];
        m->capturing = 1;
        m->capture_row = 4;
        m->capture_slot = 1;
        m->capture_pad = static_cast<uint8_t>(c.pad);
        m->capture_mouse_ok = static_cast<uint8_t>(c.mouse_ok);
        feed(mouse(c.button));
        EXPECT_EQ(cleared != m->alt_label[0][4], c.stored) << int(c.button);
        // A refused click must leave the capture waiting, not end it without a binding.
        EXPECT_EQ(m->capturing == 0, c.stored) << int(c.button);
        launcher_model_cancel_capture(m.get());
    }
    // Buttons 1 and 5 read as two different mouse keys.
    m->capturing = m->capture_mouse_ok = 1;
    m->capture_pad = 0;
    m->capture_slot = 0;
    feed(mouse(1));
    // The first click ended the capture, so it is armed again for the next row.
    m->capturing = 1;
    m->capture_row = 5;
    feed(mouse(5));
    EXPECT_STRNE(m->key_label[0][4], m->key_label[0][5]);
}

TEST_F(HotkeyCapture, PadLayoutRulesOnThePlayStationProfile) {
    constexpr int32_t kPad = 42, kOther = 7;
    std::snprintf(m->settings.pad_guid[0], sizeof m->settings.pad_guid[0], "03000000aa");
    // SDL instance ids start at 0, so zeroed entries would look like a real pad; -1 matches none.
    for (int i = 0; i < 8; ++i) m->pad_instance[i] = -1;
    m->pad_instance[0] = kPad;
    // Input 0 takes its own d-pad button but not A, while input 6 takes A or a trigger but neither
    // a d-pad button nor a stick. Input 16 takes either direction of a stick axis once the
    // magnitude reaches 20000: -20000 is stored, 19999 is not.
    struct Case {
        int input;
        SDL_Event e;
        bool stored;
    } cases[] = {
        {0, pad_button(kPad, SDL_CONTROLLER_BUTTON_DPAD_UP), true},   // its own d-pad button
        {0, pad_button(kPad, SDL_CONTROLLER_BUTTON_A), false},        // Cross refused on Up
        {1, pad_button(kPad, SDL_CONTROLLER_BUTTON_DPAD_UP), false},  // another direction
        {6, pad_button(kPad, SDL_CONTROLLER_BUTTON_DPAD_LEFT), false},
        {6, pad_button(kPad, SDL_CONTROLLER_BUTTON_A), true},
        {6, pad_button(kPad, SDL_CONTROLLER_BUTTON_A, false), false},  // a release
        {6, pad_button(kOther, SDL_CONTROLLER_BUTTON_A), false},       // another pad
        {6, pad_axis(kPad, 0, 30000), false},                          // stick off 16..23
        {16, pad_axis(kPad, 0, -30000), true},
        {16, pad_axis(kPad, 1, 19999), false},  // below the threshold
        {16, pad_axis(kPad, 1, -20000), true},
        {6, pad_axis(kPad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32000), true},
    };
    for (const Case& c : cases) {
        launcher_binds_set_pad_button(m.get(), 1, c.input, 0, 0, 0);
        const std::string cleared = m->pad_label[0][c.input];
        m->capturing = m->capture_pad = 1;
        m->capture_row = c.input;
        feed(c.e);
        EXPECT_EQ(cleared != m->pad_label[0][c.input], c.stored)
            << "input " << c.input << " event " << c.e.type;
        EXPECT_EQ(m->capturing == 0, c.stored) << "input " << c.input;
        launcher_model_cancel_capture(m.get());
    }
}

TEST_F(HotkeyCapture, ShortcutPadCaptureTakesChordsButNotSelectAlone) {
    // Has to be set before SDL starts up, so that the test needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    {
        // The inner scope destroys the pad before SDL_QuitSubSystem runs.
        VirtualPad pad;
        SDL_GameController* opened = nullptr;
        // SDL_GameControllerOpen wants a device index, while pad.id is an instance id, so the
        // index is searched for.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == pad.id) opened = SDL_GameControllerOpen(i);
        ASSERT_NE(opened, nullptr) << SDL_GetError();
        m->host.shortcuts_offered = 1;
        m->host.shortcut_count = 2;
        // Puts the marker 77 in the setting before each capture. None of the expected codes equals
        // it, so finding 77 afterwards means nothing was stored.
        const auto begin = [&] {
            m->settings.shortcut_pads[0] = 77;
            launcher_model_begin_assist_capture(m.get(), 0, 1);
        };

        begin();
        // The button is set on the virtual pad as well as fed as an event, so that the device's
        // state and the event agree.
        pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
        feed(pad_button(pad.id, SDL_CONTROLLER_BUTTON_BACK));
        EXPECT_TRUE(m->capturing) << "Select alone keeps the capture open";
        EXPECT_EQ(m->settings.shortcut_pads[0], 77u);
        pad.button(SDL_CONTROLLER_BUTTON_START, true);
        feed(pad_button(pad.id, SDL_CONTROLLER_BUTTON_START));
        EXPECT_FALSE(m->capturing);
        // Back is button 4 and Start is button 6, so the chord's code is 1000 + 16 + 64 = 1080.
        EXPECT_EQ(m->settings.shortcut_pads[0],
                  1000u + (1u << SDL_CONTROLLER_BUTTON_BACK) + (1u << SDL_CONTROLLER_BUTTON_START));
        // Both are released so that the single inputs below are not taken together with a button
        // still held.
        pad.button(SDL_CONTROLLER_BUTTON_BACK, false);
        pad.button(SDL_CONTROLLER_BUTTON_START, false);

        // A, SDL's button 0, is stored as 1. Axis 2 gives 105 when pushed positive and 104 when
        // negative, and a deflection of 10000 is too small to count.
        struct Case {
            SDL_Event e;
            uint32_t code;  // 77: nothing stored
        } cases[] = {
            {pad_button(pad.id, SDL_CONTROLLER_BUTTON_A), 1},
            {pad_axis(pad.id, 2, 30000), 105},
            {pad_axis(pad.id, 2, -30000), 104},
            {pad_axis(pad.id, 2, 10000), 77},
        };
        for (const Case& c : cases) {
            begin();
            feed(c.e);
            EXPECT_EQ(m->settings.shortcut_pads[0], c.code);
            EXPECT_EQ(m->capturing == 0, c.code != 77u) << c.code;
            launcher_model_cancel_capture(m.get());
        }
        // Closed while the virtual pad and the subsystem still exist.
        SDL_GameControllerClose(opened);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST(CameraCapture, AKeyIsStoredAndBackspaceClearsIt) {
    disc_test::TempDir dir;
    const std::string config = dir.file("config.ini"), keybinds = dir.file("keybinds.ini");
    auto m = std::make_unique<LauncherModel>();
    m->profile = &kSystemProfileNes;
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    const auto feed = [&](const SDL_Event& e) { launcher_route_event(m.get(), &e, nullptr, 0); };
    launcher_model_begin_camera_capture(m.get(), 3);
    feed(key(SDLK_j, SDL_SCANCODE_J));
    EXPECT_FALSE(m->capture_camera);
    EXPECT_STREQ(m->camera_label[3], "J");

    launcher_model_begin_camera_capture(m.get(), 3);
    feed(key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
    EXPECT_FALSE(m->capture_camera);
    // Checks only that "J" is gone, so the text shown for an unbound input stays free to change.
    EXPECT_STRNE(m->camera_label[3], "J");

    launcher_model_begin_camera_capture(m.get(), 3);
    feed(key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(m->capture_camera);
}

}  // namespace
