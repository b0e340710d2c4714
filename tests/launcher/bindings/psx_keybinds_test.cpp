// keybinds.ini on the game side: reading lines into codes, the file it
// writes and reads back, where the file lies, what a held key does to the
// pad word and the sticks, and the two file faults (a long comment parsed as
// a binding, a read error replacing the player's file).
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "binding_test_text.h"
#include "disc/disc_test_util.h"
#include "fakes/mouse_fake.h"
#include "fakes/open_fake.h"
#include "host/bindings/psx_keybinds.h"

namespace {

using disc_test::TempDir;
using disc_test::write_text;

// Positions in a player's 24-entry table, shared by the getters, the setters and kDefaults:
// kDefaults[kCross] is 27, the X key, and kDefaults[kStart] is 40, Return. Indices from 16 up are
// stick directions, which have no bit in the pad word.
constexpr int kUp = 0, kDown = 1, kCross = 4, kL1 = 8, kStart = 14, kLsUp = 16, kRsLeft = 22;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Collects a player's 24 codes through the public getters, so that one comparison covers a whole
// table and a stray change in another slot shows up too. With alt set it reads the second code of
// each input.
std::vector<int> row(int player, bool alt = false) {
    std::vector<int> out;
    for (int i = 0; i < 24; i++)
        out.push_back(alt ? psx_keybinds_get_button_alt(player, i)
                          : psx_keybinds_get_button(player, i));
    return out;
}

// SDL scancodes in input order. The arrows 82, 81, 80, 79 stand twice, for the d-pad at 0 to 3 and
// the left stick at 16 to 19, so one arrow key drives both. The right stick starts unbound, with
// 0.
const std::vector<int> kDefaults = {82, 81, 80, 79,  27, 22, 29, 4,  20, 26, 8, 21,
                                    23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

// The binding tables belong to the keybinds module and outlive a test, so the fixture puts players
// 1 to 5 back to their defaults before each one. Tests then call psx_keybinds_init with a program
// path inside a temporary folder and look at the tables, the file and the printed line.
class PsxKeybinds : public ::testing::Test {
protected:
    void SetUp() override {
        for (int p = 1; p <= 5; p++) psx_keybinds_reset_player(p);
        g_mouse_fake_buttons = 0;
        g_fail_open_path.clear();
    }
    // Also runs after a failed ASSERT, so a test that stops halfway leaves neither a failing path
    // nor a held mouse button to the next one.
    void TearDown() override {
        g_fail_open_path.clear();
        g_mouse_fake_buttons = 0;
    }
    // Reads the text as keybinds.ini of a program in the temporary folder.
    std::string load(const std::string& text) {
        // The file has to exist before init runs: with none there, init would write one from the
        // current tables instead of reading.
        write_text(ini(), text);
        testing::internal::CaptureStdout();
        // game.exe is not created; its path just tells init which folder to use.
        psx_keybinds_init(dir.file("game.exe").c_str());
        return testing::internal::GetCapturedStdout();
    }
    std::string ini() const { return dir.file("keybinds.ini"); }
    TempDir dir;
};

TEST_F(PsxKeybinds, BindingLinesGiveTheirCodes) {
    // Keyboard codes are SDL scancodes, below 512. Mouse button n is 512 + n, so Mouse1 is 513 and
    // Mouse3, also called rmb, is 515. 0 means unbound.
    struct Case {
        const char* text;
        int player, input, primary, alt;
    };
    // For L1 the value 20 is the default Q, so a case that expects 20 shows that its "l1 = P"
    // line, which would give 19, was ignored. An unknown key name does count as a binding line and
    // stores 0.
    const Case cases[] = {
        {"[player1]\ncross = X, Mouse1\n", 1, kCross, 27, 513},
        {"[player1]\ncross = None, Mouse1\n", 1, kCross, 0, 513},
        {"[player1]\ncross = X, Mouse1\ncross = X\n", 1, kCross, 27, 0},  // no comma clears
        {"[player1]\nCross = x\n", 1, kCross, 27, 0},
        {"[player1]\ncross = Mouse Left\n", 1, kCross, 513, 0},
        {"[player1]\ncross = LMB, rmb\n", 1, kCross, 513, 515},
        {"[player1]\ncross = Enter, ESC\n", 1, kCross, 40, 41},
        {"[player1]\ncross = Right Shift, lctrl\n", 1, kCross, 229, 224},
        {"[player1]\ncross = Keypad +, Mouse x2\n", 1, kCross, 87, 517},
        {"[player1]\ncross = Bogus, Nothing\n", 1, kCross, 0, 0},
        {"[player1]\ncross = , Q\n", 1, kCross, 0, 20},
        {"[player1]\r\n  start\t=  Space ,  \r\n", 1, kStart, 44, 0},
        {"[player1]\nrs_left = Mouse3\n", 1, kRsLeft, 515, 0},
        {"[player 1]\nl1 = P\n", 1, kL1, 19, 0},
        {"[player +2]\nl1 = P\n", 2, kL1, 19, 0},
        {"[player5\nl1 = P\n", 5, kL1, 19, 0},   // a missing "]" is tolerated
        {"[Player1]\nl1 = P\n", 1, kL1, 20, 0},  // not a player section
        {"[player6]\nl1 = P\n[player0]\nl1 = P\n", 1, kL1, 20, 0},
        {"l1 = P\n[player1]\n", 1, kL1, 20, 0},  // before the first section
        {"[player1]\nl1 = P\n[other]\nl1 = O\n", 1, kL1, 19, 0},
        {"[player1]\nl1 P\nbogus = P\n; l1 = P\n# l1 = P\n", 1, kL1, 20, 0},
    };
    for (const Case& c : cases) {
        // Puts the defaults back by hand, since the loop stays inside one test; a case must not
        // see what the one before it bound.
        SetUp();
        load(c.text);
        EXPECT_EQ(psx_keybinds_get_button(c.player, c.input), c.primary) << c.text;
        EXPECT_EQ(psx_keybinds_get_button_alt(c.player, c.input), c.alt) << c.text;
    }
}

TEST_F(PsxKeybinds, APlayerLeftWithNoPrimaryGetsTheDefaultsOneBindingIsKept) {
    // Player 2 ends up without a primary, player 3 with exactly one, which is the border between
    // refilling a table and keeping it.
    std::string all_none = "[player2]\n", one_bound = "[player3]\n";
    for (int i = 0; i < 24; i++) {
        all_none += std::string(psx_keybinds_button_name(i)) + " = None\n";
        one_bound += std::string(psx_keybinds_button_name(i)) + (i == kL1 ? " = P\n" : " = None\n");
    }
    // The second [player2] section adds an alternate to the first. An alternate alone does not
    // count as a binding, so player 2 still gets the default primaries.
    load(all_none + "[player2]\ncross = None, Mouse2\n" + one_bound);
    EXPECT_EQ(row(2), kDefaults);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, kCross), 514) << "alternates stay as read";
    // One primary is enough to keep the table as read: the other 23 stay 0 and are not filled from
    // the defaults.
    std::vector<int> only_l1(24, 0);
    only_l1[kL1] = 19;
    EXPECT_EQ(row(3), only_l1);
    EXPECT_EQ(row(1), kDefaults);
}

