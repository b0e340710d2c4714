// The other consoles' keyboard stores: the generic two-player keybinds.ini,
// the Game Boy lines of runtime_prefs.ini and the Genesis player sections
// of settings.ini. Each keeps the lines it does not own and writes through
// a temporary file.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "binding_test_text.h"
#include "file_fault_test.h"
#include "launcher/launcher_gb_binds.h"
#include "launcher/launcher_genesis_binds.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_nes_binds.h"

namespace {

using disc_test::write_text;

class GenericKeybinds : public FileFaultTest {
protected:
    // The store's calls take a player number and no file, so its bindings live in memory across
    // tests. Without this reset, a key that a test's file does not name would keep whatever the
    // test before it had set.
    void SetUp() override {
        tarvoui_keybinds_reset_player(1);
        tarvoui_keybinds_reset_player(2);
    }
    // The store binds keybinds.ini beside whatever file it is given.
    void init() { tarvoui_keybinds_init(dir.file("game.cfg").c_str()); }
    // The expected location only: init() passes game.cfg, and the store picks the name
    // keybinds.ini itself.
    std::string file = dir.file("keybinds.ini");
};

TEST_F(GenericKeybinds, NewFileHoldsTheHeaderAndBothPlayers) {
    // The printed line tells the two paths of init apart: "Wrote" when it had to create the file,
    // "Loaded" when it found one.
    testing::internal::CaptureStdout();
    init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + file + "\n");
    const std::string text = read_text(file);
    // rfind with position 0 can match only at the start, so this is a starts-with test that does
    // not search the whole text.
    EXPECT_EQ(text.rfind("# Controller Keybinds\n# Edit values", 0), 0u);
    EXPECT_NE(text.find("# put BOTH players on the keyboard -- rebind one if you do.\n\n"
                        "[player1]\na       = X\nb       = Z\n"),
              std::string::npos);
    EXPECT_NE(text.find("select  = Right Shift\nup      = Up\n"), std::string::npos);
    // 55 is the length of the expected tail: two lines of 12 characters, two of 15 and the blank
    // line's newline. It pins the end of the file, so nothing may follow the last player's
    // buttons.
    EXPECT_EQ(text.substr(text.size() - 55),
              "l2      = Q\nr2      = E\nl3      = None\nr3      = None\n\n");
    EXPECT_NE(text.find("[player2]\na       = X\n"), std::string::npos);

    testing::internal::CaptureStdout();
    init();  // read back: the same keys
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + file + "\n");
    // Button 7 is select, written above as "Right Shift", so this checks that a name with a space
    // survives the round trip.
    EXPECT_EQ(tarvoui_keybinds_get_button(1, 7), SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(tarvoui_keybinds_get()[1][14], 0);
}

TEST_F(GenericKeybinds, ReadsOnlyExactPlayerSections) {
    // A line that names a button but holds no usable key unbinds it: "A = X, Z" and "Y = " both
    // read as 0. A line that is skipped leaves the default instead: "; x = Q" is a comment, so x
    // stays S, and the b under [Player1] stays Z. The [player3] header ends player 2's section, so
    // its b cannot overwrite Backspace.
    write_text(file,
               "[Player1]\nb = Q\n"         // wrong case: no player
               "[player1]\n  A = X, Z  \n"  // not one key name: unbound
               "start = enter\nselect = lshift\nY = \n; x = Q\nup = W\nnope = Q\n"
               "[player2]\r\nb = Backspace\r\n"
               "[player3]\nb = Q\n");
    testing::internal::CaptureStdout();
    init();
    testing::internal::GetCapturedStdout();
    struct Case {
        int player, button, code;
    } const cases[] = {
        {1, 1, SDL_SCANCODE_Z},
        {1, 0, 0},
        {1, 6, SDL_SCANCODE_RETURN},
        {1, 7, SDL_SCANCODE_LSHIFT},
        {1, 3, 0},
        {1, 2, SDL_SCANCODE_S},
        {1, 8, SDL_SCANCODE_W},
        {2, 1, SDL_SCANCODE_BACKSPACE},
        {2, 0, SDL_SCANCODE_X},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tarvoui_keybinds_get_button(c.player, c.button), c.code)
            << "player " << c.player << " button " << tarvoui_keybinds_button_name(c.button);
    // Saving writes the bindings in memory in the fixed layout, so the unbound a comes out as
    // "None" and the unusable text "X, Z" is gone.
    testing::internal::CaptureStdout();
    tarvoui_keybinds_save();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(read_text(file).find("[player1]\na       = None\nb       = Z\n"), std::string::npos);
}

