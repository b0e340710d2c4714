// The binding controller: the rows it fills, the edits it makes through the
// stores, and the game's own readers (keybinds.ini, [KeyMap], input.ini)
// reading back exactly what the launcher wrote.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "binding_test_text.h"
#include "disc/disc_test_util.h"
#include "file_fault_test.h"
#include "host/frontend/frontend_events.h"
#include "host/input/pad_input.h"
#include "host/startup/runtime_paths.h"
#include "host/bindings/host_keymap.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "host/bindings/psx_keybinds.h"

namespace {

using disc_test::write_text;

// The pad identity that give_pad() stores for a player; the same text is the key looked up later
// in the game's controller_maps_by_guid.
constexpr const char* kGuid = "030000005e0400008e02000010010000";
// Inputs in the launcher's order, and the game's numbers of the same inputs.
constexpr int kTriangle = 4, kCross = 6, kLsLeft = 18;
// The two numberings overlap: 4 is triangle to the launcher and cross to the game. Passing one
// side's number to the other would check a different button without an error.
constexpr int kGameCross = 4, kGameTriangle = 7;
// Indexes into hotkey_label, in the launcher's row order. The last is 17, so the tests use 18 as
// the first row that does not exist.
constexpr int kRowFullscreen = 0, kRowReset = 1, kRowPause = 2, kRowTurbo = 4, kRowWindowBigger = 5,
              kRowVolumeUp = 7, kRowDisplayPerf = 9, kRowRewind = 14, kRowSaveStateMenu = 15,
              kRowTurboToggle = 17;

class LauncherBinds : public FileFaultTest {
protected:
    void SetUp() override {
        model = std::make_unique<LauncherModel>();
        // The profile decides which stores the launcher opens, so it has to be set before load().
        model->profile = &kSystemProfilePsx;
    }
    void load() { launcher_binds_load(model.get(), config.c_str(), keybinds.c_str()); }
    std::string hotkey(int row) const { return model->hotkey_label[row]; }
    // Players count from 1 and the array from 0. The 40 limits the copy; the 32 digits of kGuid
    // and the terminating null fit.
    void give_pad(int player, const char* guid) {
        std::snprintf(model->settings.pad_guid[player - 1], 40, "%s", guid);
    }
    std::string config = dir.file("config.ini");
    std::string keybinds = dir.file("keybinds.ini");
    // load() is not given this path: the launcher keeps input.ini in the same directory as the two
    // files it is given.
    std::string input = dir.file("input.ini");
    std::unique_ptr<LauncherModel> model;
};

// Each [KeyMap] row shows its text as written, or "(unbound)" when the game
// would take no chord from it ("F8 # rewind" is not a key name to the game,
// and the comma separates chords).
TEST_F(LauncherBinds, HotkeyRowsShowWhatTheGameWillTake) {
    // Section and key names match in any letter case, and the later of two lines for a key wins,
    // so TurboToggle shows Shift+F2 and not F9. Lines under [Video] and [Other] and the commented
    // Reset must not count, which leaves Reset at its default.
    write_text(config,
               "[Video]\nTurbo = F1\n"
               "[keymap]\n"
               "fullscreen = Ctrl+Alt+F\n"
               "Turbo = None\n"
               "Rewind = F8 # rewind\n"
               "SaveStateMenu = Ctrl+,\n"
               "Pause = F10, F11\r\n"
               "VolumeUp =\n"
               "DisplayPerf = Bogus\n"
               "# Reset = F1\n"
               "TurboToggle = F9\n"
               "  turbotoggle\t=\tShift+F2  \n"
               "[Other]\nReset = F1\n");
    load();
    EXPECT_EQ(hotkey(kRowFullscreen), "Ctrl+Alt+F");
    EXPECT_EQ(hotkey(kRowTurbo), "(unbound)");
    EXPECT_EQ(hotkey(kRowRewind), "(unbound)");
    EXPECT_EQ(hotkey(kRowSaveStateMenu), "(unbound)");
    EXPECT_EQ(hotkey(kRowPause), "F10, F11");
    EXPECT_EQ(hotkey(kRowVolumeUp), "(unbound)");
    EXPECT_EQ(hotkey(kRowDisplayPerf), "(unbound)");
    EXPECT_EQ(hotkey(kRowTurboToggle), "Shift+F2");
    EXPECT_EQ(hotkey(kRowReset), "Ctrl+R");  // defaults for keys the file does not name
    EXPECT_EQ(hotkey(kRowWindowBigger), "");
    EXPECT_EQ(hotkey(16), "Ctrl+L");

    // Without the file, Rewind goes from unbound back to its default F8, so a second load starts
    // afresh. Loading must not create config.ini either.
    std::filesystem::remove(config);
    load();
    EXPECT_EQ(hotkey(kRowRewind), "F8");
    EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(LauncherBinds, HotkeysAreWrittenOneAtATimeAndReadByTheGame) {
    const std::string others = "[Video]\nscale = 2\n\n[KeyMap]\nPause = P\n";
    write_text(config, others);
    load();
    // The chord text has no left or right: left Ctrl with right Shift is written as
    // "Ctrl+Shift+F".
    launcher_binds_set_hotkey(model.get(), kRowFullscreen, SDLK_f, KMOD_LCTRL | KMOD_RSHIFT);
    // Key 0 clears the row. The modifier passed with it is dropped and "None" is written.
    launcher_binds_set_hotkey(model.get(), kRowTurbo, 0, KMOD_LCTRL);
    // Both Alt keys together give one "Alt", and the GUI key and Num Lock are left out, as the
    // chord text has no place for them.
    launcher_binds_set_hotkey(model.get(), kRowRewind, SDLK_F10,
                              KMOD_LALT | KMOD_RALT | KMOD_LGUI | KMOD_NUM);
    // A key code built from a scancode that has no name cannot be written as a chord, so the row
    // ends up unbound.
    launcher_binds_set_hotkey(model.get(), kRowVolumeUp, int32_t(SDLK_SCANCODE_MASK | 500), 0);
    // Each edit appends its line to the existing [KeyMap] section, so the lines stand in the order
    // of the calls above.
    EXPECT_EQ(read_text(config),
              "[Video]\nscale = 2\n\n[KeyMap]\nPause = P\n"
              "Fullscreen = Ctrl+Shift+F\nTurbo = None\nRewind = Alt+F10\n"
              "VolumeUp = None\n");
    EXPECT_EQ(hotkey(kRowFullscreen), "Ctrl+Shift+F");
    EXPECT_EQ(hotkey(kRowTurbo), "(unbound)");
    EXPECT_EQ(hotkey(kRowRewind), "Alt+F10");
    EXPECT_EQ(hotkey(kRowVolumeUp), "(unbound)");

    // The comma key cannot be a chord: nothing is written, the row stays.
    const std::string before = read_text(config);
    launcher_binds_set_hotkey(model.get(), kRowRewind, SDLK_COMMA, KMOD_LCTRL);
    launcher_binds_set_hotkey(model.get(), kRowRewind, SDLK_KP_COMMA, 0);
    launcher_binds_set_hotkey(model.get(), 18, SDLK_a, 0);
    EXPECT_EQ(read_text(config), before);
    EXPECT_EQ(hotkey(kRowRewind), "Alt+F10");

    // From here the game's own reader takes over the same file, to prove that it understands the
    // text the launcher wrote.
    host_keymap_load(config.c_str());
    // The opposite Ctrl and Shift keys from those captured still match, since the file does not
    // record a side.
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_f, SDL_SCANCODE_F,
                                      KMOD_RCTRL | KMOD_LSHIFT),
              1);
    // Alt+Return is the default for Fullscreen; the line in the file replaces it and does not add
    // a second chord.
    EXPECT_EQ(
        host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT),
        0);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_TURBO, SDLK_TAB, SDL_SCANCODE_TAB, 0), 0);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F10, SDL_SCANCODE_F10, KMOD_LALT), 1);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0),
              0);
    load();  // the launcher reads its own lines back the same
    EXPECT_EQ(hotkey(kRowFullscreen), "Ctrl+Shift+F");
    EXPECT_EQ(hotkey(kRowRewind), "Alt+F10");
}

