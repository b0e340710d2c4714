// The binding controller's branches for the other consoles' profiles: the
// rows each fills from its store (in the order of the profile's pad
// buttons) and the file each edit reaches.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "binding_test_text.h"
#include "file_fault_test.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_model.h"

namespace {

using disc_test::write_text;

// Thirty-two hex digits, which fit the 40-byte pad_guid with their terminator. The last eight,
// 10010000, return in the fallback name that N64PadProfiles expects.
constexpr const char* kGuid = "030000005e0400008e02000010010000";

// Every case loads one console's profile, edits through the launcher_binds calls, then checks both
// sides of the edit: the labels in the model and the text of the file at path.
class ConsoleBinds : public FileFaultTest {
protected:
    // A new model for each load, so labels of an earlier profile cannot pass for this one's. The
    // profile is set before the load, which picks the store by it. What the load prints is
    // captured and dropped.
    void load(const LauncherSystemProfile* profile, const std::string& file) {
        model = std::make_unique<LauncherModel>();
        model->profile = profile;
        path = dir.file(file);
        testing::internal::CaptureStdout();
        launcher_binds_load(model.get(), config.c_str(), path.c_str());
        testing::internal::GetCapturedStdout();
    }
    // Players count from 1 as in the controller's calls, rows from 0: key(8, 9) reads
    // key_label[7][9].
    std::string key(int player, int row) const { return model->key_label[player - 1][row]; }
    std::string alt(int player, int row) const { return model->alt_label[player - 1][row]; }
    std::string pad(int player, int row) const { return model->pad_label[player - 1][row]; }
    // Sets the GUID alone, without a refresh. For several stores this decides whether a reset
    // reaches the player's pad or the keyboard.
    void give_pad(int player) {
        std::snprintf(model->settings.pad_guid[player - 1], 40, "%s", kGuid);
    }
    std::unique_ptr<LauncherModel> model;
    // dir belongs to the base class and so exists before this initializer runs. Only the path is
    // made here, not the file.
    std::string config = dir.file("config.ini");  // borrowed by the controller
    std::string path;
};

TEST_F(ConsoleBinds, N64RowsFollowTheProfilesButtons) {
    // key:20 is SDL's scancode for Q (A is 4), so the C-Up row must read Q for any player.
    write_text(dir.file("input.cfg"), "kb.C_UP.0=key:20\n");
    load(&kSystemProfileN64, "input.cfg");
    // Rows: Up, Down, Left, Right, A, B, Z, L, R, Start, C-Up...
    EXPECT_EQ(key(1, 0), "Up");
    EXPECT_EQ(key(1, 4), "X");
    EXPECT_EQ(key(8, 9), "Return");
    EXPECT_EQ(key(3, 10), "Q");
    EXPECT_EQ(pad(1, 6), "lefttrigger+");
    // The test wrote input.cfg only; the load itself makes input.ini beside it.
    EXPECT_TRUE(std::filesystem::exists(dir.file("input.ini")));

    // Row 4 is A and M is scancode 16, hence kb.A.0=key:16 in the file.
    launcher_binds_set_button(model.get(), 2, 4, SDL_SCANCODE_M);
    EXPECT_NE(read_text(path).find("kb.A.0=key:16\n"), std::string::npos);
    EXPECT_EQ(key(5, 4), "M");  // one keyboard for every player
    // Row 9 is Start; the last argument, 7, is the joystick button saved as joybtn:7.
    launcher_binds_set_field(model.get(), 1, 9, 1, 5, 7);
    EXPECT_NE(read_text(path).find("pad.START.0=joybtn:7\n"), std::string::npos);

    give_pad(3);
    // The last three arguments are kind, code and direction: kind 1 is a button, and button 0
    // reads "a".
    launcher_binds_set_pad_button(model.get(), 3, 0, 1, 0, 0);
    launcher_binds_set_pad_button(model.get(), 1, 0, 1, 0, 0);  // no pad: nothing
    EXPECT_EQ(pad(3, 0), "a");
    EXPECT_EQ(pad(1, 0), "dpup");
    // With a pad, player 3's reset leaves the shared keyboard alone, so A stays on M. Player 1 has
    // no pad, so that reset restores the keyboard, and player 3 sees X again.
    launcher_binds_reset_player(model.get(), 3);  // the pad only
    EXPECT_EQ(pad(3, 0), "dpup");
    EXPECT_EQ(key(3, 4), "M");
    launcher_binds_reset_player(model.get(), 1);  // the keyboard
    EXPECT_EQ(key(3, 4), "X");
}

TEST_F(ConsoleBinds, N64PadProfiles) {
    load(&kSystemProfileN64, "input.cfg");
    give_pad(2);
    // Players 2 and 4 hold the same GUID, so deleting the profile through player 2 has to release
    // both.
    give_pad(4);
    model->settings.source[1] = model->settings.source[3] = 2;
    std::snprintf(model->pad_name[1], 64, "Gamepad");
    model->settings.deadzone[1] = 33;
    launcher_binds_save_n64_gamepad(model.get(), 2);
    // The escapes are the UTF-8 ellipsis. The literal is split because a hex escape takes in every
    // hex digit after it: joined, \xA6 would swallow 10010000.
    EXPECT_STREQ(model->pad_name[1],
                 "Controller \xE2\x80\xA6"
                 "10010000");
    const std::string input = read_text(dir.file("input.ini"));
    EXPECT_NE(input.find(std::string("[mapping.") + kGuid + "]\ndeadzone    = 33\n"),
              std::string::npos);
    launcher_binds_rename_n64_gamepad(model.get(), 2, "Blue");
    EXPECT_STREQ(model->pad_name[1], "Blue");
    EXPECT_NE(read_text(dir.file("input.ini")).find(std::string(kGuid) + " = Blue\n"),
              std::string::npos);

    launcher_binds_delete_n64_gamepad(model.get(), 2);
    // The GUID stood in the mapping's section header and in the name line; finding it nowhere
    // proves both are gone.
    EXPECT_EQ(read_text(dir.file("input.ini")).find(kGuid), std::string::npos);
    // These are array indexes, so 1 and 3 are players 2 and 4. Their source falls from 2 to 1.
    for (int p : {1, 3}) {
        EXPECT_EQ(model->settings.source[p], 1);
        EXPECT_STREQ(model->settings.pad_guid[p], "");
    }
}

TEST_F(ConsoleBinds, GenesisPlayersOneAndTwo) {
    load(&kSystemProfileGenesis, "settings.ini");
    // Rows: Up, Down, Left, Right, A, B, C, X, Y, Z, Start, Mode.
    EXPECT_EQ(key(1, 4), "Z");
    EXPECT_EQ(key(2, 10), "Right Shift");
    EXPECT_EQ(pad(1, 10), "start");
    EXPECT_EQ(pad(2, 0), "dpup");
    EXPECT_EQ(key(3, 0), "");  // players 3-4 have no rows here
    launcher_binds_set_button(model.get(), 2, 7, SDL_SCANCODE_Q);
    // Kind 2 is an axis: axis 0 with direction -1 reads "leftx-" and is saved as axis:0:-. Unlike
    // the N64 store, this one takes the edit for a player without a pad GUID.
    launcher_binds_set_pad_button(model.get(), 1, 11, 2, 0, -1);
    // Must be dropped without a trace: the file may not gain an [input.p3] section.
    launcher_binds_set_button(model.get(), 3, 7, SDL_SCANCODE_Q);
    EXPECT_EQ(key(2, 7), "Q");
    EXPECT_EQ(pad(1, 11), "leftx-");
    const std::string text = read_text(path);
    EXPECT_NE(text.find("[input.p2]\n"), std::string::npos);
    EXPECT_NE(text.find("key.X = 20\n"), std::string::npos);
    EXPECT_NE(text.find("pad.Mode = axis:0:-\n"), std::string::npos);
    EXPECT_EQ(text.find("[input.p3]"), std::string::npos);
    launcher_binds_reset_player(model.get(), 1);
    EXPECT_EQ(pad(1, 11), "back");
}

TEST_F(ConsoleBinds, GameBoyPlayerOneBothColumns) {
    // Unbinds the second key of Select before the load, so alt(1, 7) shows that the file overrides
    // the default.
    write_text(dir.file("prefs.ini"), "keyboard.select.1=none\n");
    load(&kSystemProfileGbc, "prefs.ini");
    EXPECT_EQ(key(1, 0), "Up");
    EXPECT_EQ(alt(1, 0), "W");
    EXPECT_EQ(alt(1, 7), "(unbound)");
    // Row 6 is Start, slot 1 the second column. W was the second key of Up, and a key serves one
    // button only, so Up's slot becomes none. Player 2's edit on the next line changes nothing.
    launcher_binds_set_button_slot(model.get(), 1, 6, 1, SDL_SCANCODE_W);
    launcher_binds_set_button_slot(model.get(), 2, 6, 1, SDL_SCANCODE_E);
    EXPECT_EQ(alt(1, 6), "W");
    EXPECT_EQ(alt(1, 0), "(unbound)");
    // The line already in the file keeps its place at the top; the other bindings follow in row
    // order, which leaves select.0 last. W is scancode 26, now under start.1.
    EXPECT_EQ(read_text(path),
              "keyboard.select.1=none\nkeyboard.up.0=key:82\nkeyboard.up.1=none\n"
              "keyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
              "keyboard.left.0=key:80\nkeyboard.left.1=key:4\n"
              "keyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
              "keyboard.a.0=key:29\nkeyboard.a.1=key:13\n"
              "keyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
              "keyboard.start.0=key:40\nkeyboard.start.1=key:26\n"
              "keyboard.select.0=key:42\n");
    launcher_binds_reset_player(model.get(), 1);
    EXPECT_EQ(alt(1, 0), "W");
}

TEST_F(ConsoleBinds, GenericStoreForSnesGbaAndTheRest) {
    tarvoui_keybinds_reset_player(1);  // the store keeps its tables between loads
    tarvoui_keybinds_reset_player(2);
    load(&kSystemProfileSnes, "keybinds.ini");
    // Written after the load, so only the refresh below can bring it into the model. The first
    // entry of the list belongs to row 0, Up.
    write_text(dir.file("config.ini"), "[GamepadMap]\nControlsP2 = Rb\n");
    launcher_binds_refresh(model.get());
    // Rows: Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select.
    EXPECT_EQ(key(1, 4), "X");
    EXPECT_EQ(key(2, 11), "Right Shift");
    EXPECT_EQ(pad(2, 0), "R1");
    EXPECT_EQ(pad(1, 4), "B");
    testing::internal::CaptureStdout();
    launcher_binds_set_button(model.get(), 2, 6, SDL_SCANCODE_P);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + path + "\n");
    // The section opens with the buttons, not with Up as the rows do: row 6, X, is its third line.
    EXPECT_NE(read_text(path).find("[player2]\na       = X\nb       = Z\nx       = P\n"),
              std::string::npos);
    // Axis 5 in the positive direction is the right trigger, shown as R2.
    launcher_binds_set_pad_button(model.get(), 1, 9, 2, 5, 1);
    EXPECT_EQ(pad(1, 9), "R2");
    give_pad(1);
    launcher_binds_reset_player(model.get(), 1);  // the player's pad list
    EXPECT_EQ(pad(1, 9), "R1");

