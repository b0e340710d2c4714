// The INI key writer: one key set in place while every other line keeps
// its text and order, and a file that cannot be read or replaced left as it
// was.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "binding_test_text.h"
#include "disc/disc_test_util.h"
#include "fakes/open_fake.h"
#include "fakes/rename_fake.h"
#include "launcher/launcher_ini_kv.h"

namespace {

using disc_test::TempDir;
using disc_test::write_text;

// The table compares this by its text, so it stays distinct from "", which makes the case start
// with an existing but empty file.
constexpr const char* kNoFile = "\x01";  // the case starts without a file

TEST(IniKvWrite, SetsOneKeyAndKeepsEveryOtherLine) {
    struct Case {
        const char* name;
        const char* before;
        const char* key;
        const char* value;
        const char* after;
    };
    // A replaced line is rebuilt as "Key = value", so "  turbo=F1" loses its indent and its own
    // letter case and becomes "Turbo = Tab". A key that is not there yet goes after the section's
    // last line with text, which keeps the blank lines next to the following header. A new section
    // at the end of the file gets one blank line before it, unless one is already there.
    const Case cases[] = {
        {"no file", kNoFile, "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
        {"empty file", "", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
        {"missing section after text", "[Video]\nscale = 2\n", "Turbo", "Tab",
         "[Video]\nscale = 2\n\n[KeyMap]\nTurbo = Tab\n"},
        {"missing section after a blank line", "[Video]\nscale = 2\n\n", "Turbo", "Tab",
         "[Video]\nscale = 2\n\n[KeyMap]\nTurbo = Tab\n"},
        {"header in lower case", "[keymap]\nPause = P\n", "Turbo", "Tab",
         "[keymap]\nPause = P\nTurbo = Tab\n"},
        {"key replaced, case ignored", "[KeyMap]\n  turbo=F1\nPause = P\n", "Turbo", "Tab",
         "[KeyMap]\nTurbo = Tab\nPause = P\n"},
        {"key twice: the first only", "[KeyMap]\nTurbo = F1\nTurbo = F2\n", "Turbo", "Tab",
         "[KeyMap]\nTurbo = Tab\nTurbo = F2\n"},
        {"commented assignment revived", "[KeyMap]\n# Turbo = F1\nPause = P\n", "Turbo", "Tab",
         "[KeyMap]\nTurbo = Tab\nPause = P\n"},
        {"active line wins over a comment", "[KeyMap]\n#Turbo = F1\nTurbo = F2\n", "Turbo", "Tab",
         "[KeyMap]\n#Turbo = F1\nTurbo = Tab\n"},
        {"a comment that is not an assignment", "[KeyMap]\n# Turbo is fast-forward\n", "Turbo",
         "Tab", "[KeyMap]\n# Turbo is fast-forward\nTurbo = Tab\n"},
        {"semicolon lines are not comments", "[KeyMap]\n;Turbo = F1\n", "Turbo", "Tab",
         "[KeyMap]\n;Turbo = F1\nTurbo = Tab\n"},
        {"Turbo never touches TurboToggle", "[KeyMap]\nTurboToggle = F9\n", "Turbo", "Tab",
         "[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n"},
        {"duplicate section: the first only",
         "[KeyMap]\nPause = P\n[Video]\n[KeyMap]\nTurbo = F1\n", "Turbo", "Tab",
         "[KeyMap]\nPause = P\nTurbo = Tab\n[Video]\n[KeyMap]\nTurbo = F1\n"},
        {"blank lines before the next section", "[KeyMap]\nPause = P\n\n \t\n[Video]\nscale = 2\n",
         "Turbo", "Tab", "[KeyMap]\nPause = P\nTurbo = Tab\n\n \t\n[Video]\nscale = 2\n"},
        {"section of blank lines only", "[KeyMap]\n\n[Video]\n", "Turbo", "Tab",
         "[KeyMap]\nTurbo = Tab\n\n[Video]\n"},
        {"CR LF comes back as LF", "; top\r\n[KeyMap]\r\nTurbo = F1\r\n[Video]\r\nx = 1\r", "Turbo",
         "Tab", "; top\n[KeyMap]\nTurbo = Tab\n[Video]\nx = 1\n"},
        {"indented header", "  [KeyMap]\nPause = P\n", "Turbo", "Tab",
         "  [KeyMap]\nPause = P\nTurbo = Tab\n"},
        {"a prefix of the section name is another section", "[Key]\nTurbo = F1\n", "Turbo", "Tab",
         "[Key]\nTurbo = F1\n\n[KeyMap]\nTurbo = Tab\n"},
        {"null value", "[KeyMap]\nTurbo = F1\n", "Turbo", nullptr, "[KeyMap]\nTurbo = \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so that "no file" cannot find the file an earlier case
        // wrote.
        TempDir dir;
        const std::string path = dir.file("config.ini");
        // The conversion to std::string makes this compare characters; two const char* would
        // compare addresses.
        if (std::string(c.before) != kNoFile) write_text(path, c.before);
        launcher_ini_kv_write(path.c_str(), "KeyMap", c.key, c.value);
        // The whole text is compared, so a change to a line the key does not own fails the case as
        // well.
        EXPECT_EQ(read_text(path), c.after);
    }
}

TEST(IniKvWrite, LongValuesAreCutToTheLine) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", std::string(2000, 'x').c_str());
    // The line is cut at 767 characters before its newline. "Turbo = " takes 8 of them, so 759 of
    // the 2000 x's remain, and the line still ends properly.
    EXPECT_EQ(read_text(path), "[KeyMap]\nTurbo = " + std::string(767 - 8, 'x') + "\n");
}

// A full disk or a crash between writing and renaming: config.ini holds the
// player's other settings too, and none of them may be lost.
TEST(IniKvWrite, FailedReplacementOrUnreadableFileLeavesTheFile) {
    TempDir dir;
    const std::string path = dir.file("config.ini");
    // The one CR LF is deliberate: a completed write turns it into LF, so equal text shows that
    // the file was not rewritten at all.
    const std::string text = "[Video]\nscale = 2\r\n[KeyMap]\nTurbo = F1\n";
    write_text(path, text);

    g_fail_rename = true;
    launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "Tab");
    g_fail_rename = false;
    EXPECT_EQ(read_text(path), text);

    // The error is EIO because a file that does not exist is a normal start, answered with a new
    // file holding one section. Taking a failed read for that case would replace [Video] and
    // everything else with just [KeyMap].
    g_fail_open_path = path;
    g_fail_open_errno = EIO;
    launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "Tab");
    // Cleared before the check, which has to open the same path itself.
    g_fail_open_path.clear();
    EXPECT_EQ(read_text(path), text);
}

}  // namespace
