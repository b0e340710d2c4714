#include "platform/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

// A stand-in "zenity" on PATH: it records its arguments one a line and
// answers as the script says.
class FileDialog : public ::testing::Test {
protected:
    fs::path dir;
    std::string old_path;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("bx_dialog_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const char* p = std::getenv("PATH");
        old_path = p ? p : "";
        setenv("PATH", dir.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(dir);
    }
    void fake_zenity(const std::string& body) {
        const fs::path script = dir / "zenity";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                              << (dir / "args.txt").string() << "\"\n"
                              << body;
        fs::permissions(script, fs::perms::owner_all);
    }
};

TEST_F(FileDialog, PickedPathReachesTheCallerUnchanged) {
    fake_zenity("printf '%s\\n' '/games/My Game \xC3\xA9/disc 1.cue'\nexit 0\n");
    std::string out;
    ASSERT_TRUE(
        BrantovexV4::platform_open_file_dialog("Pick $(reboot)", {{"Discs", "*.cue;*.bin"}}, &out));
    EXPECT_EQ(out, "/games/My Game \xC3\xA9/disc 1.cue");
    std::ifstream in(dir / "args.txt");
    std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(args,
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
