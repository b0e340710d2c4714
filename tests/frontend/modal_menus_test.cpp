// The tick's hotkeys and its two modal overlays, driven by events pushed on
// SDL's real queue and by SDL virtual game controllers, with a fake
// keymap, fake save-state and rewind services and an injected clock whose
// 8 ms wait advances the time.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/frontend_neighbours_fake.h"
#include "fakes/keymap_fake.h"
#include "fakes/savestate_services_fake.h"
#include "fakes/sio_pad_fake.h"
#include "fakes/virtual_gamepad.h"
#include "host/bindings/host_keymap.h"
#include "host/frontend/frontend_events.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/frontend/present_cadence.h"
#include "host/input/pad_input.h"
#include "host/settings/runtime_settings_record.h"
#include "platform/sdl_compat.h"

namespace {

// Keyboard and pad input is fed to the frontend's event handling, and the effects are read back
// from the call logs of the fakes and from the on-screen message. A test opens an overlay through
// frontend_handle_events or frontend_poll_pad_hotkeys, then calls frontend_run_modal_overlays,
// which returns once the overlay has closed. Input for the loop must therefore be queued
// beforehand or be produced while it runs, from s_on_turn or the rewind fake's on_nav. Clock, turn
// count, fakes and pad state are process-wide, so the fixtures put them back around each test.
uint32_t s_now = 1000;
uint32_t fake_now() { return s_now; }
// Runs at every 8 ms wait of a modal loop, after the clock moved on.
void (*s_on_turn)() = nullptr;
int s_turns;
// The clock and the turn count move before the callback runs. Inside s_on_turn the first wait is
// therefore turn 1, and s_now is already 8 ms past the pass that has just ended.
void fake_delay(uint32_t ms) {
    s_now += ms;
    s_turns++;
    if (s_on_turn) s_on_turn();
    // A loop that never closes fails the test instead of hanging it.
    if (s_turns > 2000) {
        // 2000 waits of 8 ms are 16 seconds of fake time. Both overlays are shut here because the
        // guard does not know which of them is still running.
        ADD_FAILURE() << "modal loop did not close";
        savestate_menu_hotkey(0);
        g_savestate_fake.rewind_open = 0;
    }
}

constexpr uint32_t kF8 = SDLK_F8, kF9 = SDLK_F9;
// Only the left-hand modifier bits are sent. A chord declared with KMOD_CTRL, which holds the left
// and the right bit, has to match with just one of them set.
constexpr uint16_t kShift = KMOD_LSHIFT, kCtrl = KMOD_LCTRL;

// Only queues the event; nothing reacts until a handler or a modal loop reads the queue. ASSERT_EQ
// returns from this helper alone, so after a failed push the calling test still runs on.
void key(uint32_t k, int down = 1, uint16_t mods = 0, int repeat = 0) {
    ASSERT_EQ(sdlc_push_key(k, 0, mods, down, repeat), 0) << SDL_GetError();
}
// A full keystroke, down and then up, with the same modifiers on both events.
void press(uint32_t k, uint16_t mods = 0) {
    key(k, 1, mods);
    key(k, 0, mods);
}

// Returns the log without the entries that start with "menu", which leaves the load and save
// requests. rfind with position 0 can match only at the start, so it works as a prefix test.
std::vector<std::string> menu_calls() {
    std::vector<std::string> out;
    for (const std::string& c : g_savestate_fake.calls)
        if (c.rfind("menu", 0) != 0) out.push_back(c);
    return out;
}

class ModalMenus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The driver is chosen through the environment, so it has to be set before SDL starts its
        // video side. The dummy driver lets the tests run on a machine without a display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    // Safe to call again in the middle of a test, which the table test below does for each of its
    // rows. It flushes the queue first so that events left by an earlier run cannot reach the next
    // one.
    void SetUp() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        s_now = 1000;
        s_turns = 0;
        s_on_turn = nullptr;
        frontend_events_set_clock(fake_now, fake_delay);
        host_osd_set_clock(fake_now);
        frontend_events_reset();
        g_savestate_fake = SavestateServicesFake{};
        g_keymap_fake = KeymapFake{};
        g_keymap_fake.chords = {{HOST_KEY_SAVE_STATE_MENU, kF8, 0}, {HOST_KEY_REWIND, kF9, 0}};
        g_frontend_fake_watchdog_pauses.clear();
        g_frontend_fake_heartbeats = 0;
        PadInputState& st = pad_input_state();
        st.ticks = fake_now;
        // The clock goes back to 1000 here, while a guard left by an earlier test can end later
        // than that, for example at 1700. Without the reset it would still hold pad input back in
        // the next test.
        st.g_savestate_input_guard_min_until = st.g_savestate_input_guard_max_until = 0;
    }
    void TearDown() override {
        // The player's device is closed before the record is overwritten, because the assignment
        // below would lose the handle.
        close_player(pad_input_state().g_players[0]);
        pad_input_state().g_players[0] = PlayerInput{};
        pad_input_state().ticks = nullptr;
        frontend_events_set_clock(nullptr, nullptr);
        host_osd_set_clock(nullptr);
    }
    // Opens the menu with F8 through the tick's event loop.
    void open_with_f8() {
        // Pushes no key-up, so to the menu F8 is still held when this returns. A test that wants
        // F8 to close the menu must queue the release first.
        key(kF8);
        frontend_handle_events();
        ASSERT_TRUE(savestate_menu_is_open());
    }
    static std::string osd() { return host_osd_message(nullptr); }
    // Time left on the message, measured on the fake clock. The subtraction is unsigned, so an
    // expiry already in the past would give a huge number instead of a negative one.
    static uint32_t osd_ms() {
        uint32_t until = 0;
        host_osd_message(&until);
        return until - s_now;
    }
};

