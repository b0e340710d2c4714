// launcher-window.ini: the value check, where the file lives, and a size
// too small to keep leaving the old file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "disc/disc_test_util.h"
#include "fakes/rename_fake.h"
#include "launcher/launcher_window_ini.h"

namespace {

using disc_test::TempDir;
using disc_test::write_text;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(LauncherWindowIni, ValueCheck) {
    // A result of 0 means refused. The range is 200 to 16384 with both ends included; blanks and
    // line ends may follow the digits but not lead them, and a number too large for 64 bits is
    // refused instead of wrapping.
    const struct {
        const char* text;
        int want;
    } cases[] = {{"1300", 1300},
                 {"1300 \r\n", 1300},
                 {"200\t", 200},
                 {"16384", 16384},
                 {"199", 0},
                 {"16385", 0},
                 {"1200x", 0},
                 {" 1200", 0},
                 {"", 0},
                 {"-300", 0},
                 {"99999999999999999999", 0}};
    for (const auto& c : cases) EXPECT_EQ(launcher_window_dimension(c.text), c.want) << c.text;
    EXPECT_EQ(launcher_window_dimension(nullptr), 0);
}

TEST(LauncherWindowIni, PathBesideTheConfiguration) {
    // Both kinds of slash end the folder part, whatever the platform; a bare file name gives a
    // bare result.
    EXPECT_EQ(launcher_window_ini_path("/games/x/config.ini"), "/games/x/launcher-window.ini");
    EXPECT_EQ(launcher_window_ini_path("C:\\g\\config.ini"), "C:\\g\\launcher-window.ini");
    EXPECT_EQ(launcher_window_ini_path("config.ini"), "launcher-window.ini");
    EXPECT_EQ(launcher_window_ini_path(""), "");
    EXPECT_EQ(launcher_window_ini_path(nullptr), "");
    // The new path would have 1010 + 1 + 19 = 1030 characters. It is refused with an empty result,
    // since a cut path would name some other file.
    EXPECT_EQ(launcher_window_ini_path((std::string(1010, 'd') + "/config.ini").c_str()), "");
}

TEST(LauncherWindowIni, ReadFallsBackToTheDefaultSize) {
    TempDir dir;
    const std::string path = dir.file("launcher-window.ini");
    // One bad or missing dimension drops both, so width 199 with height 700 gives 1100 by 880 and
    // not a mixture. Of two valid rows the later wins.
    const struct {
        const char* text;
        int w, h;
    } cases[] = {
        {"# c\nlogical_width=1300 \r\nlogical_height=700\n", 1300, 700},
        {"logical_width=199\nlogical_height=700\n", 1100, 880},
        {"logical_width=1200x\nlogical_height=700\n", 1100, 880},
        {" logical_width=900\nlogical_height=700\n", 1100, 880},
        {"logical_width=900\nlogical_width=950\nlogical_height=700\n", 950, 700},
    };
    for (const auto& c : cases) {
        write_text(path, c.text);
        // Starting at 0 shows that the read stores a size even when it falls back.
        int w = 0, h = 0;
        launcher_window_ini_read(path, &w, &h);
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
    int w = 0, h = 0;
    launcher_window_ini_read(dir.file("missing.ini"), &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
}

TEST(LauncherWindowIni, WriteKeepsTheOldFileForABadSizeOrAFailedReplace) {
    TempDir dir;
    const std::string path = dir.file("launcher-window.ini");
    // The checks below need this file in place, so the test stops here if it cannot be written.
    ASSERT_TRUE(launcher_window_ini_write(path, 1300, 700));
    const std::string good =
        "# Launcher dimensions in logical UI units.\nlogical_width=1300\nlogical_height=700\n";
    EXPECT_EQ(read_all(path), good);
    EXPECT_FALSE(launcher_window_ini_write(path, 199, 700));
    EXPECT_FALSE(launcher_window_ini_write(path, 1300, 16385));
    // The size is valid this time, so the failed rename alone must give the false result and leave
    // the old file.
    g_fail_rename = true;
    EXPECT_FALSE(launcher_window_ini_write(path, 900, 700));
    g_fail_rename = false;
    EXPECT_EQ(read_all(path), good);
}

}  // namespace