TEST_F(GenericKeybinds, PlayerWordFromTheKeyboardState) {
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    keys[SDL_SCANCODE_RETURN] = keys[SDL_SCANCODE_UP] = 1;
    // Each held button adds its own bit to the word, so the two keys give the two bits of 0x180.
    EXPECT_EQ(tarvoui_keybinds_read_player(keys, 1), 0x180u);
    // Without a keyboard state the word is empty, as if nothing were held.
    EXPECT_EQ(tarvoui_keybinds_read_player(nullptr, 1), 0u);
    keys[SDL_SCANCODE_RETURN] = keys[SDL_SCANCODE_UP] = 0;
    keys[SDL_SCANCODE_V] = keys[SDL_SCANCODE_A] = keys[SDL_SCANCODE_Z] = keys[SDL_SCANCODE_Q] = 1;
    EXPECT_EQ(tarvoui_keybinds_read_player(keys, 2), 0x1u | 0x400u | 0x800u);  // r, y, b; l2 unused
    // keys has SDL_NUM_SCANCODES entries, 512 in SDL2, so using 600 as an index would read past
    // its end.
    tarvoui_keybinds_set_button(2, 0, 600);  // outside 1-511: never held
    // Code 0 means unbound. Entry 0 is set as held here to show that an unbound button ignores it:
    // r is set to 0 next, and its bit 0x1 drops out while y and b stay.
    keys[0] = 1;
    tarvoui_keybinds_set_button(2, 5, 0);
    EXPECT_EQ(tarvoui_keybinds_read_player(keys, 2), 0x400u | 0x800u);
}

TEST_F(GenericKeybinds, FailedSaveLeavesTheFile) {
    write_text(file, "[player1]\na = Q\n");
    testing::internal::CaptureStdout();
    init();
    // The binding in memory now differs from the file, so a save that went through would show up
    // in the text.
    tarvoui_keybinds_set_button(1, 0, SDL_SCANCODE_W);
    g_fail_rename = true;
    tarvoui_keybinds_save();
    // The capture spans both the load and the save, so the single "Loaded" line also shows that a
    // failed save does not report "Wrote".
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + file + "\n");
    EXPECT_EQ(read_text(file), "[player1]\na = Q\n");
}

class GbBinds : public FileFaultTest {
protected:
    // The file has to exist before the store is initialized, because the duplicate rules are
    // applied while loading.
    void init(const std::string& text) {
        write_text(path, text);
        tui_gb_binds_init(path.c_str());
    }
    // Slot 0 is an action's main key and slot 1 its alternate; an empty slot reads as 0.
    int32_t slot(int action, int s) { return tui_gb_binds_get_slot(path.c_str(), action, s); }
    std::string path = dir.file("runtime_prefs.ini");
};

// The order is the store's own action numbering, since these values are passed to it directly. 8
// is therefore the first number outside the range.
enum { kUp, kDown, kLeft, kRight, kA, kB, kStart, kSelect };

// Which slot keeps a key two slots hold after loading.
TEST_F(GbBinds, DuplicateKeysKeepTheUsersChoice) {
    // The slot that gives way is emptied and does not fall back to another key. Key 82 is up's
    // default, so "keyboard.a.0=key:82" leaves up.0 at 0. When the file names both holders, a main
    // slot wins over an alternate: select.0 keeps 5 although left.1 comes first. Between two
    // alternates the earlier one, up.1, keeps it.
    struct Case {
        const char* file;
        int keeper_action, keeper_slot, loser_action, loser_slot;
        int32_t code;
    } const cases[] = {
        {"keyboard.a.0=key:82\n", kA, 0, kUp, 0, 82},  // moved key leaves its default
        {"keyboard.left.1=key:5\nkeyboard.select.0=key:5\n", kSelect, 0, kLeft, 1, 5},
        {"keyboard.up.1=key:5\nkeyboard.down.1=key:5\n", kUp, 1, kDown, 1, 5},
        {"keyboard.b.1=key:26\n", kB, 1, kUp, 1, 26},  // W moved to b's alternate
    };
    for (const Case& c : cases) {
        init(c.file);
        EXPECT_EQ(slot(c.keeper_action, c.keeper_slot), c.code) << c.file;
        EXPECT_EQ(slot(c.loser_action, c.loser_slot), 0) << c.file;
    }
    // Spaces around the name and the value are accepted, and "none" empties a slot. A value that
    // cannot be read, such as "key:x" or nothing at all, counts as no line, so b.0 and a.1 keep
    // their defaults.
    init(
        "keyboard.start.1 = key:7 \n  keyboard.start.0=none\nKeyboard.a.0=key:9\n"
        "keyboard.b.0=key:x\n# keyboard.down.0=key:3\nkeyboard.a.1=\n");
    EXPECT_EQ(slot(kStart, 1), 7);  // taken from right's alternate... which was its default
    EXPECT_EQ(slot(kRight, 1), 0);
    EXPECT_EQ(slot(kStart, 0), 0);
    EXPECT_EQ(slot(kA, 0), SDL_SCANCODE_Z);  // keys are case-sensitive
    EXPECT_EQ(slot(kB, 0), SDL_SCANCODE_X);
    EXPECT_EQ(slot(kDown, 0), SDL_SCANCODE_DOWN);
    EXPECT_EQ(slot(kA, 1), SDL_SCANCODE_J);
}