TEST_F(ModalMenus, ArrowsWrapDigitsSelectAndTheOpeningKeyClosesOnlyAfterItsRelease) {
    open_with_f8();
    key(kF8, 1, 0, 1);        // auto-repeat of the opening key
    key(kF8);                 // pressed again while still held (no key-up yet)
    key(SDLK_LEFT);           // 0 -> 11
    key(SDLK_RIGHT);          // 11 -> 0
    key(SDLK_UP);             // 0 -> 11
    key(SDLK_DOWN, 1, 0, 1);  // repeats are ignored
    key('5');
    key('0');
    key('-');
    key('=');
    key(kF8, 0);  // the opening key is released
    key(kF8);     // and now closes the menu
    frontend_run_modal_overlays();
    EXPECT_FALSE(savestate_menu_is_open());
    // Collects the slot from each "menu 1 N" entry; the prefix is 7 characters long, hence
    // substr(7).
    std::vector<int> slots;
    for (const std::string& c : g_savestate_fake.calls)
        if (c.rfind("menu 1 ", 0) == 0) slots.push_back(std::stoi(c.substr(7)));
    // The first 0 comes from opening the menu, the next three from the arrows, and 4, 9, 10 and 11
    // from the keys 5, 0, minus and equals. An ignored event that moved the selection would add an
    // entry and break the comparison.
    EXPECT_EQ(slots, (std::vector<int>{0, 11, 0, 11, 4, 9, 10, 11}));
    EXPECT_EQ(g_savestate_fake.calls.back(), "menu 0 11");
    EXPECT_EQ(osd(), "Save states closed");
    EXPECT_EQ(osd_ms(), 800u);
    EXPECT_EQ(savestate_menu_selected_slot(), 11);  // kept for the next opening
    // One 1 and then one 0: the pause covers the whole modal loop and is given back when it ends.
    EXPECT_EQ(g_frontend_fake_watchdog_pauses, (std::vector<int>{1, 0}));
    EXPECT_EQ(pad_input_state().g_savestate_input_guard_min_until, s_now + 90);
    EXPECT_EQ(pad_input_state().g_savestate_input_guard_max_until, s_now + 700);
}

