// The other consoles' gamepad stores: N64's input.cfg and its input.ini
// layout, and the Super Nintendo lists and pad profiles in config.ini with
// its input.ini layout.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "binding_test_text.h"
#include "file_fault_test.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_console_pad_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_n64_binds.h"
#include "launcher/launcher_snes_binds.h"

namespace {

using disc_test::write_text;

// Input indexes as the N64 store counts them. The order matches the lines it writes: kb.A, kb.B,
// kb.Z, kb.START, then the d-pad.
enum { kA, kB, kZ, kStart };

// Fixture for input.cfg. The N64 calls take the file's path each time, so the tests pass the same
// path to init, get, set and reset. Device 0 is the kb lines and device 1 the pad lines.
class N64Binds : public FileFaultTest {
protected:
    // Puts the text on disk before init, because init is the step that reads the file over the
    // defaults.
    void init(const std::string& text) {
        write_text(path, text);
        tui_n64_binds_init(path.c_str());
    }
    // Both outputs start at -9, a value no case expects, so a get that left them unwritten would
    // fail the comparison. An unbound slot reads as kind 0, code -1.
    std::pair<int, int> get(int device, int input, int slot) {
        int kind = -9, code = -9;
        tui_n64_binds_get(path.c_str(), device, input, slot, &kind, &code);
        return {kind, code};
    }
    std::string path = dir.file("input.cfg");
};

// Each case starts from the defaults again and applies its lines from top to bottom. An input the
// lines don't name, or name wrongly, keeps its default: 27 for kb.A and 225 for slot 0 of kb.Z.
// Index 2, a lower-case input, an unknown device and a missing index are all passed over. A blank
// before the equals sign and a CR at the end do no harm. When a slot is named twice, the later
// line counts, so pad.START.1 ends as button 7, not 12.
TEST_F(N64Binds, LinesOverTheDefaults) {
    using P = std::pair<int, int>;
    struct Case {
        const char* file;
        int device, input;
        P slot0, slot1;
    } const cases[] = {
        {"kb.A.0=key:4\nkb.A.1=key:5\n", 0, kA, {1, 4}, {1, 5}},
        {"kb.A.1=key:5\nkb.A.0=key:4\n", 0, kA, {1, 4}, {0, -1}},  // slot 0 clears slot 1
        {"kb.A.0 = key:4\n", 0, kA, {1, 27}, {0, -1}},             // field starts with a blank
        {"kb.A.0 =key:4\r\n", 0, kA, {1, 4}, {0, -1}},
        {"kb.A.2=key:4\nkb.a.0=key:4\nkey.A.0=key:4\nkb.A=key:4\n", 0, kA, {1, 27}, {0, -1}},
        {"# kb.Z.0=key:4\nkb.Z.1=none\n", 0, kZ, {1, 225}, {0, -1}},
        {"pad.Z.0=joyaxis-:3\npad.Z.1=axis+:x\n", 1, kZ, {7, 3}, {0, -1}},
        {"pad.START.1=joybtn:12\npad.START.1=button:7\nkb.START.0=bogus:1\n",
         1,
         kStart,
         {2, 6},
         {2, 7}},
    };
    for (const Case& c : cases) {
        init(c.file);
        EXPECT_EQ(get(c.device, c.input, 0), c.slot0) << c.file;
        EXPECT_EQ(get(c.device, c.input, 1), c.slot1) << c.file;
    }
    // Device 2 and input 18 are out of range. They answer as unbound instead of leaving the
    // outputs alone.
    EXPECT_EQ(get(2, 0, 0), P(0, -1));
    EXPECT_EQ(get(0, 18, 0), P(0, -1));
}

// The file lists the defaults too, not just the change. An empty second slot gets no line, as with
// kb.B.1, but an emptied first slot must be written as "none": without that line the next read
// would bring back the default key.
TEST_F(N64Binds, FirstChangeWritesEveryBoundSlotAndAClearedSlotStaysCleared) {
    std::remove(path.c_str());
    tui_n64_binds_init(path.c_str());
    // The arguments after the path are device, input, slot, kind and code; kind 0 unbinds.
    tui_n64_binds_set(path.c_str(), 0, kA, 0, 0, 0);  // the player unbinds A
    const std::string text = read_text(path);
    // rfind with position 0 matches only at the start of the text, so this checks the header and
    // the first binding lines together.
    EXPECT_EQ(text.rfind("# VelmarCourtTarvo input bindings - managed by the launcher's\n"
                         "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                         "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                         "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n"
                         "kb.A.0=none\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\n"
                         "kb.START.0=key:40\nkb.START.1=key:88\nkb.DPAD_UP.0=key:82\n",
                         0),
              0u);
    EXPECT_NE(text.find("kb.STICK_RIGHT.0=key:7\npad.A.0=button:0\npad.B.0=button:1\n"
                        "pad.Z.0=axis+:4\npad.Z.1=axis+:5\n"),
              std::string::npos);
    const std::string last = "pad.STICK_LEFT.0=axis-:0\npad.STICK_RIGHT.0=axis+:0\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    // Reading the file again shows that "none" outweighs the default for A.
    tui_n64_binds_init(path.c_str());
    EXPECT_EQ(get(0, kA, 0), std::make_pair(0, -1));

    tui_n64_binds_set(path.c_str(), 0, kA, 3, 1, 4);  // out of range: nothing
    // The reset can't swap in its new file while renames fail, so the old text must still be
    // there. The same comparison also shows that the call with slot 3 wrote nothing.
    g_fail_rename = true;
    tui_n64_binds_reset_device(path.c_str(), 0);
    EXPECT_EQ(read_text(path), text);
}

// Kinds 1 to 4 are key, button, axis+ and axis-, and 5 to 7 are the raw joystick forms, which show
// just their number. A code without a name falls back to a general word: button 14 is "D-Pad
// Right" but 15 is "Button", axis 5 is "RT" but 6 is "Axis+". Kind 0 and an unknown kind both give
// a dash.
TEST_F(N64Binds, Labels) {
    struct Case {
        int kind, code;
        const char* text;
    } const cases[] = {
        {1, SDL_SCANCODE_Q, "Q"},
        {1, 500, "Key 500"},
        {2, 0, "A"},
        {2, 14, "D-Pad Right"},
        {2, 15, "Button"},
        {3, 0, "L-Stick Right"},
        {3, 5, "RT"},
        {3, 6, "Axis+"},
        {4, 1, "L-Stick Up"},
        {4, -1, "Axis-"},
        {5, 3, "Btn 3"},
        {6, 2, "Axis 2+"},
        {7, 2, "Axis 2-"},
        {0, 0, "\xE2\x80\x94"},
        {9, 0, "\xE2\x80\x94"},
    };
    for (const Case& c : cases) {
        char buf[32] = "x";
        tui_n64_binds_label(c.kind, c.code, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.kind << ":" << c.code;
    }
    // Four bytes hold three characters and the terminator, so the label is cut, not written past
    // the end.
    char small[4];
    tui_n64_binds_label(2, 14, small, sizeof small);
    EXPECT_STREQ(small, "D-P");
}

// The gamepad layout is a second store beside input.cfg, with its own kinds: here 1 is a button
// and 2 an axis whose sign is a separate argument, while in input.cfg 2 is a button and 3 and 4
// are the two axis directions.
TEST_F(N64Binds, PadLayoutInTheSiblingInputIni) {
    char pad_path[1024];
    tui_n64_pad_binds_path(path.c_str(), pad_path, sizeof pad_path);
    EXPECT_EQ(std::string(pad_path), dir.file("input.ini"));
    tui_n64_pad_binds_init(pad_path);
    const std::string text = read_text(pad_path);
    EXPECT_EQ(text.rfind("; vornhal N64 input mapping.", 0), 0u);
    EXPECT_NE(
        text.find("\n\n[mapping]\na           = a\nb           = b\nz           = lefttrigger+\n"),
        std::string::npos);
    EXPECT_NE(text.find("stick_right = leftx+\n"), std::string::npos);
    // Kind 2, code 0, direction -1 becomes "leftx-". The pad was not remembered before, so this
    // call also adds it.
    tui_n64_pad_binds_set(pad_path, "guid-1", 4, 2, 0, -1);  // d-pad up on the stick
    char label[32];
    tui_n64_pad_binds_source(pad_path, "guid-1", 4, label, sizeof label);
    EXPECT_STREQ(label, "leftx-");
    // No deadzone was given for this pad, so it has this layout's default of 15.
    EXPECT_EQ(tui_n64_pad_binds_deadzone(pad_path, "guid-1"), 15);
}

// Fixture for the Super Nintendo controls in config.ini. The model holds the players' pads, names
// and labels, while the lists are read back from the file, so the tests check both sides.
class SnesBinds : public FileFaultTest {
protected:
    // The profile and player 1's GUID are set before the load. Player 1 is index 0 in the model's
    // arrays.
    void SetUp() override {
        model = std::make_unique<LauncherModel>();
        model->profile = &kSystemProfileSnes;
        std::snprintf(model->settings.pad_guid[0], 40, "%s", kGuid);
        launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
    }
    // Joins the player's twelve entries with bars, so an empty entry shows as nothing between two
    // bars. The index counts from 0, unlike the player number of snes_gamepad_set_button, which
    // counts from 1.
    std::string list(int player_index) {
        SnesPadList l;
        snes_gamepad_read_config_order(player_index, l);
        std::string s;
        for (int i = 0; i < 12; i++) (s += i ? "|" : "") += l[i];
        return s;
    }
    static constexpr const char* kGuid = "03000000c82d00000090000011010000";
    // Both borrowed by the controller.
    std::string config = dir.file("config.ini");
    std::string keybinds = dir.file("keybinds.ini");
    std::unique_ptr<LauncherModel> model;
};

// Rows as the launcher shows them, which is not the order of the Controls list: row 4 is entry 6
// there, row 9 is entry 11 and row 10 is entry 5.
enum { kRowUp, kRowA = 4, kRowR = 9, kRowStart = 10 };

TEST_F(SnesBinds, ListsReadOverTheDefaults) {
    const std::string defaults = "DpadUp|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb";
    EXPECT_EQ(list(0), defaults);
    // The counted line repeats the first two defaults, so a wrongly used line would show in the
    // first entry: L2 from [Video], L3 from the comment or A from the second list.
    write_text(config,
               "[Video]\nControls = L2\n"
               "  [gamepadmap]  \n# Controls = L3\n"
               "controls = DpadUp, DpadDown   \n"
               "Controls = A, A\n"
               "ControlsP2 = , Guide , A,B,X,Y,L1,R1,Start,Back,L2,R2,L3 # comment\n");
    EXPECT_EQ(list(0), defaults);  // the first "controls" line counts, the later one not
    // A list shorter than twelve changes only its first entries, here two, and the rest stay
    // default. An entry that is present but blank stays empty, as the first of ControlsP2 does.
    // That list has thirteen entries, so L3 is dropped.
    write_text(config,
               "[GamepadMap]\nControls = Start, Back\nControlsP2 = , Guide , A,B,X,Y,"
               "L1,R1,Start,Back,L2,R2,L3 # comment\n");
    EXPECT_EQ(list(0), "Start|Back|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb");
    EXPECT_EQ(list(1), "|Guide|A|B|X|Y|L1|R1|Start|Back|L2|R2");
}

// A capture is a kind, code and direction, turned into an element name for the row. Captures that
// have no name here, and a third player, leave the file as it is.
TEST_F(SnesBinds, CapturesWriteTheElementOfTheRow) {
    write_text(config, "[KeyMap]\nTurbo = F1\n");
    snes_gamepad_set_button(model.get(), 1, kRowR, 2, 5, 1);   // right trigger pulled
    snes_gamepad_set_button(model.get(), 1, kRowA, 2, 0, 1);   // a stick: nothing
    snes_gamepad_set_button(model.get(), 1, kRowA, 2, 4, -1);  // trigger the wrong way
    snes_gamepad_set_button(model.get(), 1, kRowA, 1, 15, 0);  // no such button
    snes_gamepad_set_button(model.get(), 2, kRowStart, 1, 11, 0);
    snes_gamepad_set_button(model.get(), 3, kRowStart, 1, 11, 0);
    // The first change to a player writes all twelve entries. [GamepadMap] is added after the
    // existing sections, which keep their text.
    EXPECT_EQ(
        read_text(config),
        "[KeyMap]\nTurbo = F1\n\n[GamepadMap]\n"
        "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, R2\n"
        "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, DpadUp, B, A, Y, X, Lb, Rb\n");
    // The model's labels are updated by the capture itself, in the shown form: "D-Pad Up" for
    // DpadUp.
    EXPECT_STREQ(model->pad_label[0][kRowR], "R2");
    EXPECT_STREQ(model->pad_label[1][kRowStart], "D-Pad Up");

    // A cleared last entry stays cleared after the writer trims the line.
    snes_gamepad_set_button(model.get(), 1, kRowR, 0, 0, 0);
    // The last comma has to survive the trimming. A list of only eleven entries would take Rb from
    // the defaults again.
    EXPECT_EQ(list(0), "DpadUp|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|");
    EXPECT_STREQ(model->pad_label[0][kRowR], "(unbound)");
    // This call takes the index from 0, so it resets the same player as number 1 above.
    snes_gamepad_reset_player(0);
    EXPECT_EQ(list(0), "DpadUp|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb");
}

// A profile stores a player's list, deadzone and pad name under the pad's GUID. The test saves
// one, renames it, resets the player and applies it again, then does the same after deleting it.
TEST_F(SnesBinds, PadProfilesInControllerSections) {
    snes_gamepad_set_button(model.get(), 1, kRowUp, 1, 0, 0);
    // Out of range on purpose: the saved value is held to 100.
    model->settings.deadzone[0] = 140;
    // CR and LF each become a blank. Kept as they are, they would put a second [GamepadMap] header
    // into the file.
    std::snprintf(model->pad_name[0], 64, "%s", "Pad\r\n[GamepadMap]");
    launcher_binds_save_snes_gamepad(model.get(), 1);
    const std::string section = std::string("[Controller.") + kGuid + "]\n";
    EXPECT_NE(read_text(config).find(
                  section + "Controls = A, DpadDown, DpadLeft, DpadRight, Back, Start, "
                            "B, A, Y, X, Lb, Rb\nDeadzone = 100\nName = Pad  [GamepadMap]\n"),
              std::string::npos);
    EXPECT_EQ(launcher_binds_snes_profile_exists(model.get(), 1), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(model.get(), 2), 0);

    launcher_binds_rename_snes_gamepad(model.get(), 1, "Blue\tone");
    EXPECT_STREQ(model->pad_name[0], "Blue one");
    // The reset puts the defaults back first, so the A on Up that follows can only come from the
    // stored profile.
    snes_gamepad_reset_player(0);
    launcher_binds_apply_snes_pad_profile(model.get(), 1);
    EXPECT_EQ(list(0).rfind("A|DpadDown", 0), 0u);
    EXPECT_EQ(model->settings.deadzone[0], 100);
    EXPECT_STREQ(model->pad_label[0][kRowUp], "A");

    // Deleting keeps the section header and empties its keys. The profile then counts as absent
    // although its section is still in the file.
    launcher_binds_delete_snes_gamepad(model.get(), 1);
    EXPECT_NE(read_text(config).find(section + "Controls = \nDeadzone = \nName = \n"
                                               "NameCustom = 0\n"),
              std::string::npos);
    EXPECT_EQ(launcher_binds_snes_profile_exists(model.get(), 1), 0);
    snes_gamepad_reset_player(0);
    // An emptied profile must not be read as twelve unbound entries. The list stays at the
    // defaults, the deadzone returns to 10 and the name in the model is kept.
    launcher_binds_apply_snes_pad_profile(model.get(), 1);
    EXPECT_EQ(list(0).rfind("DpadUp|DpadDown", 0), 0u);
    EXPECT_EQ(model->settings.deadzone[0], 10);
    EXPECT_STREQ(model->pad_name[0], "Blue one");
}

// Element names are matched without regard to case. An unknown one is shown as it stands, but has
// no token for input.ini.
TEST_F(SnesBinds, LabelsTokensAndTheInputIniLayout) {
    struct Case {
        const char* element;
        const char* label;
    } const labels[] = {{"lb", "L1"},       {"R1", "R1"},       {"dpadleft", "D-Pad Left"},
                        {"GUIDE", "Guide"}, {"Turbo", "Turbo"}, {"", "(unbound)"}};
    for (const Case& c : labels) {
        char buf[32];
        snes_gamepad_label(c.element, buf, sizeof buf);
        EXPECT_STREQ(buf, c.label) << c.element;
    }
    const Case tokens[] = {{"DpadUp", "dpup"},   {"RB", "rightshoulder"}, {"l2", "lefttrigger"},
                           {"r3", "rightstick"}, {"Guide", "guide"},      {"L4", nullptr}};
    for (const Case& c : tokens) {
        // Null means there is no matching token, as for L4. Both sides turn it into "(none)" for
        // the comparison.
        const char* t = tui_snes_pad_binds_legacy_token(c.element);
        EXPECT_STREQ(t ? t : "(none)", c.label ? c.label : "(none)") << c.element;
    }
    // Maps a launcher row to its place in input.ini, whose keys run up, down, left, right, select,
    // start, a, b and so on. Row 4 is a, at 6; row 11 is select, at 4; a row past the last gives
    // -1.
    EXPECT_EQ(tui_snes_pad_binds_index_from_ui(4), 6);
    EXPECT_EQ(tui_snes_pad_binds_index_from_ui(11), 4);
    EXPECT_EQ(tui_snes_pad_binds_index_from_ui(12), -1);

    const std::string input = dir.file("input.ini");
    // Renaming a pad that was not known, in a file that does not exist, seeds the file and
    // remembers the pad. It gets a [gamepads] line, a copy of the [mapping] rows and name_custom =
    // 1, and the line break in its name becomes a blank.
    tui_snes_pad_binds_rename(input.c_str(), kGuid, "8BitDo\nSN30");
    EXPECT_EQ(
        read_text(input),
        "; vornhal input mapping. A SNES button is active when any listed\n"
        "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
        "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
        "; [gamepads] lists previously used pads (guid = display name).\n"
        "[gamepads]\n" +
            std::string(kGuid) +
            " = 8BitDo SN30\n\n"
            "[mapping]\nup          = dpup\ndown        = dpdown\nleft        = dpleft\n"
            "right       = dpright\nselect      = back\nstart       = start\na           = b\n"
            "b           = a\nx           = y\ny           = x\nl           = leftshoulder\n"
            "r           = rightshoulder\n\n"
            "[mapping." +
            kGuid +
            "]\ndeadzone    = 10\nname_custom = 1\nup          = dpup\n"
            "down        = dpdown\nleft        = dpleft\nright       = dpright\n"
            "select      = back\nstart       = start\na           = b\nb           = a\n"
            "x           = y\ny           = x\nl           = leftshoulder\n"
            "r           = rightshoulder\n\n");

    char buf[32];
    // Arguments are kind, code and direction. An unknown axis still shows its sign, while an
    // unknown button reads as unbound.
    genesis_pad_label(1, 11, 0, buf);
    EXPECT_STREQ(buf, "dpup");
    genesis_pad_label(2, 1, -1, buf);
    EXPECT_STREQ(buf, "lefty-");
    genesis_pad_label(2, 40, 1, buf);
    EXPECT_STREQ(buf, "axis+");
    genesis_pad_label(1, 99, 0, buf);
    EXPECT_STREQ(buf, "(unbound)");
    genesis_pad_label(0, 1, 0, buf);
    EXPECT_STREQ(buf, "(unbound)");
}

}  // namespace

namespace {

// Fields not set here are zero, and a name or GUID too long for its field is cut.
LauncherGamepadInfo connected_pad(int id, const char* name, const char* guid) {
    LauncherGamepadInfo pad{};
    pad.instance_id = id;
    std::snprintf(pad.name, sizeof pad.name, "%s", name);
    std::snprintf(pad.guid, sizeof pad.guid, "%s", guid);
    return pad;
}

}  // namespace

// Gamepad players without a pad take free connected ones, each with its
// stored profile; a known pad's name comes from its profile, else from the
// connected pad.
TEST_F(SnesBinds, ConnectedPadsNameAndFillTheGamepadPlayers) {
    write_text(config, std::string("[Controller.guid-b]\nName = Couch pad\nDeadzone = 30\n"));
    model->settings.pad_guid[0][0] = 0;
    model->settings.source[0] = 2;  // a gamepad player without a pad
    model->settings.source[1] = 2;
    // Player 2 already owns guid-a but has no instance yet, so the call has to find the connected
    // pad by its GUID.
    std::snprintf(model->settings.pad_guid[1], 40, "%s", "guid-a");
    const LauncherGamepadInfo pads[] = {connected_pad(4, "No GUID", ""),
                                        connected_pad(5, "Arcade stick", "guid-a"),
                                        connected_pad(6, "Gamepad B", "guid-b")};
    // For player 1 the pad without a GUID is passed over, though it comes first, and guid-a is
    // taken, which leaves the third pad. Its stored name and deadzone win over "Gamepad B"; guid-a
    // has no profile, so player 2 gets the name the pad reports.
    launcher_binds_hydrate_snes_pad_names(model.get(), pads, 3);
    EXPECT_STREQ(model->settings.pad_guid[0], "guid-b");  // guid-a is player 2's
    EXPECT_EQ(model->pad_instance[0], 6);
    EXPECT_STREQ(model->pad_name[0], "Couch pad");
    EXPECT_EQ(model->settings.deadzone[0], 30);
    EXPECT_STREQ(model->pad_name[1], "Arcade stick");
    EXPECT_EQ(model->pad_instance[1], 5);

    // A keyboard player keeps its source; without pads nothing changes.
    model->settings.source[0] = 1;
    model->settings.pad_guid[0][0] = 0;
    launcher_binds_hydrate_snes_pad_names(model.get(), nullptr, 0);
    EXPECT_EQ(model->settings.source[0], 1);
    EXPECT_STREQ(model->settings.pad_guid[0], "");
    // Another profile is left alone.
    model->profile = &kSystemProfilePsx;
    model->settings.source[0] = 2;
    // The same pads and an empty gamepad player gave guid-b above; only the profile differs now.
    launcher_binds_hydrate_snes_pad_names(model.get(), pads, 3);
    EXPECT_STREQ(model->settings.pad_guid[0], "");
}