TEST_F(GbBinds, ChangesRewriteTheirLinesInPlace) {
    // Key 26 is W. The file names just one of the sixteen slots, among lines the store does not
    // own, so the write has to mix changes in place with new lines.
    init("volume=80\r\n  keyboard.up.1 = key:26\nscale=3\n");
    // Giving W to start takes it from up.1, so one edit changes two slots and both must reach the
    // file.
    tui_gb_binds_set_slot(path.c_str(), kStart, 1, SDL_SCANCODE_W);
    EXPECT_EQ(slot(kUp, 1), 0);
    // up.1 keeps its place between volume and scale, though its spacing is normalized and the CR
    // goes. The other fifteen slots are appended in action order, and up.1 is left out there
    // because it already has a line.
    EXPECT_EQ(read_text(path),
              "volume=80\nkeyboard.up.1=none\nscale=3\n"
              "keyboard.up.0=key:82\n"
              "keyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
              "keyboard.left.0=key:80\nkeyboard.left.1=key:4\n"
              "keyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
              "keyboard.a.0=key:29\nkeyboard.a.1=key:13\n"
              "keyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
              "keyboard.start.0=key:40\nkeyboard.start.1=key:26\n"
              "keyboard.select.0=key:42\nkeyboard.select.1=key:229\n");
    const std::string before = read_text(path);
    tui_gb_binds_set_slot(path.c_str(), kA, 0, 513);  // mouse buttons are refused
    // Action 8 is one past kSelect and must be dropped without a write, like the refused key code.
    tui_gb_binds_set_slot(path.c_str(), 8, 0, 5);
    EXPECT_EQ(read_text(path), before);
    EXPECT_EQ(slot(kA, 0), SDL_SCANCODE_Z);

    tui_gb_binds_reset(path.c_str());
    EXPECT_EQ(slot(kStart, 1), 0);
    // The reset brings W back to up.1, again on the line the file already had.
    EXPECT_NE(read_text(path).find("keyboard.up.1=key:26\nscale=3\n"), std::string::npos);
    g_fail_rename = true;
    // Taken after the reset, so the comparison below covers just the edit that follows. Key 9
    // would have changed the a.0 line.
    const std::string reset = read_text(path);
    tui_gb_binds_set_slot(path.c_str(), kA, 0, 9);
    EXPECT_EQ(read_text(path), reset);
}

class GenesisBinds : public FileFaultTest {
protected:
    std::string path = dir.file("settings.ini");
};

TEST_F(GenesisBinds, MissingFileGetsThePlayersSection) {
    tui_genesis_binds_init(path.c_str());
    // Players count from 0 here and from 1 in the file, so player 0 writes [input.p1]. Action 4 is
    // A, after the four directions. Setting one key writes that player's whole section, keys and
    // pad, and no section for the others.
    tui_genesis_binds_set_key(path.c_str(), 0, 4, 29);
    EXPECT_EQ(read_text(path),
              "[input.p1]\nkey.Up = 82\nkey.Down = 81\nkey.Left = 80\nkey.Right = 79\n"
              "key.A = 29\nkey.B = 27\nkey.C = 6\nkey.Start = 40\nkey.X = 4\nkey.Y = 22\n"
              "key.Z = 7\nkey.Mode = 42\n"
              "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\n"
              "pad.Right = button:14\npad.A = button:1\npad.B = button:0\npad.C = button:2\n"
              "pad.Start = button:6\npad.X = button:3\npad.Y = button:9\npad.Z = button:10\n"
              "pad.Mode = button:4\n");
}