TEST_F(LauncherBinds, KeyboardRowsAndEditsReachTheGame) {
    // With neither file present, loading fills the rows from the defaults and creates both
    // keybinds.ini and input.ini.
    load();
    EXPECT_EQ(std::string(model->key_label[0][kCross]), "X");
    EXPECT_EQ(std::string(model->alt_label[0][kCross]), "(unbound)");
    EXPECT_EQ(std::string(model->pad_label[0][kCross]), "a");  // no pad: [mapping]
    EXPECT_TRUE(std::filesystem::exists(keybinds));
    EXPECT_TRUE(std::filesystem::exists(input));

    launcher_binds_set_button_slot(model.get(), 1, kCross, 0, SDL_SCANCODE_Q);
    // Slot 1 is the alternate binding. 513 lies above SDL's 512 scancodes and stands for a mouse
    // button, shown as "Mouse1".
    launcher_binds_set_button_slot(model.get(), 1, kCross, 1, 513);
    launcher_binds_set_button(model.get(), 2, kTriangle, SDL_SCANCODE_KP_PLUS);
    EXPECT_EQ(std::string(model->key_label[0][kCross]), "Q");
    EXPECT_EQ(std::string(model->alt_label[0][kCross]), "Mouse1");
    EXPECT_EQ(std::string(model->key_label[1][kTriangle]), "Keypad +");

    // Players 6-8 have no keyboard bindings: they read unbound, edits drop.
    const std::string file = read_text(keybinds);
    // Three edits that must be dropped: a player without keyboard bindings, a player past the
    // eighth and a button number out of range.
    launcher_binds_set_button_slot(model.get(), 7, kCross, 0, SDL_SCANCODE_Q);
    launcher_binds_set_button_slot(model.get(), 9, kCross, 0, SDL_SCANCODE_Q);
    launcher_binds_set_button_slot(model.get(), 1, 24, 0, SDL_SCANCODE_Q);
    EXPECT_EQ(read_text(keybinds), file);
    EXPECT_EQ(std::string(model->key_label[6][kCross]), "(unbound)");

    // The file is replaced behind the launcher's back. The save must write the bindings in memory
    // over it and not merge the stray "cross = E", so the earlier text returns byte for byte.
    write_text(keybinds, "[player1]\ncross = E\n");
    launcher_binds_save_psx_keyboard(model.get(), 1);  // the store's bindings, whole
    EXPECT_EQ(read_text(keybinds), file);

    // The game's store keeps its own bindings in memory. Resetting them first means that Q, Mouse1
    // and Keypad + below can come only from the file.
    for (int p = 1; p <= 5; p++) psx_keybinds_reset_player(p);
    testing::internal::CaptureStdout();
    // The game derives the directory from the path of its executable, so a name inside the test
    // directory leads it to the same keybinds.ini.
    psx_keybinds_init(dir.file("game.exe").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_keybinds_get_button(1, kGameCross), SDL_SCANCODE_Q);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kGameCross), 513);
    EXPECT_EQ(psx_keybinds_get_button(2, kGameTriangle), SDL_SCANCODE_KP_PLUS);
    // Player 3 was never edited and still has its default, so the edits to players 1 and 2 did not
    // spill over.
    EXPECT_EQ(psx_keybinds_get_button(3, kGameTriangle), SDL_SCANCODE_A);
}