TEST_F(ModalMenus, ReturnLoadsShiftReturnSavesAndAnEmptySlotKeepsTheMenuOpen) {
    struct Case {
        uint32_t key;
        uint16_t mods;
        // A bit mask with one bit for each slot. 1u << 2 marks slot 2, the one that key 3 selects,
        // because the slots count from 0. The saving rows leave it at 0: a save needs no existing
        // state.
        unsigned existing;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {SDLK_RETURN, 0, 1u << 2, {"load 2"}},
        {SDLK_RETURN, kShift, 0, {"save 2"}},
        {SDLK_SPACE, 0, 1u << 2, {"load 2"}},
        {'l', 0, 1u << 2, {"load 2"}},
        {'s', 0, 0, {"save 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " mods " + std::to_string(c.mods));
        // Each row needs an empty call log, a closed menu and an empty queue. The fixture has
        // already run SetUp once for the first row, which does no harm.
        SetUp();
        g_savestate_fake.existing_slots = c.existing;
        open_with_f8();
        key(kF8, 0);
        key('3');
        press(c.key, c.mods);
        frontend_run_modal_overlays();
        EXPECT_EQ(menu_calls(), c.calls);
        EXPECT_EQ(g_savestate_fake.calls.back(), "menu 0 2");  // closed without a message
        // All the input was queued in advance, so the loop closes on its first pass and never
        // reaches a wait.
        EXPECT_EQ(s_turns, 0);
    }
}

TEST_F(ModalMenus, AnEmptySlotShowsItsNumberAndARefusedRequestKeepsTheMenu) {
    open_with_f8();
    key('7');
    press(SDLK_RETURN);
    // s_on_turn is a plain function pointer, so the lambda cannot capture and works on globals
    // alone. Turn 1 looks at the result of the queued Return, and turn 2 at the result of the S
    // key pushed in turn 1.
    s_on_turn = [] {
        if (s_turns == 1) {
            EXPECT_EQ(std::string(host_osd_message(nullptr)), "Slot 7 is empty");
            g_savestate_fake.accept_requests = 0;
            press('s');  // refused: the menu stays
        } else if (s_turns == 2) {
            EXPECT_TRUE(savestate_menu_is_open());
            press(SDLK_BACKSPACE);
        }
    };
    frontend_run_modal_overlays();
    // The message counts slots from 1 and the request from 0, hence "Slot 7" but "save 6". No
    // "load 6" appears, so Return on the empty slot sent no request, while the refused save did
    // reach the service.
    EXPECT_EQ(menu_calls(), (std::vector<std::string>{"save 6"}));
    EXPECT_EQ(s_turns, 2);
}

// Player 1 on a virtual gamepad for the pad navigation.
class ModalMenusPad : public ModalMenus {
protected:
    void SetUp() override {
        ModalMenus::SetUp();
        desc_ = virtual_gamepad_desc(0x1234, 0x5678);
        const int index = SDL_JoystickAttachVirtualEx(&desc_);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index);
        ASSERT_NE(joystick_, nullptr);
        // A trigger axis at its middle would read as half pulled, so both are moved to the low
        // end, the released position.
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        // Values set on a virtual joystick take effect at the next update, so this has to come
        // before the pad is read.
        SDL_GameControllerUpdate();
        PlayerInput& p = pad_input_state().g_players[0];
        p.source = 2;
        refresh_player_devices();
        ASSERT_NE(p.gamepad, nullptr);
        // With the whole map emptied and one entry added, button B is the one input that reaches
        // the emulated pad, and the expected button words can be exact.
        for (int i = 0; i < kPsxMapEntries; i++)
            pad_input_state().controller_map[size_t(i)].sources.clear();
        apply_sources_to_map("circle", "b");
        // Attaching a device queues its own events. They are dropped here so that a test starts
        // with nothing but its own input.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        s_pad = this;
    }
    // The base class closes player 1's handle while the device is still attached; only then is the
    // pad unplugged.
    void TearDown() override {
        ModalMenus::TearDown();
        TearDownPad();
        s_pad = nullptr;
    }
    // Unplugs the virtual pad.
    void TearDownPad() {
        // Makes a second call harmless: a test may unplug the pad itself, and TearDown then comes
        // through here again.
        if (!joystick_) return;
        // Detaching takes a device index, and an index can shift when devices come or go. The
        // instance id stays the same, so it is read before the handle is closed and then used to
        // find the index.
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        SDL_GameControllerUpdate();
    }

public:
    // Sets the button and updates at once, so the next poll sees the change. It is public because
    // callbacks reach it through s_pad, and a test body, being a derived class, may not call a
    // protected member through a pointer to its base.
    void button(int b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    // Gives callbacks without captures a way to the running fixture; null between tests.
    static ModalMenusPad* s_pad;

private:
    SDL_VirtualJoystickDesc desc_{};
    SDL_Joystick* joystick_ = nullptr;
};
ModalMenusPad* ModalMenusPad::s_pad;

TEST_F(ModalMenusPad, AHeldDpadStepsAtOnceAndThenEvery160Ms) {
    open_with_f8();
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    static std::vector<uint32_t> step_times;
    static std::vector<std::string>* calls;
    step_times.clear();
    calls = &g_savestate_fake.calls;
    static size_t seen;
    // Starts behind the entries already logged, so that the "menu 1 0" from opening is not taken
    // for a step.
    seen = calls->size();
    const uint32_t start = s_now;
    s_on_turn = [] {
        // New entries belong to the pass before this wait, and the clock has moved 8 ms since
        // then, which is why 8 is taken off.
        for (; seen < calls->size(); seen++)
            if ((*calls)[seen].rfind("menu 1 ", 0) == 0) step_times.push_back(s_now - 8);
        // Turn 60 is 480 ms after the start, exactly when a fourth step would be due. The release
        // comes just before that pass, so the steps at 0, 160 and 320 remain and the selection
        // ends on slot 3.
        if (s_turns == 60) {
            s_pad->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
            s_pad->button(SDL_CONTROLLER_BUTTON_B, true);  // east cancels
        }
    };
    frontend_run_modal_overlays();
    std::vector<uint32_t> rel;
    for (uint32_t t : step_times) rel.push_back(t - start);
    EXPECT_EQ(rel, (std::vector<uint32_t>{0, 160, 320}));
    EXPECT_EQ(savestate_menu_selected_slot(), 3);
    EXPECT_EQ(osd(), "Save states closed");

    // The east button that closed the menu stays away from the game for
    // 90 ms, and reaches it once that has passed.
    const uint32_t closed = s_now;
    sample_pad_into_sio();
    EXPECT_EQ(g_sio_pad_fake.buttons[0], 0xFFFF);
    // The last millisecond inside the shorter guard of 90 ms. The next sample is taken at 700 ms,
    // the end of the longer one; the time between is not checked here.
    s_now = closed + 89;
    sample_pad_into_sio();
    EXPECT_EQ(g_sio_pad_fake.buttons[0], 0xFFFF);
    s_now = closed + 700;
    sample_pad_into_sio();
    // A pressed button is a cleared bit: 0xFFFF is no button at all, and 0xDFFF has bit 13 low.
    EXPECT_EQ(g_sio_pad_fake.buttons[0], 0xDFFF);
    button(SDL_CONTROLLER_BUTTON_B, false);
}

TEST_F(ModalMenusPad, ThePadBindingThatOpenedTheMenuMustBeReleasedBeforeItCloses) {
    // BACK + right shoulder, the default binding (2040).
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    frontend_poll_pad_hotkeys();
    ASSERT_TRUE(savestate_menu_is_open());
    // BACK stays down the whole time. Letting go of the shoulder button alone is enough to count
    // as releasing the binding.
    s_on_turn = [] {
        if (s_turns == 10) s_pad->button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
        if (s_turns == 20) s_pad->button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    };
    frontend_run_modal_overlays();
    EXPECT_FALSE(savestate_menu_is_open());
    EXPECT_EQ(s_turns, 20);  // held for 10 turns, released for 10, then pressed
    EXPECT_EQ(osd(), "Save states closed");
    button(SDL_CONTROLLER_BUTTON_BACK, false);
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    frontend_poll_pad_hotkeys();
    // One heartbeat for each of the 20 waits; the extra poll after the loop adds none.
    EXPECT_EQ(g_frontend_fake_heartbeats, 20);
}

TEST_F(ModalMenusPad, TheRewindBrowserLoopsOnHeldInputsUntilItsKeyClosesIt) {
    // F9 gets no key-up anywhere in this test. Unlike the menu, the browser closes on a fresh
    // key-down without seeing a release first.
    key(kF9);
    frontend_handle_events();
    ASSERT_TRUE(g_savestate_fake.rewind_open);
    // The menu hotkey is ignored while the browser is open.
    key(kF8);
    frontend_handle_events();
    EXPECT_FALSE(savestate_menu_is_open());
    // Its pad binding too (BACK + right shoulder).
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    frontend_poll_pad_hotkeys();
    EXPECT_FALSE(savestate_menu_is_open());
    button(SDL_CONTROLLER_BUTTON_BACK, false);
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);

    static std::vector<std::vector<int>> held;
    held.clear();
    // Input changed during one call shows up in the next: left is pressed in call 2 and seen in
    // call 3, B is pressed in call 3 and seen in call 4. Call 5 takes place at all because the
    // repeat queued in call 4 closed nothing.
    g_savestate_fake.on_nav = [](int l, int r, int a, int c) {
        held.push_back({l, r, a, c});
        if (held.size() == 2) s_pad->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
        if (held.size() == 3) {
            s_pad->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
            s_pad->button(SDL_CONTROLLER_BUTTON_B, true);  // Circle through the map
        }
        if (held.size() == 4) {
            s_pad->button(SDL_CONTROLLER_BUTTON_B, false);
            key(kF9, 1, 0, 1);  // a repeat does not close
        }
        if (held.size() == 5) key(kF9);
    };
    frontend_run_modal_overlays();
    EXPECT_FALSE(g_savestate_fake.rewind_open);
    // Stops the test here if the count is wrong, since the lines below index into the vector.
    ASSERT_EQ(held.size(), 5u);
    EXPECT_EQ(held[0], (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(held[2], (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(held[3], (std::vector<int>{0, 0, 0, 1}));
    // The browser is called on every 8 ms pass with the held state, and not at the menu's 160 ms
    // step.
    EXPECT_EQ(g_savestate_fake.nav_times[1] - g_savestate_fake.nav_times[0], 8u);
    EXPECT_EQ(g_frontend_fake_watchdog_pauses, (std::vector<int>{1, 0}));
    EXPECT_EQ(pad_input_state().g_savestate_input_guard_max_until, s_now + 700);
}

TEST_F(ModalMenus, HotkeysActOnTheFirstMatchAndOnlyVolumeRepeats) {
    g_keymap_fake.chords = {{HOST_KEY_VOLUME_UP, SDLK_PAGEUP, 0},
                            {HOST_KEY_SCANLINES, SDLK_F7, 0},
                            {HOST_KEY_TURBO_TOGGLE, 'c', KMOD_CTRL},
                            {HOST_KEY_CAPTURE_MARK, SDLK_F6, 0}};
    host_volume_set(50);
    g_settings.video.scanlines = 0;
    // SetUp does not clear this counter, so the test compares with the value found here.
    const int reinserts = g_frontend_fake_cd_reinserts;
    key(SDLK_PAGEUP);
    key(SDLK_PAGEUP, 1, 0, 1);
    key(SDLK_F7);
    key(SDLK_F7, 1, 0, 1);  // a toggle ignores repeats
    frontend_handle_events();
    // 50 plus 5 for the press and 5 for the repeat. The scanlines toggle got the same pair of
    // events and moved just once; a second flip would have put it back to 0.
    EXPECT_EQ(host_volume_get(), 60);
    EXPECT_EQ(g_settings.video.scanlines, 1);
    EXPECT_EQ(osd(), "Scanlines on");
    EXPECT_EQ(osd_ms(), 1200u);

    // Control+C is the CD reinsert even when a later item binds it.
    const int latched = g_manual_turbo_latched;
    key('c', 1, kCtrl);
    key('c', 1, kCtrl, 1);  // the reinsert acts on repeats too
    frontend_handle_events();
    EXPECT_EQ(g_frontend_fake_cd_reinserts, reinserts + 2);
    EXPECT_EQ(g_manual_turbo_latched, latched);
    EXPECT_EQ(osd(), "CD reinsert");
    EXPECT_EQ(osd_ms(), 1500u);

    key(SDLK_F6);
    frontend_handle_events();
    EXPECT_EQ(osd(), "Capture mark needs a debug-tools build");
    // SetUp touches neither the settings record nor the volume, so both are put back by hand for
    // the tests that follow.
    g_settings.video.scanlines = 0;
    host_volume_set(100);
}

TEST_F(ModalMenus, DisplayPerfAndFullscreenToggleWithTheirMessages) {
    g_keymap_fake.chords = {{HOST_KEY_DISPLAY_PERF, SDLK_F3, 0},
                            {HOST_KEY_FULLSCREEN, SDLK_F11, 0}};
    // A value inherited from the shell must not influence the readout that this test toggles.
    unsetenv("PSX_FPS_TELEMETRY");
    key(SDLK_F3);
    frontend_handle_events();
    EXPECT_EQ(osd(), "FPS readout on");
    EXPECT_EQ(osd_ms(), 1500u);
    key(SDLK_F3, 1, 0, 1);  // a repeat does not toggle
    frontend_handle_events();
    EXPECT_EQ(osd(), "FPS readout on");
    key(SDLK_F3);
    frontend_handle_events();
    EXPECT_EQ(osd(), "FPS readout off");
    // No window here: the switch fails and says so.
    key(SDLK_F11);
    frontend_handle_events();
    EXPECT_EQ(osd(), "Fullscreen change failed");
    EXPECT_EQ(osd_ms(), 1500u);
}

TEST_F(ModalMenusPad, RemovingPlayerOnesGamepadClosesItAndAnotherOneIsLeftAlone) {
    SDL_VirtualJoystickDesc other_desc = virtual_gamepad_desc(0x4321, 0x8765);
    SDL_Joystick* other = virtual_gamepad_attach(other_desc);
    // No player uses this second pad. Its removal goes through the same event loop and must be
    // told apart from player 1's by its id.
    ASSERT_NE(other, nullptr);
    const SDL_JoystickID other_id = SDL_JoystickInstanceID(other);
    SDL_JoystickClose(other);
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == other_id) SDL_JoystickDetachVirtual(i);
    SDL_GameControllerUpdate();
    frontend_handle_events();
    // A reference into the shared state, so the checks after the second removal see what the event
    // loop changed.
    PlayerInput& p = pad_input_state().g_players[0];
    EXPECT_NE(p.gamepad, nullptr);  // another pad went: player 1 keeps its own

    TearDownPad();
    frontend_handle_events();
    EXPECT_EQ(p.gamepad, nullptr);
    EXPECT_EQ(p.joystick_id, -1);
}

// Replaces the pacer, so that fast-forwarded ticks cost no real time.
void no_wait(uint64_t*, double) {}

// Manual fast forward runs while the Turbo key or the pad's fast-forward
// binding (BACK + left shoulder) is held.
TEST_F(ModalMenusPad, FastForwardRunsWhileTheTurboKeyOrItsPadBindingIsHeld) {
    present_cadence_reset();
    present_cadence_set_pacer(no_wait);
    // Plays one tick: events first, so that the held state is current, then the cadence. With both
    // mode arguments at 0, a paced result of 1 can only come from manual fast forward.
    const auto fast = [] {
        frontend_handle_events();
        int paced = 0;
        present_cadence_fast_paths(0, 0, &paced);
        return paced;
    };
    EXPECT_EQ(fast(), 0);
    // held_actions holds one bit for each action, at the position of the action's number.
    g_keymap_fake.held_actions = 1u << HOST_KEY_TURBO;
    EXPECT_EQ(fast(), 1);
    g_keymap_fake.held_actions = 0;
    EXPECT_EQ(fast(), 0);
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    EXPECT_EQ(fast(), 1);
    button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    EXPECT_EQ(fast(), 0);
    button(SDL_CONTROLLER_BUTTON_BACK, false);
    // The pacer and the cadence state outlive this test, so both are put back.
    present_cadence_set_pacer(nullptr);
    present_cadence_reset();
}

TEST_F(ModalMenus, QuitInsideTheMenuEndsTheProcessWithCodeZero) {
    // The block runs in a child process. Code 3 would mean that the loop returned after the quit
    // event, so code 0 shows that the process ended inside the loop.
    EXPECT_EXIT(
        {
            open_with_f8();
            ASSERT_EQ(sdlc_push_quit(), 0);
            frontend_run_modal_overlays();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