TEST_F(GenesisBinds, SectionsAreUpdatedInPlace) {
    // Player 2's section is out of order, incomplete and has a trailing comment, while [input.p5]
    // looks like a player section but lies beyond the last player.
    write_text(path,
               "[video]\nscale = 2\n"
               "[input.p2]\n  pad.A=axis:2:-\nkey.Start = 40 # enter\nkey.Up = 5\n\n\n"
               "[audio]\nvolume = 9\n"
               "[input.p5]\nkey.Up = 1\n");
    tui_genesis_binds_init(path.c_str());
    int kind = 0, index = 0, direction = 0;
    // "axis:2:-" comes back in three parts: kind 2 for an axis, index 2 and direction -1.
    tui_genesis_binds_get_pad(path.c_str(), 1, 4, &kind, &index, &direction);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(direction, -1);
    // The text after # is not part of the value, so "40 # enter" reads as 40.
    EXPECT_EQ(tui_genesis_binds_get_key(path.c_str(), 1, 7), 40);
    EXPECT_EQ(tui_genesis_binds_get_key(path.c_str(), 1, 0), 5);
    // Index 4 would be [input.p5], whose key.Up = 1 must not be picked up.
    EXPECT_EQ(tui_genesis_binds_get_key(path.c_str(), 4, 0), 0);
    EXPECT_EQ(tui_genesis_binds_get_key(path.c_str(), 2, 0), 0);  // players 3-4: no keys

    // Direction 7 is written as "+": its sign is what reaches the file, giving "axis:5:+".
    tui_genesis_binds_set_pad(path.c_str(), 1, 11, 2, 5, 7);
    const std::string text = read_text(path);
    // Lines already there keep their order, so pad.A stays first, but they are rebuilt and lose
    // their indent and trailing comment. The missing ones follow from key.Down on.
    EXPECT_EQ(text.rfind("[video]\nscale = 2\n[input.p2]\npad.A = axis:2:-\nkey.Start = 40\n"
                         "key.Up = 5\nkey.Down = 14\n",
                         0),
              0u);
    EXPECT_NE(text.find("key.Mode = 56\npad.Up = button:11\n"), std::string::npos);
    // The added lines go before the two blank lines that end the section, which still separate it
    // from [audio]. The [input.p5] section passes through unchanged.
    EXPECT_NE(text.find("pad.Mode = axis:5:+\n\n\n[audio]\nvolume = 9\n[input.p5]\nkey.Up = 1\n"),
              std::string::npos);

    g_fail_rename = true;
    tui_genesis_binds_reset(path.c_str(), 1);
    EXPECT_EQ(read_text(path), text);
    // 12 is player 2's default for Up, while the file still says 5.
    EXPECT_EQ(tui_genesis_binds_get_key(path.c_str(), 1, 0), 12);  // memory keeps the change
}

class NesBinds : public FileFaultTest {
protected:
    std::string path = dir.file("keybinds.ini");
};

TEST_F(NesBinds, NewFileInTheRunnersLayout) {
    // With no file present, init writes the complete default layout.
    tui_nes_binds_init(path.c_str());
    const std::string text = read_text(path);
    EXPECT_EQ(text.rfind("# NES Controller Keybinds\n# Edit key names to customize. Use SDL key "
                         "names.\n# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                         "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n"
                         "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\n"
                         "down = Down\nleft = Left\nright = Right\n\n"
                         "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\n",
                         0),
              0u);
    EXPECT_NE(text.find("left click = trigger, mouse position = aim.  Set false to disable.\n"
                        "mouse = true\n# Show a crosshair at the aim point (and hide the OS "
                        "cursor).\ncrosshair = true\n\n[camera]\n"),
              std::string::npos);
    EXPECT_NE(text.find("look_up = Keypad 8\n"), std::string::npos);
    EXPECT_NE(text.find("toggle = Keypad 0\n\n# Gamepad bindings"), std::string::npos);
    const std::string tail = "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    // Measured from the end, so gamepad 2's section must be the last thing in the file.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("[gamepad2]\na = a,b\nb = x,y\nselect = back\n"), std::string::npos);
    // A new file lists two players, although a [player4] section is read when somebody adds one.
    EXPECT_EQ(text.find("[player3]"), std::string::npos);
}