TEST_F(LauncherBinds, PadEditsFollowThePlayersPadAndReachTheGame) {
    // Player 7 has no keyboard bindings, which shows that pad bindings work without them.
    give_pad(7, kGuid);
    load();
    // The arguments after the input are kind, index and direction: kind 1 is a button, kind 2 an
    // axis and kind 0 clears the binding. So 1, 1, 0 shows as "b" and 2, 0, -1 as "leftx-".
    launcher_binds_set_pad_button(model.get(), 7, kCross, 1, 1, 0);
    launcher_binds_set_pad_button(model.get(), 7, kLsLeft, 2, 0, -1);
    launcher_binds_set_pad_button(model.get(), 7, kTriangle, 0, 0, 0);
    EXPECT_EQ(std::string(model->pad_label[6][kCross]), "b");
    EXPECT_EQ(std::string(model->pad_label[6][kLsLeft]), "leftx-");
    EXPECT_EQ(std::string(model->pad_label[6][kTriangle]), "(unbound)");
    EXPECT_EQ(std::string(model->key_label[6][kCross]), "(unbound)");

    // Refreshing every row reads no file: the stores answer from memory.
    g_fail_open_path = input;
    launcher_binds_refresh(model.get());
    g_fail_open_path.clear();
    EXPECT_EQ(std::string(model->pad_label[6][kCross]), "b");

    // Player 1 has no pad: nothing to bind.
    const std::string file = read_text(input);
    launcher_binds_set_pad_button(model.get(), 1, kCross, 1, 2, 0);
    EXPECT_EQ(read_text(input), file);

    // The game looks for input.ini beside its own module, so the module path is pointed into the
    // test directory while it loads.
    runtime_paths_set_module_path_for_test(dir.path / "brantovex");
    testing::internal::CaptureStdout();
    load_input_config(nullptr);
    testing::internal::GetCapturedStdout();
    using Sources = std::vector<std::pair<uint32_t, uint32_t>>;
    // Each entry's sources by input name.
    auto by_name = [](const ControllerMap& map) {
        // Entries without sources add no name here. Asking for such a name later creates an empty
        // list, which is what the check on triangle compares with.
        std::map<std::string, Sources> out;
        for (const PsxButtonMap& e : map)
            for (const MappedSource& s : e.sources) out[e.name].push_back({s.kind, s.code});
        return out;
    };
    const auto& maps = pad_input_state().controller_maps_by_guid;
    const auto it = maps.find(std::string(kGuid));
    // An ASSERT and not an EXPECT: the test must stop here, because the next line follows the
    // iterator.
    ASSERT_NE(it, maps.end());
    auto pad = by_name(it->second);
    EXPECT_EQ(pad["cross"], (Sources{{1, 1}}));
    // The game folds the direction into the kind: the launcher's axis 0 with direction -1 is kind
    // 3, code 0 here.
    EXPECT_EQ(pad["ls_left"], (Sources{{3, 0}}));
    EXPECT_EQ(pad["triangle"], Sources{});
    // Cross took button 1 while circle already had it, and circle keeps it. Pad buttons may be
    // shared, with no slot giving way.
    EXPECT_EQ(pad["circle"], (Sources{{1, 1}}));
    // The edits belong to this pad's own map. The general map, used for a player without a pad,
    // still has cross on button 0.
    EXPECT_EQ(by_name(pad_input_state().controller_map)["cross"], (Sources{{1, 0}}));
    // The override outlives the test, so it is removed for the tests that follow.
    runtime_paths_set_module_path_for_test({});
}

