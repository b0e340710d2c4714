// [KeyMap] of config.ini: which chords a text gives each action (read
// through key events, held keys and labels), the defaults, and a long
// comment line that must stay a comment.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "binding_test_text.h"
#include "disc/disc_test_util.h"
#include "host/frontend/frontend_events.h"
#include "host/bindings/host_keymap.h"

namespace {

using disc_test::TempDir;
using disc_test::write_text;

// SDL has separate bits for the left and right modifier keys. The cases mix both sides, since a
// chord's Ctrl, Alt or Shift accepts either.
constexpr uint16_t kLAlt = KMOD_LALT, kLCtrl = KMOD_LCTRL, kRCtrl = KMOD_RCTRL,
                   kShift = KMOD_LSHIFT;

// The keymap is shared by the whole process and has no handle: each load starts again from the
// defaults, and the queries after it answer for that text alone.
class HostKeymap : public ::testing::Test {
protected:
    // Loads the text as config.ini; null loads no file at all.
    std::string load(const char* text) {
        // Captures the reports of unknown keys and returns them, so a case can check the exact
        // messages or that there are none.
        testing::internal::CaptureStderr();
        if (text) {
            write_text(dir.file("config.ini"), text);
            host_keymap_load(dir.file("config.ini").c_str());
        } else {
            host_keymap_load(nullptr);
        }
        return testing::internal::GetCapturedStderr();
    }
    static std::string label(int action, size_t size = 32) {
        // Starts with junk so that an empty label proves the call wrote a terminator. A size
        // passed in must not exceed these 32 bytes.
        char buf[32] = "junk";
        EXPECT_EQ(host_keymap_label(action, buf, size), buf);
        return buf;
    }
    TempDir dir;
};

TEST_F(HostKeymap, KeyEventsFireTheChordsTheFileGives) {
    // One key event against one config text; fires is the exact return value expected. A null text
    // loads no file.
    struct Case {
        const char* text;
        int action;
        // Either one is enough to match: 'x' with the F7 scancode fires, and so does the F7 key
        // code with scancode 0.
        uint32_t key, scancode;
        uint16_t mods;
        int fires;
    };
    // Names Turbo alone, so the cases using it see the defaults of the other actions.
    const char* kDeleted = "[KeyMap]\nTurbo = Tab\n";
    // Modifiers must match exactly: Ctrl+Alt+Return is not Alt+Return. A value is split at commas,
    // so "Ctrl+," leaves a prefix without a key and binds nothing. The first four chords are kept:
    // of F1 to F5, F4 fires and F5 does not. A second line for an action replaces the first, and a
    // line without "=" is skipped, which leaves the default. An action named with no valid chord
    // is unbound; it does not fall back to its default.
    const Case cases[] = {
        // Defaults where the file does not name the action.
        {nullptr, HOST_KEY_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, kLAlt, 1},
        {kDeleted, HOST_KEY_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, kLAlt, 1},
        {kDeleted, HOST_KEY_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, kLCtrl, 1},
        {kDeleted, HOST_KEY_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, 0, 0},
        {kDeleted, HOST_KEY_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, 0, 1},
        {kDeleted, HOST_KEY_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, kLCtrl, 0},
        {kDeleted, HOST_KEY_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, kLAlt | kLCtrl, 0},
        {kDeleted, HOST_KEY_CAPTURE_MARK, SDLK_m, SDL_SCANCODE_M, kRCtrl, 1},
        {kDeleted, HOST_KEY_CAPTURE_MARK, SDLK_m, SDL_SCANCODE_M, kLCtrl | kShift, 0},
        {kDeleted, HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, 1},
        // GUI and lock keys do not count; the scancode alone is enough.
        {kDeleted, HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, KMOD_NUM | KMOD_CAPS | KMOD_LGUI, 1},
        {kDeleted, HOST_KEY_SAVE_STATE_MENU, 'x', SDL_SCANCODE_F7, 0, 1},
        {kDeleted, HOST_KEY_SAVE_STATE_MENU, SDLK_F7, 0, 0, 1},
        // Named with no chord: unbound.
        {"[KeyMap]\nFullscreen = None\n", HOST_KEY_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN,
         kLAlt, 0},
        {"[KeyMap]\nFullscreen = None\n", HOST_KEY_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, kLCtrl, 0},
        {"[KeyMap]\nFullscreen =\n", HOST_KEY_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, kLCtrl, 0},
        {"[KeyMap]\nRewind = Ctrl+\n", HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0, 0},
        {"[KeyMap]\nRewind = (UNBOUND)\n", HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0, 0},
        {"[KeyMap]\nRewind = Ctrl+,\n", HOST_KEY_REWIND, ',', SDL_SCANCODE_COMMA, kLCtrl, 0},
        {"[KeyMap]\nRewind = F8 # rewind\n", HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0, 0},
        // Names, prefixes and the section in any case; several chords.
        {"[keymap]\nfullscreen = ctrl+alt+f\n", HOST_KEY_FULLSCREEN, SDLK_f, SDL_SCANCODE_F,
         kLCtrl | KMOD_RALT, 1},
        {"[keymap]\nfullscreen = ctrl+alt+f\n", HOST_KEY_FULLSCREEN, SDLK_RETURN,
         SDL_SCANCODE_RETURN, kLAlt, 0},
        {"  [KEYMAP]\r\n\tRewind\t= F8, F10 \r\n", HOST_KEY_REWIND, SDLK_F10, SDL_SCANCODE_F10, 0,
         1},
        {"[KeyMap]\nRewind = F8, F10\n", HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0, 1},
        {"[KeyMap]\nRewind = alt+shift+ALT+ Keypad +\n", HOST_KEY_REWIND, SDLK_KP_PLUS,
         SDL_SCANCODE_KP_PLUS, KMOD_RALT | KMOD_RSHIFT, 1},
        {"[KeyMap]\nRewind = F1\nRewind = F2\n", HOST_KEY_REWIND, SDLK_F1, SDL_SCANCODE_F1, 0, 0},
        {"[KeyMap]\nRewind = F1, F2, F3, F4, F5\n", HOST_KEY_REWIND, SDLK_F4, SDL_SCANCODE_F4, 0,
         1},
        {"[KeyMap]\nRewind = F1, F2, F3, F4, F5\n", HOST_KEY_REWIND, SDLK_F5, SDL_SCANCODE_F5, 0,
         0},
        // Other sections, comments and the launcher's keys are not read.
        {"[KeyMap]\nReset = F1\n[Video]\nRewind = F1\n", HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8,
         0, 1},
        {"[KeyMap]\n# Rewind = F1\n; Rewind = F1\n", HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0,
         1},
        {"[KeyMap]\nRewind F1\n", HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0, 1},
        {"Rewind = F1\n", HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0, 1},
        {nullptr, 10, SDLK_F8, SDL_SCANCODE_F8, 0, 0},
        {nullptr, -1, SDLK_F8, SDL_SCANCODE_F8, 0, 0},
    };
    for (const Case& c : cases) {
        load(c.text);
        // Many cases differ in one field only, so the message gives the text, action and key.
        EXPECT_EQ(host_keymap_match_event(c.action, c.key, c.scancode, c.mods), c.fires)
            << (c.text ? c.text : "(no file)") << " action " << c.action << " key " << c.key;
    }
    load("[KeyMap]\nRewind = F1, F2\n");
    // F2 is the second chord of the list, so the shorter call looks past the first one too.
    EXPECT_EQ(host_keymap_match(HOST_KEY_REWIND, SDLK_F2, 0), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_REWIND, 'x', 0), 0);
}