TEST_F(PsxKeybinds, AFileWithoutBindingsIsReadAndNeverRewritten) {
    // An empty file, and one with an unknown section and a player number out of range. Neither
    // binds anything, yet both exist, so init must report them as loaded and leave their bytes
    // alone.
    for (const char* text : {"", "[controller]\nenabled = true\n[player9]\ncross = Q\n"}) {
        SetUp();
        const std::string out = load(text);
        EXPECT_EQ(read_text(ini()), text);
        EXPECT_EQ(out, "[Keybinds] Loaded " + ini() + "\n");
        for (int p = 1; p <= 5; p++) EXPECT_EQ(row(p), kDefaults) << text;
    }
}

// The tail of a long comment line once arrived as a line of its own and
// changed the player's keys.
TEST_F(PsxKeybinds, TheTailOfALongCommentLineIsNoBinding) {
    // Read in pieces of 255 characters, the third piece was "   cross = Q".
    const std::string comment = long_comment("cross = Q");
    // The check depends on where cuts of 255 characters fall: at 255 and 510, which leaves a third
    // piece of 90. With another length the tail could land elsewhere and the test would pass
    // without proving anything.
    ASSERT_EQ(comment.size(), 600u);
    // The comment lies inside player 1's section, so a tail taken for a line would turn cross from
    // 27 into 20.
    load("[player1]\n" + comment + "\n");
    EXPECT_EQ(row(1), kDefaults);
}