TEST_F(NesBinds, ExistingFileKeepsItsLinesAndGainsTheCameraKeys) {
    // Each section probes one reading rule: "A" stands for a, "enter" for Return, [Player1] is
    // skipped for its capital letter, and "on" is not a word for true.
    write_text(path,
               "# mine\n[player1]\nA = W\nstart = enter\n[Player1]\na = Q\n"
               "[player4]\nb = Space\n[zapper]\nmouse = Yes\ncrosshair = on\n"
               "[gamepad1]\na = Q\n");
    tui_nes_binds_init(path.c_str());
    EXPECT_EQ(tui_nes_binds_get(path.c_str(), 0, 4), SDL_SCANCODE_W);
    EXPECT_EQ(tui_nes_binds_get(path.c_str(), 0, 6), SDL_SCANCODE_RETURN);
    EXPECT_EQ(tui_nes_binds_get(path.c_str(), 0, 5), SDL_SCANCODE_X);
    EXPECT_EQ(tui_nes_binds_get(path.c_str(), 3, 5), SDL_SCANCODE_SPACE);
    // Player 4 is past the last one, since players count from 0, and reads as unbound.
    EXPECT_EQ(tui_nes_binds_get(path.c_str(), 4, 0), 0);
    // -1 is neither answer, so a value the call failed to fill in would show.
    int mouse = -1, crosshair = -1;
    tui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
    // Loading adds the missing [camera] section after a blank line and nothing else. Buttons that
    // player 1's section lacks are not filled in, and "crosshair = on" stays as typed although it
    // reads as false.
    EXPECT_EQ(read_text(path),
              "# mine\n[player1]\nA = W\nstart = enter\n[Player1]\na = Q\n"
              "[player4]\nb = Space\n[zapper]\nmouse = Yes\ncrosshair = on\n"
              "[gamepad1]\na = Q\n\n[camera]\nlook_up = Keypad 8\n"
              "look_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
              "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\n"
              "zoom_out = Keypad -\nsprite_smaller = Keypad 1\n"
              "sprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n");

    // Player 3 is [player4], action 0 is up and key 0 writes "None".
    tui_nes_binds_set(path.c_str(), 3, 0, 0);
    tui_nes_camera_bind_set(path.c_str(), 11, SDL_SCANCODE_F1);
    // A number other than 0 counts as true, so 5 is written as "true" and not as a number.
    tui_nes_zapper_set(path.c_str(), 0, 5);
    tui_nes_binds_reset(path.c_str(), 0);
    const std::string text = read_text(path);
    // A single edit adds just its own line: [player4] gains "up = None" and no other button. The
    // reset writes all eight buttons: a and start change on their existing lines and the six
    // missing ones follow, before [Player1], whose a = Q stays.
    EXPECT_NE(text.find("[player1]\na = Z\nstart = Return\nb = X\nselect = \\\nup = Up\n"
                        "down = Down\nleft = Left\nright = Right\n[Player1]\na = Q\n"
                        "[player4]\nb = Space\nup = None\n"
                        "[zapper]\nmouse = false\ncrosshair = true\n"),
              std::string::npos);
    EXPECT_NE(text.find("toggle = F1\n"), std::string::npos);
    tui_nes_binds_init(path.c_str());  // and reads back the same
    EXPECT_EQ(tui_nes_camera_bind_get(path.c_str(), 11), SDL_SCANCODE_F1);
    EXPECT_EQ(tui_nes_binds_get(path.c_str(), 0, 4), SDL_SCANCODE_Z);
    tui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 0);
    EXPECT_EQ(crosshair, 1);
}

// The reader takes only "[player2]" and "[zapper]" in that letter case, so
// edits go there and never into the sections it skips.
TEST_F(NesBinds, EditsLandWhereReadingFindsThem) {
    // Both headers differ in letter case from the ones that are read, so neither a = Q nor mouse =
    // false counts as a setting.
    write_text(path, "[Player2]\na = Q\n[ZAPPER]\nmouse = false\n");
    tui_nes_binds_init(path.c_str());
    tui_nes_binds_set(path.c_str(), 1, 4, SDL_SCANCODE_J);
    tui_nes_zapper_set(path.c_str(), 0, 1);
    // The original text must still open the file unchanged, which leaves the edits no place but
    // new sections after it.
    EXPECT_EQ(read_text(path).rfind("[Player2]\na = Q\n[ZAPPER]\nmouse = false\n", 0), 0u);
    // Loading again makes the answers below come from the file and not from the edits held in
    // memory.
    tui_nes_binds_init(path.c_str());
    EXPECT_EQ(tui_nes_binds_get(path.c_str(), 1, 4), SDL_SCANCODE_J);
    int mouse = -1, crosshair = -1;
    tui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
    // The default for mouse is true and [ZAPPER] is skipped, so 0 can come only from the new
    // [zapper] section.
    EXPECT_EQ(mouse, 0);
}

}  // namespace