TEST_F(HostKeymap, AnUnknownKeyNameIsReportedAndDropped) {
    // A "#" after a value starts no comment, so "F8 # rewind" is looked up whole as a key name.
    // For Ctrl+Bogus the prefix is taken off first and only Bogus is reported. Tab, later in the
    // same list, still binds.
    EXPECT_EQ(load("[KeyMap]\nRewind = F8 # rewind\nTurbo = Ctrl+Bogus, Tab\n"),
              "host_keymap: unknown key 'F8 # rewind'\nhost_keymap: unknown key 'Bogus'\n");
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_TURBO, SDLK_TAB, SDL_SCANCODE_TAB, 0), 1);
    EXPECT_EQ(load(nullptr), "");
    // None is a word of the format, not an unknown key, so it is not reported.
    EXPECT_EQ(load("[KeyMap]\nRewind = None\n"), "");
}

// The tail of a long comment once arrived as a line of its own and rebound
// a hotkey.
TEST_F(HostKeymap, TheTailOfALongCommentLineIsNoBinding) {
    // The helper's line has 202 characters of comment, 387 blanks and the 11 of the tail, 600 in
    // all.
    load(("[KeyMap]\n" + long_comment("Rewind = F1") + "\n").c_str());
    // Both checks are needed: had the tail been parsed, F1 would fire and F8, the default it
    // replaces, would not.
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F1, SDL_SCANCODE_F1, 0), 0);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0), 1);
}