TEST_F(PsxKeybinds, AMissingFileIsWrittenAndReadsBackTheSameTables) {
    // The changes cover the forms a line can take: both codes, an alternate without a primary, a
    // key name that contains a space and a sign, and a code without a name. Init finds no file and
    // writes these current tables, not the defaults.
    psx_keybinds_set_button(1, kCross, SDL_SCANCODE_K);
    psx_keybinds_set_button_alt(1, kCross, 513);
    psx_keybinds_set_button_alt(2, kStart, SDL_SCANCODE_SPACE);
    psx_keybinds_set_button(2, kStart, 0);
    psx_keybinds_set_button(4, kRsLeft, SDL_SCANCODE_KP_PLUS);
    psx_keybinds_set_button(5, kLsUp, 600);  // no name: written as None
    std::vector<std::vector<int>> before;
    // Two rows for each player: primaries at 2 * (p - 1), alternates right after them.
    for (int p = 1; p <= 5; p++) before.push_back(row(p)), before.push_back(row(p, true));
    // Index 8 is player 5's primaries, 2 * (5 - 1). Code 600 is written as None and so comes back
    // as 0; the player's other primaries keep the table from being refilled.
    before[8][kLsUp] = 0;

    testing::internal::CaptureStdout();
    psx_keybinds_init(dir.file("game.exe").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + ini() + "\n");
    const std::string text = read_text(ini());
    // rfind with position 0 can match at the very start only, so this is a "begins with" test.
    EXPECT_EQ(text.rfind("# Brantovex Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("\n# assert the input:  cross = X, Mouse1\n#\n"), std::string::npos);
    EXPECT_NE(text.find("(route a port to \"Keyboard\").\n\n[player1]\nup        = Up\n"),
              std::string::npos);
    EXPECT_NE(text.find("\ncross     = K, Mouse1\n"), std::string::npos);
    EXPECT_NE(text.find("\nstart     = None, Space\n"), std::string::npos);
    EXPECT_NE(text.find("\nrs_left   = Keypad +\n"), std::string::npos);
    // rs_right is input 23, the last one, so this also pins the blank line and the order between
    // two players' sections.
    EXPECT_NE(text.find("\nrs_right  = None\n\n[player2]\n"), std::string::npos);

    // Without this the tables would still hold the values from before the write, and the
    // comparison would pass even if nothing were read.
    for (int p = 1; p <= 5; p++) psx_keybinds_reset_player(p);
    load(text);
    for (int p = 1; p <= 5; p++) {
        EXPECT_EQ(row(p), before[2 * (p - 1)]) << "player " << p;
        EXPECT_EQ(row(p, true), before[2 * (p - 1) + 1]) << "player " << p;
    }
    EXPECT_EQ(read_text(ini()), text);
}

// An existing file that cannot be read once was replaced by the defaults.
TEST_F(PsxKeybinds, AFileThatCannotBeReadIsLeftAlone) {
    // Readable, this file would make cross 20. The defaults at the end therefore show that nothing
    // was read, and the unchanged text shows that nothing was written.
    const std::string text = "[player1]\ncross = Q\n";
    write_text(ini(), text);
    // Set after the file is written and cleared before it is read back, so that the failure is
    // aimed at the open inside init.
    g_fail_open_path = ini();
    testing::internal::CaptureStdout();
    psx_keybinds_init(dir.file("game.exe").c_str());
    // Neither the "Loaded" nor the "Wrote" line may appear.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    g_fail_open_path.clear();
    EXPECT_EQ(read_text(ini()), text);
    EXPECT_EQ(row(1), kDefaults);
}

TEST_F(PsxKeybinds, TheFileLiesInTheProgramsFolder) {
    struct Case {
        std::string program, file;
    };
    const std::string d = dir.path.string();
    mkdir((d + "/bin").c_str(), 0755);
    mkdir((d + "/noext").c_str(), 0755);
    // The last two programs name no folder, so their file is expected in the current one, which is
    // why the test changes into the temporary folder first.
    const Case cases[] = {
        {d + "/bin/game.exe", d + "/bin/keybinds.ini"},
        {d + "/noext", d + "/noext/keybinds.ini"},  // no dot: a folder
        {d + "/bin/", d + "/bin/keybinds.ini"},
        {"game.exe", d + "/keybinds.ini"},  // the current folder
        {"", d + "/keybinds.ini"},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    ASSERT_EQ(chdir(d.c_str()), 0);
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        psx_keybinds_init(c.program.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(exists(c.file)) << c.program;
        // Several cases expect the same file, such as "/bin/game.exe" and "/bin/". One left over
        // would satisfy the next case even if init wrote nothing there.
        std::remove(c.file.c_str());
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(PsxKeybinds, HeldKeysMakeThePadWordAndTheSticks) {
    // The word is active low: -1 means nothing held and a held input clears its bit. X, Return and
    // Right Shift clear 0x4000, 0x0008 and 0x0001, which turns 0xFFFF into 0xBFF6. The mouse mask
    // has bit n - 1 for button n. The sticks are left x, left y, right x, right y.
    struct Case {
        std::vector<int> keys;
        uint32_t mouse;
        int word;
        std::vector<int> sticks;
    };
    // Opposite directions both clear their bits in the word, but an axis can hold one value, and
    // there down and right win with 255.
    const Case cases[] = {
        {{}, 0, -1, {0x80, 0x80, 0x80, 0x80}},
        {{SDL_SCANCODE_UP}, 0, int(0xFFFFFFEF), {0x80, 0, 0x80, 0x80}},
        {{SDL_SCANCODE_UP, SDL_SCANCODE_DOWN}, 0, int(0xFFFFFFAF), {0x80, 255, 0x80, 0x80}},
        {{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}, 0, int(0xFFFFFF5F), {255, 0x80, 0x80, 0x80}},
        {{SDL_SCANCODE_X, SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT},
         0,
         int(0xFFFFBFF6),
         {0x80, 0x80, 0x80, 0x80}},
        {{SDL_SCANCODE_J}, 0, -1, {0x80, 0x80, 0, 0x80}},          // right stick only
        {{}, 1u << 2, int(0xFFFF7FFF), {0x80, 0x80, 0x80, 0x80}},  // Mouse3 on square
        {{}, 1u << 1, -1, {0x80, 0x80, 0x80, 0x80}},               // Mouse2 bound nowhere
    };
    psx_keybinds_set_button(1, kRsLeft, SDL_SCANCODE_J);
    psx_keybinds_set_button_alt(1, 6, 515);  // square, Mouse3
    for (const Case& c : cases) {
        // Covers the scancodes, 0 to 511. Mouse codes start at 513 and lie beyond this array, so
        // they have to come from the mouse state, here the fake's mask.
        uint8_t keys[SDL_NUM_SCANCODES] = {};
        for (int k : c.keys) keys[k] = 1;
        g_mouse_fake_buttons = c.mouse;
        EXPECT_EQ(psx_keybinds_pad_word(keys, 1), c.word) << c.keys.size();
        // 0x80 is the centre; an axis without a held key must still read that after the call.
        uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
        psx_keybinds_sticks(keys, 1, sticks);
        EXPECT_EQ(std::vector<int>(sticks, sticks + 4), c.sticks);
        // The d-pad is bits 4 to 7. Up gives 0xEF, whose upper half is 0xE0, so it counts as
        // active; 0xBFF6 still has 0xF0 there and does not.
        EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), (c.word & 0xF0) != 0xF0 ? 1 : 0);
    }
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    keys[SDL_SCANCODE_UP] = 1;
    // Values no stick position in the table uses, so any write by the refused calls below would be
    // seen.
    uint8_t sticks[4] = {1, 2, 3, 4};
    for (int player : {0, 6}) {
        EXPECT_EQ(psx_keybinds_pad_word(keys, player), -1);
        EXPECT_EQ(psx_keybinds_dpad_active(keys, player), 0);
        psx_keybinds_sticks(keys, player, sticks);
    }
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
    psx_keybinds_sticks(nullptr, 1, sticks);
    psx_keybinds_sticks(keys, 1, nullptr);
    EXPECT_EQ(std::vector<int>(sticks, sticks + 4), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(PsxKeybinds, SettersMoveACodeOffThePlayersOtherSlots) {
    psx_keybinds_set_button_alt(1, kUp, SDL_SCANCODE_K);
    // The Up key sits on the d-pad and on the left stick by default. A setter clears the code from
    // all the player's other slots, so both lose it, while player 2 keeps his.
    psx_keybinds_set_button(1, kCross, SDL_SCANCODE_UP);  // from up, down-stick stays
    EXPECT_EQ(psx_keybinds_get_button(1, kUp), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, kLsUp), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_UP);
    EXPECT_EQ(psx_keybinds_get_button(2, kUp), SDL_SCANCODE_UP) << "other players keep theirs";
    // The removal crosses between primaries and alternates: setting a primary clears K from an
    // alternate, and the next setter does the reverse within one input.
    psx_keybinds_set_button(1, kDown, SDL_SCANCODE_K);  // from up's alternate
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kUp), 0);
    psx_keybinds_set_button_alt(1, kDown, SDL_SCANCODE_K);  // from down's own primary
    EXPECT_EQ(psx_keybinds_get_button(1, kDown), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kDown), SDL_SCANCODE_K);
    // 0 is exempt from the removal, as many slots may be unbound at once.
    psx_keybinds_set_button(1, kStart, 0);  // unbinding moves nothing
    EXPECT_EQ(psx_keybinds_get_button(1, kStart), 0);
    // Out of range: ignored, except that the alternate of player 0 or 6 is
    // player 1's, without the removal.
    psx_keybinds_set_button(6, kCross, 5);
    psx_keybinds_set_button(1, 24, 5);
    psx_keybinds_set_button_alt(0, kL1, SDL_SCANCODE_K);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kL1), SDL_SCANCODE_K);
    EXPECT_EQ(psx_keybinds_get_button_alt(7, kL1), SDL_SCANCODE_K);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kDown), SDL_SCANCODE_K);
    // Unlike the alternate getter, the primary getter does not fall back to player 1, whose cross
    // holds the Up key at this point.
    EXPECT_EQ(psx_keybinds_get_button(0, kCross), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 24), 0);
    EXPECT_EQ(psx_keybinds_get(), psx_keybinds_get());
    // The table behind the pointer counts from 0, so [1] is player 2. Player 1 lost his up binding
    // above.
    EXPECT_EQ(psx_keybinds_get()[1].up, SDL_SCANCODE_UP);
    EXPECT_EQ(psx_keybinds_button_count(), 24);
    EXPECT_STREQ(psx_keybinds_button_name(23), "rs_right");
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    EXPECT_STREQ(psx_keybinds_button_label(24), "?");
    psx_keybinds_reset_player(1);
    EXPECT_EQ(row(1), kDefaults);
    EXPECT_EQ(row(1, true), std::vector<int>(24, 0));
}

}  // namespace
