/*
 * Runs the open-file dialog against a fake zenity script and checks the arguments it receives, the
 * path that comes back, and that the output string stays as it was when nothing is picked.
 */
#include "platform/file_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/zenity_fake.h"

using FileDialog = ZenityFake;

TEST_F(FileDialog, PickedPathReachesTheCallerUnchanged) {
    fake_zenity("printf '%s\\n' '/games/My Game \xC3\xA9/disc 1.cue'\nexit 0\n");
    std::string out;
    // The $(reboot) in the title must arrive letter for letter, which shows that no shell expands
    // it.
    ASSERT_TRUE(
        BrantovexV4::platform_open_file_dialog("Pick $(reboot)", {{"Discs", "*.cue;*.bin"}}, &out));
    EXPECT_EQ(out, "/games/My Game \xC3\xA9/disc 1.cue");
    EXPECT_EQ(args(),
              "--file-selection\n--title=Pick $(reboot)\n--file-filter=Discs | *.cue *.bin\n");
}

TEST_F(FileDialog, CancelOrNoDialogProgramLeavesTheOutputAlone) {
    std::string out = "before";
    EXPECT_FALSE(BrantovexV4::platform_open_file_dialog("t", {}, &out)) << "no zenity on PATH";
    fake_zenity("exit 1\n");  // the player cancelled
    EXPECT_FALSE(BrantovexV4::platform_open_file_dialog("t", {}, &out));
    fake_zenity("exit 0\n");  // confirmed with nothing chosen
    EXPECT_FALSE(BrantovexV4::platform_open_file_dialog("t", {}, &out));
    EXPECT_EQ(out, "before");
}