TEST_F(LauncherBinds, ResetTouchesThePadWhenThePlayerHasOne) {
    give_pad(1, kGuid);
    load();
    launcher_binds_set_button_slot(model.get(), 1, kCross, 0, SDL_SCANCODE_Q);
    launcher_binds_set_pad_button(model.get(), 1, kCross, 1, 3, 0);
    // With a pad assigned, the reset restores the pad's bindings and leaves the keyboard edit
    // alone: cross goes back to "a" but stays on Q.
    launcher_binds_reset_player(model.get(), 1);
    EXPECT_EQ(std::string(model->pad_label[0][kCross]), "a");
    EXPECT_EQ(std::string(model->key_label[0][kCross]), "Q");

    // An empty GUID means no pad. It takes effect without another load, so the same call now
    // resets the keyboard and Q becomes X.
    model->settings.pad_guid[0][0] = 0;
    launcher_binds_reset_player(model.get(), 1);
    EXPECT_EQ(std::string(model->key_label[0][kCross]), "X");
}

// Another console's profile binds no PlayStation store and writes nothing.
// Another console's profile binds its own stores: the Super Nintendo one
// the generic two-player keybinds.ini, never input.ini or the PlayStation
// keyboard layout.
TEST_F(LauncherBinds, OtherConsolesTouchNoPlayStationFile) {
    // Replaces the PlayStation profile from SetUp, and must happen before load() chooses the
    // stores.
    model->profile = &kSystemProfileSnes;
    load();
    // Both calls reach PlayStation stores under that profile; here they must do nothing, so
    // input.ini never appears.
    launcher_binds_save_psx_keyboard(model.get(), 1);
    launcher_binds_set_pad_button(model.get(), 1, kCross, 1, 0, 0);
    EXPECT_FALSE(std::filesystem::exists(input));
    const std::string text = read_text(keybinds);
    EXPECT_NE(text.find("[player1]\na       = X\n"), std::string::npos);
    // "cross" is a button name of the PlayStation layout, so finding it would mean the wrong store
    // wrote keybinds.ini.
    EXPECT_EQ(text.find("cross"), std::string::npos);
    EXPECT_EQ(std::string(model->key_label[0][kCross]), "S");  // the row of X
    EXPECT_EQ(hotkey(kRowFullscreen), "Alt+Return");
}

}  // namespace