TEST_F(HostKeymap, AChordIsHeldWithExactlyItsModifiers) {
    load("[KeyMap]\nTurbo = Tab, Shift+Space, Keypad +\nRewind = +\n");
    // Indexed by scancode, like the array of SDL_GetKeyboardState.
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys, 0), 0);
    keys[SDL_SCANCODE_TAB] = 1;
    // Num Lock is ignored, while the Ctrl of the next check is a modifier the chord lacks and
    // blocks it.
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys, KMOD_NUM), 1);
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys, kLCtrl), 0);
    keys[SDL_SCANCODE_TAB] = 0;
    keys[SDL_SCANCODE_SPACE] = 1;
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys, 0), 0);
    // The right Shift serves for the chord's plain "Shift".
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys, KMOD_RSHIFT), 1);
    keys[SDL_SCANCODE_KP_PLUS] = 1;
    // Space is still down, but its chord needs Shift; with no modifiers it is Keypad + that
    // answers.
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, keys, 0), 1);
    // "+" has a key code but no scancode: it fires as an event, never held.
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, '+', SDL_SCANCODE_EQUALS, 0), 1);
    // With every scancode down, a 0 for Rewind can only mean that its chord has none to look up.
    for (uint8_t& k : keys) k = 1;
    EXPECT_EQ(host_keymap_down(HOST_KEY_REWIND, keys, 0), 0);
    EXPECT_EQ(host_keymap_down(HOST_KEY_TURBO, nullptr, 0), 0);
    // An action out of range is never held, even with all keys down.
    EXPECT_EQ(host_keymap_down(10, keys, 0), 0);
}

TEST_F(HostKeymap, LabelsAreShortAndAlwaysTerminated) {
    // "CaptureMark = =" splits at the first "=", so the second one is the key.
    load(
        "[KeyMap]\nRewind = /\nSaveStateMenu = Shift+Alt+Ctrl+F1\nScanlines = None\n"
        "TurboToggle = Keypad Enter\nCaptureMark = =\nTurbo = ]\n");
    // Only the first chord is shown: Ctrl+F also belongs to the default Fullscreen.
    EXPECT_EQ(label(HOST_KEY_FULLSCREEN), "Alt+RETURN");
    // The size counts the terminator: 4 leaves room for "Alt", 7 for "Alt+RE".
    EXPECT_EQ(label(HOST_KEY_FULLSCREEN, 4), "Alt");
    EXPECT_EQ(label(HOST_KEY_FULLSCREEN, 7), "Alt+RE");
    EXPECT_EQ(label(HOST_KEY_VOLUME_UP), "KEYPAD +");
    EXPECT_EQ(label(HOST_KEY_REWIND), "SLASH");
    // Modifiers come out in a fixed order, Ctrl, Alt, Shift, whatever order the file gives them.
    EXPECT_EQ(label(HOST_KEY_SAVE_STATE_MENU), "Ctrl+Alt+Shift+F1");
    EXPECT_EQ(label(HOST_KEY_SCANLINES), "");
    EXPECT_EQ(label(HOST_KEY_TURBO_TOGGLE), "KEYPAD ENTER");
    EXPECT_EQ(label(HOST_KEY_CAPTURE_MARK), "EQUAL");
    EXPECT_EQ(label(HOST_KEY_TURBO), "RBRK");
    EXPECT_EQ(label(10), "");
    // Without a buffer the call returns an empty string, not null, so callers can print the result
    // directly.
    EXPECT_STREQ(host_keymap_label(HOST_KEY_FULLSCREEN, nullptr, 32), "");
    char one[1] = {'x'};
    EXPECT_EQ(host_keymap_label(HOST_KEY_FULLSCREEN, one, 1), one);
    EXPECT_EQ(one[0], 0);
    // Size 0 allows not even a terminator. The buffer stays as it was, and the result is a
    // separate empty string, hence the comparison by content and not by pointer.
    char untouched[2] = {'x', 'y'};
    EXPECT_STREQ(host_keymap_label(HOST_KEY_FULLSCREEN, untouched, 0), "");
    EXPECT_EQ(untouched[0], 'x');
    // A named-but-unbound Rewind has no label; only a never-loaded one
    // shows its built-in key.
    load("[KeyMap]\nRewind = None\n");
    EXPECT_EQ(label(HOST_KEY_REWIND), "");
}

// Before any load the two overlays still show their built-in keys; no key
// fires.
bool unloaded_labels_are_built_in() {
    // Gives an answer only in a process where host_keymap_load has not run. Fullscreen's label is
    // empty although the action has a default, because only Rewind and the save state menu have a
    // label before a load.
    char rewind[32], menu[32], fullscreen[32];
    host_keymap_label(HOST_KEY_REWIND, rewind, sizeof rewind);
    host_keymap_label(HOST_KEY_SAVE_STATE_MENU, menu, sizeof menu);
    host_keymap_label(HOST_KEY_FULLSCREEN, fullscreen, sizeof fullscreen);
    return std::string(rewind) == "F8" && std::string(menu) == "F7" && !fullscreen[0] &&
           !host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0);
}

// A process of its own, so that no other test has loaded the keymap.
TEST(HostKeymapUnloaded, LabelsOfRewindAndTheSaveStateMenu) {
    // This style runs the test binary again for this test alone. The "fast" style forks the
    // current process, which would carry over a keymap loaded by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The result travels as the exit code, since a failed expectation inside the child would not
    // reach the parent.
    EXPECT_EXIT(std::exit(unloaded_labels_are_built_in() ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
}

}  // namespace
