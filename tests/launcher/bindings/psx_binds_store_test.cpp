// The launcher's keybinds.ini store: the file it writes, the foreign-file
// test, reading exactly what the game reads, the two slots of an input,
// players past five, and a file that cannot be read or replaced.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "binding_test_text.h"
#include "disc/disc_test_util.h"
#include "file_fault_test.h"
#include "launcher/launcher_psx_binds.h"
#include "host/bindings/psx_keybinds.h"

namespace {

using disc_test::write_text;

// Inputs in the launcher's order.
constexpr int kUp = 0, kTriangle = 4, kCircle = 5, kCross = 6, kStart = 14;
const char* const kLauncherOrder[24] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"};
constexpr int kKeyW = 26, kKeyX = 27, kKeyQ = 20, kReturn = 40, kMouse1 = 513;

std::string defaults_file() {
    return read_text(BRANTOVEX_BINDINGS_FIXTURES "/keybinds_defaults.ini");
}

// The defaults file with one binding line of player 1 replaced.
std::string defaults_with(const std::string& old_line, const std::string& new_line) {
    std::string text = defaults_file();
    text.replace(text.find(old_line), old_line.size(), new_line);
    return text;
}

class PsxBindsStore : public FileFaultTest {
protected:
    std::string load(const std::string& text) {
        write_text(ini(), text);
        tui_psx_binds_init(ini().c_str());
        return read_text(ini());
    }
    int32_t get(int player, int input, int slot = 0) {
        return tui_psx_binds_get_slot(ini().c_str(), player, input, slot);
    }
    std::string ini() const { return dir.file("keybinds.ini"); }
};

TEST_F(PsxBindsStore, MissingFileIsWrittenWithTheDefaults) {
    tui_psx_binds_init(ini().c_str());
    EXPECT_EQ(read_text(ini()), defaults_file());
}

TEST_F(PsxBindsStore, FileWithoutPlayStationKeysIsReplacedByTheDefaults) {
    EXPECT_EQ(load("[player1]\nup = W\nstart = Return\n"), defaults_file());
    EXPECT_EQ(get(0, kUp), 82);

    const std::string psx = "[player1]\nup = W\nstart = Return\ncross = Q\n";
    EXPECT_EQ(load(psx), psx);  // a PlayStation file is not rewritten
    EXPECT_EQ(get(0, kUp), kKeyW);
    EXPECT_EQ(get(0, kStart), kReturn);
    EXPECT_EQ(get(0, kCross), kKeyQ);
    EXPECT_EQ(get(0, kCircle), 22);  // unnamed inputs keep their defaults
    EXPECT_EQ(get(1, kUp), 82);

    EXPECT_EQ(load(""), defaults_file());
}

// Every file the game honours reads the same in the launcher, so the
// launcher neither calls it foreign nor writes "None" over a binding the
// game used.
TEST_F(PsxBindsStore, ReadsEveryFileAsTheGameDoes) {
    const char* texts[] = {
        "[player 1]\ncross = Mouse Left, mouse x2\n",
        "[player+2]\ncircle = MMB\n[player1]\nsquare = rmb, Mouse Middle\n",
        "  [player3]  \n  Cross = x , Enter \nl1=Esc\n[Player1]\ntriangle = Q\n",
        "[player1\ntriangle = None, Mouse1\nr1 = Bogus, Space\n",
        "[player4]\r\nls_up = W\r\nrs_down = Right Shift,Tab\r\n[player9]\r\ncross = Q\r\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        write_text(ini(), text);
        for (int p = 1; p <= 5; p++) psx_keybinds_reset_player(p);
        testing::internal::CaptureStdout();
        psx_keybinds_init(dir.file("game.exe").c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(load(text), text);
        for (int p = 0; p < 5; p++)
            for (int g = 0; g < psx_keybinds_button_count(); g++) {
                // The game's input g under its name in the launcher's order.
                const std::string name = psx_keybinds_button_name(g);
                int l = 0;
                while (name != kLauncherOrder[l]) l++;
                EXPECT_EQ(get(p, l), psx_keybinds_get_button(p + 1, g)) << p << " " << name;
                EXPECT_EQ(get(p, l, 1), psx_keybinds_get_button_alt(p + 1, g)) << p << " " << name;
            }
    }
    load("[player 1]\ncross = Mouse Left\n");
    EXPECT_EQ(get(0, kCross), kMouse1);
}

TEST_F(PsxBindsStore, OnlyTheTwoSlotsOfOneInputExcludeEachOther) {
    load("[player1]\ncross = X, Q\ncircle = W\n");
    tui_psx_binds_set_slot(ini().c_str(), 0, kCross, 0, kKeyQ);
    EXPECT_EQ(get(0, kCross), kKeyQ);
    EXPECT_EQ(get(0, kCross, 1), 0);
    tui_psx_binds_set_slot(ini().c_str(), 0, kCross, 1, kKeyW);
    EXPECT_EQ(get(0, kCross, 1), kKeyW);
    EXPECT_EQ(get(0, kCircle), kKeyW);  // another input keeps the same code
    tui_psx_binds_set_slot(ini().c_str(), 0, kCross, 1, kKeyQ);
    EXPECT_EQ(get(0, kCross), 0);
    EXPECT_EQ(get(0, kCross, 1), kKeyQ);
    tui_psx_binds_set_slot(ini().c_str(), 0, kCross, 0, 0);  // clearing leaves the other slot
    EXPECT_EQ(get(0, kCross, 1), kKeyQ);
}

// After any change the file is the launcher's: its header, its key order,
// the alternates after a comma; comments and foreign lines are gone.
TEST_F(PsxBindsStore, ChangesRewriteTheWholeFileInTheLaunchersLayout) {
    load("# mine\n[player1]\ncross = X\ncustom = 1\n");
    tui_psx_binds_set_slot(ini().c_str(), 0, kTriangle, 1, kMouse1);
    EXPECT_EQ(read_text(ini()), defaults_with("triangle  = A\n", "triangle  = A, Mouse1\n"));

    tui_psx_binds_set_slot(ini().c_str(), 0, kTriangle, 0, 0);
    EXPECT_EQ(read_text(ini()), defaults_with("triangle  = A\n", "triangle  = None, Mouse1\n"));

    tui_psx_binds_reset(ini().c_str(), 0);
    EXPECT_EQ(read_text(ini()), defaults_file());
}

TEST_F(PsxBindsStore, PlayersPastFiveReadUnboundAndChangeNothing) {
    load("[player1]\ncross = X\n");
    write_text(ini(), "untouched");
    EXPECT_EQ(get(5, kCross), 0);
    EXPECT_EQ(get(0, 24), 0);
    tui_psx_binds_set_slot(ini().c_str(), 6, kCross, 0, kKeyQ);
    tui_psx_binds_set_slot(ini().c_str(), -1, kCross, 0, kKeyQ);
    tui_psx_binds_set_slot(ini().c_str(), 0, 24, 0, kKeyQ);
    EXPECT_EQ(read_text(ini()), "untouched");
}

// A keybinds.ini that is there but cannot be read keeps the player's
// bindings on disk; a replacement that fails (full disk, crash) leaves the
// old file whole. Either way the change lives on in memory.
TEST_F(PsxBindsStore, UnreadableOrUnreplaceableFileKeepsItsText) {
    const std::string text = "[player1]\ncross = Q\n";
    write_text(ini(), text);
    g_fail_open_path = ini();
    tui_psx_binds_init(ini().c_str());
    tui_psx_binds_set_slot(ini().c_str(), 0, kCross, 0, kKeyW);
    g_fail_open_path.clear();
    EXPECT_EQ(read_text(ini()), text);
    EXPECT_EQ(get(0, kCross), kKeyW);

    load(text);
    g_fail_rename = true;
    tui_psx_binds_set_slot(ini().c_str(), 0, kCross, 0, kKeyX);
    g_fail_rename = false;
    EXPECT_EQ(read_text(ini()), text);
    EXPECT_EQ(get(0, kCross), kKeyX);
}

}  // namespace