    load(&kSystemProfileGba, "keybinds.ini");
    // Rows: Up, Down, Left, Right, A, B, L, R, Start, Select.
    EXPECT_EQ(key(2, 6), "C");
    EXPECT_EQ(key(2, 10), "");
    EXPECT_EQ(key(2, 9), "Right Shift");
    testing::internal::CaptureStdout();
    launcher_binds_reset_player(model.get(), 2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(key(2, 0), "Up");

    // A null profile is allowed and still fills the rows.
    load(nullptr, "keybinds.ini");
    EXPECT_EQ(key(1, 0), "Up");
}

TEST_F(ConsoleBinds, NesKeysCameraAndLightGun) {
    load(&kSystemProfileNes, "nes.ini");
    EXPECT_EQ(key(1, 7), "\\");  // Backslash: player 1's select, player 2's start
    EXPECT_EQ(key(2, 6), "\\");
    EXPECT_EQ(key(4, 0), "(unbound)");
    EXPECT_STREQ(model->camera_label[0], "Keypad 8");
    launcher_binds_set_button(model.get(), 4, 0, SDL_SCANCODE_I);
    // Scancode 0 unbinds: the label reads (unbound) and the file gets look_up = None.
    launcher_binds_set_camera(model.get(), 0, 0);
    // Index 12 must leave player 4's Up on I, although it names the same key.
    launcher_binds_set_camera(model.get(), 12, SDL_SCANCODE_I);
    // Takes no model, so its effect is checked in the file alone, as mouse = false.
    launcher_binds_set_zapper(0, 1);
    EXPECT_EQ(key(4, 0), "I");
    EXPECT_STREQ(model->camera_label[0], "(unbound)");
    const std::string text = read_text(path);
    EXPECT_NE(text.find("\n[player4]\nup = I\n"), std::string::npos);
    EXPECT_NE(text.find("mouse = false\n"), std::string::npos);
    EXPECT_NE(text.find("look_up = None\n"), std::string::npos);
    launcher_binds_reset_camera(model.get());
    EXPECT_STREQ(model->camera_label[0], "Keypad 8");

    // A host that offers its shortcut actions keeps the light gun itself.
    model = std::make_unique<LauncherModel>();
    model->profile = &kSystemProfileNes;
    // Has to be set before the load, which is why this part builds its model by hand instead of
    // calling load().
    model->host.shortcuts_offered = 1;
    // A new name, since nes.ini exists by now and could not show that nothing was written.
    path = dir.file("other.ini");
    launcher_binds_load(model.get(), config.c_str(), path.c_str());
    launcher_binds_set_button(model.get(), 1, 0, SDL_SCANCODE_I);
    launcher_binds_set_camera(model.get(), 0, SDL_SCANCODE_I);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Empty rather than "(unbound)": the rows were never filled.
    EXPECT_EQ(key(1, 0), "");
}

}  // namespace
