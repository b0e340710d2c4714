// The launcher's desktop dialogs through a stand-in zenity: titles, filters,
// results, the extension check and its refusal, the self-test.
#include "launcher/platform/launcher_file_dialogs.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/zenity_fake.h"

namespace {

using LauncherDialogs = ZenityFake;

// The count is passed beside this array in each call, because it has no terminating null.
const char* const kDiscs[] = {"*.cue", "*.bin"};

TEST(LauncherDialogExtension, Table) {
    const char* const any[] = {"*"};
    const char* const dotted_any[] = {"*.*"};
    // Holds a null and an empty entry on purpose: both must be passed over without matching. Even
    // the exact name "disc.cue" is no match, as it lacks the "*." form.
    const char* const no_star[] = {"disc.cue", "cue", nullptr, ""};
    const struct {
        const char* path;
        const char* const* patterns;
        int count;
        int want;
    } cases[] = {
        {"/games/GAME.CUE", kDiscs, 2, 1},
        {"/games/track.bin", kDiscs, 2, 1},
        {"/games/game.cue.bak", kDiscs, 2, 0},  // extension .bak
        {"C:\\games\\Game.Cue", kDiscs, 2, 1},
        {"/games.d/README", kDiscs, 2, 0},  // the folder's dot is not the name's
        {"/games/README", any, 1, 1},
        {"/games/README", dotted_any, 1, 1},
        {"/games/disc.cue", no_star, 4, 0},  // no "*." pattern accepts anything
        {"/games/x.", kDiscs, 2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_file_extension_allowed(c.path, c.patterns, c.count), c.want) << c.path;
}

TEST_F(LauncherDialogs, OpenAcceptsAMatchingFile) {
    fake_zenity("printf '%s\\n' '/games/GAME.CUE'\n");
    char buf[64] = "old";
    // A null title becomes "Select file", while an empty one is passed on as it is, as the refusal
    // test shows.
    EXPECT_EQ(launcher_try_pick_file(nullptr, kDiscs, 2, "PS1 discs", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/games/GAME.CUE");
    EXPECT_EQ(args(),
              "--file-selection\n--title=Select file\n--file-filter=PS1 discs | *.cue *.bin\n");
    // Eight bytes hold seven characters and the terminator. The cut text "/games/" has no
    // extension, yet the pick succeeds, so the check must have seen the full path.
    char small[8];
    EXPECT_EQ(launcher_pick_file("t", kDiscs, 2, nullptr, small, sizeof small), 1);
    EXPECT_STREQ(small, "/games/");  // cut to the buffer
    EXPECT_EQ(args(), "--file-selection\n--title=t\n--file-filter=*.cue *.bin\n");
}

TEST_F(LauncherDialogs, RefusedExtensionShowsOneWarning) {
    // One script plays both dialogs. When the first argument is --warning it exits at once with no
    // output; otherwise it prints a path whose last extension, .bak, is not in the filter.
    fake_zenity("case \"$1\" in --warning) exit 0;; esac\nprintf '%s\\n' '/games/game.cue.bak'\n");
    char buf[64] = "old";
    EXPECT_EQ(launcher_try_pick_file("", kDiscs, 2, nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // Both runs are in one record: the picker first, then a single warning. A second picker or
    // warning would add lines here.
    EXPECT_EQ(args(),
              "--file-selection\n--title=\n--file-filter=*.cue *.bin\n"
              "--warning\n--no-markup\n--title=Select file\n"
              "--text=That file type is not allowed for this picker.\nPlease choose a file "
              "matching the filter (for PlayStation discs, select the .cue sheet).\n");
}

TEST_F(LauncherDialogs, CancelAndStartFailure) {
    char buf[64] = "old";
    // No zenity on PATH: the router falls back to the built-in browser.
    EXPECT_EQ(launcher_try_pick_file("t", kDiscs, 2, nullptr, buf, sizeof buf), -1);
    // In the "try" calls -1 means that no dialog could be shown, while 0 means that the user
    // cancelled or the file was refused. The plain calls return 0 for both, as the folder pick
    // below shows.
    EXPECT_EQ(launcher_try_pick_save_file("t", nullptr, 0, nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(launcher_try_pick_folder("t", buf, sizeof buf), -1);
    EXPECT_EQ(launcher_pick_folder("t", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    fake_zenity("exit 1\n");  // cancelled
    // Refilled so that the empty text checked next can only come from the cancelled call.
    std::snprintf(buf, sizeof buf, "old");
    EXPECT_EQ(launcher_try_pick_file("t", kDiscs, 2, nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // A size of 0 or a null buffer leaves no room for a result, so the call gives -1 even though
    // zenity can be started.
    EXPECT_EQ(launcher_try_pick_file("t", kDiscs, 2, nullptr, buf, 0), -1);
    EXPECT_EQ(launcher_try_pick_file("t", kDiscs, 2, nullptr, nullptr, 8), -1);
    // Reading the record also empties it. This drops the cancelled dialog's arguments, so the
    // check below sees only the call with size 0.
    args();
    EXPECT_EQ(launcher_pick_file("t", kDiscs, 2, nullptr, buf, 0), 0);
    EXPECT_EQ(args(), "");  // no dialog for a size of 0
}

TEST_F(LauncherDialogs, SaveAsksBeforeReplacingAndTitlesStayWhole) {
    fake_zenity("printf '%s\\n' '/cards/new.mcd'\n");
    char buf[64];
    const char* const cards[] = {"*.mcd"};
    // Quotes, a semicolon and a tilde must reach zenity unchanged within a single argument, which
    // would fail if a shell parsed the title.
    EXPECT_EQ(launcher_try_pick_save_file("New \"card\"; rm -rf ~", cards, 1, "Memory cards", buf,
                                          sizeof buf),
              1);
    EXPECT_STREQ(buf, "/cards/new.mcd");
    EXPECT_EQ(args(),
              "--file-selection\n--save\n--confirm-overwrite\n--title=New \"card\"; rm -rf ~\n"
              "--file-filter=Memory cards | *.mcd\n");
    // The save dialog checks no extension.
    fake_zenity("printf '%s\\n' '/cards/new.txt'\n");
    // The .txt path is accepted under a *.mcd filter, where the open dialog would refuse it.
    EXPECT_EQ(launcher_pick_save_file(nullptr, cards, 1, nullptr, buf, sizeof buf), 1);
    EXPECT_EQ(args(),
              "--file-selection\n--save\n--confirm-overwrite\n--title=Save file\n"
              "--file-filter=*.mcd\n");
    EXPECT_EQ(launcher_try_pick_folder(nullptr, buf, sizeof buf), 1);
    EXPECT_EQ(args(), "--file-selection\n--directory\n--title=Select folder\n");
    EXPECT_EQ(launcher_pick_rom(buf, sizeof buf), 1);
    EXPECT_EQ(args(), "--file-selection\n--title=Select game file\n");
}

TEST_F(LauncherDialogs, AvailableNeedsZenityAndADisplay) {
    // A display without zenity is not enough. The steps below add zenity, which gives 1, then take
    // the display away, which gives 0 again.
    setenv("DISPLAY", ":99", 1);
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    fake_zenity("exit 0\n");
    EXPECT_EQ(launcher_native_file_picker_available(), 1);
    unsetenv("DISPLAY");
    // Both display variables have to go before an installed zenity alone can be tested.
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
}

TEST_F(LauncherDialogs, SelfTest) {
    fake_zenity("printf '%s\\n' '/games/game.cue'\n");
    // Empty, "0" and "false" all count as off: the self-test returns 0, prints nothing and opens
    // no report.
    for (const char* off : {"", "0", "false"}) {
        setenv("TARVO_UI_PICKER_SELFTEST", off, 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(launcher_file_picker_selftest(), 0) << off;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    setenv("TARVO_UI_PICKER_SELFTEST", "1", 1);
    setenv("DISPLAY", ":99", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n[picker-selftest] result=1 "
              "path=[/games/game.cue]\n[picker-selftest] builtin_fallback=no\n");
    // The environment belongs to the whole process, so a value left here would switch the
    // self-test on for later tests.
    unsetenv("TARVO_UI_PICKER_SELFTEST");
}

}  // namespace
