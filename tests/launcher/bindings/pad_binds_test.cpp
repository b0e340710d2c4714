// input.ini through the launcher's gamepad store: the file it seeds and
// rewrites, the repairs on reading, remembered pads, their rows, names and
// labels, and a file that cannot be read or replaced.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "binding_test_text.h"
#include "disc/disc_test_util.h"
#include "file_fault_test.h"
#include "launcher/launcher_pad_binds.h"

namespace {

using disc_test::write_text;

constexpr const char* kGuid = "030000005e0400008e02000010010000";
constexpr int kUp = 0, kDown = 1, kCross = 6, kSquare = 7, kL2 = 9, kLsLeft = 18;

std::string fixture(const char* name) {
    return read_text(std::string(BRANTOVEX_BINDINGS_FIXTURES "/") + name);
}

// A GUID of 32 hex digits ending in the number.
std::string guid_n(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "0300000000000000000000000000%04x", n);
    return buf;
}

class PadBinds : public FileFaultTest {
protected:
    std::string load(const std::string& text) {
        write_text(ini(), text);
        tui_psx_pad_binds_init(path());
        return read_text(ini());
    }
    std::string label(const std::string& guid, int row) {
        char buf[32];
        tui_psx_pad_binds_label(path(), guid.c_str(), row, buf, sizeof buf);
        return buf;
    }
    std::string known(int n) {
        char guid[40], name[64];
        if (!tui_psx_pad_binds_known_at(path(), n, guid, sizeof guid, name, sizeof name))
            return "-";
        return std::string(guid) + " " + name;
    }
    const char* path() const { return ini_path.c_str(); }
    std::string ini() const { return ini_path; }
    std::string ini_path = dir.file("input.ini");
};

TEST_F(PadBinds, FirstUseSeedsTheFileAndReadsItBackUnchanged) {
    tui_psx_pad_binds_init(path());
    const std::string seeded = read_text(ini());
    EXPECT_EQ(seeded, fixture("input_seed.ini"));
    // Read again: nothing to repair, so not rewritten (its blank lines stay).
    tui_psx_pad_binds_init(path());
    EXPECT_EQ(read_text(ini()), seeded);
    EXPECT_EQ(label("", kCross), "a");
}

// An older file without stick rows is rewritten in today's layout; its
// comments and foreign sections ([controller] included) stay, a list is cut
// to its first element and "None" comes back as "none".
TEST_F(PadBinds, OlderFileIsRewrittenKeepingForeignLines) {
    EXPECT_EQ(load(fixture("input_legacy.ini")), fixture("input_legacy_rewritten.ini"));
    EXPECT_EQ(label("", kCross), "a");
    EXPECT_EQ(label("", kSquare), "(unbound)");
    EXPECT_EQ(label("", 15), "back");
    // CR LF lines are kept as LF lines.
    const std::string text =
        load("; top\r\n[controller]\r\nenabled = true\r\n[mapping]\r\nup = dpup\r\n");
    EXPECT_EQ(text.substr(0, text.find("[mapping]")), "; top\n[controller]\nenabled = true\n");
}

TEST_F(PadBinds, DpadDirectionClaimedTwiceIsRepaired) {
    const std::string stick = "ls_up = lefty-\n";
    load("[mapping]\nup = dpdown\ndown = dpdown\n" + stick);
    EXPECT_EQ(label("", kUp), "dpup");
    EXPECT_EQ(label("", kDown), "dpdown");
    EXPECT_NE(read_text(ini()).find("up        = dpup\n"), std::string::npos);

    const std::string kept = "[mapping]\nup = dpdown\ndown = a\n" + stick;
    EXPECT_EQ(load(kept), kept);  // nothing claimed twice: no repair, no rewrite
    EXPECT_EQ(label("", kUp), "dpdown");

    load(std::string("[mapping.") + kGuid + "]\nleft = dpright\n" + stick);
    EXPECT_EQ(label(kGuid, 2), "dpleft");  // a remembered pad's rows too
}

TEST_F(PadBinds, RowsTakeSdlElementNames) {
    tui_psx_pad_binds_init(path());
    struct Case {
        int row, kind, code, direction;
        const char* shown;
    };
    const Case cases[] = {
        {kLsLeft, 2, 0, -1, "leftx-"},  {kL2, 2, 4, 1, "lefttrigger+"},
        {kCross, 1, 0, 0, "a"},         {kSquare, 1, 14, 0, "dpright"},
        {kUp, 2, 99, -1, "axis-"},      {kDown, 1, 99, 0, "(unbound)"},
        {kCross, 0, 0, 0, "(unbound)"},
    };
    for (const Case& c : cases) {
        tui_psx_pad_binds_set(path(), kGuid, c.row, c.kind, c.code, c.direction);
        EXPECT_EQ(label(kGuid, c.row), c.shown) << c.row << " " << c.kind << " " << c.code;
    }
    // A remembered pad's cleared row is "none" in the file, which the game
    // reads as unbound: the label says so instead of showing [mapping].
    EXPECT_NE(read_text(ini()).find("cross     = none\n"), std::string::npos);
    EXPECT_EQ(label("", kCross), "a");
    EXPECT_EQ(label("ffff", kCross), "a");  // a pad not remembered shows [mapping]
    EXPECT_EQ(label(kGuid, 24), "(unbound)");
    EXPECT_EQ(tui_psx_pad_binds_set(path(), kGuid, 24, 1, 0, 0), 0);
    EXPECT_EQ(tui_psx_pad_binds_set(path(), "", kCross, 1, 0, 0), 0);

    // A new pad starts from [mapping]; a reset returns it to the defaults.
    load("[mapping]\ncross = b\nls_up = lefty-\n");
    tui_psx_pad_binds_remember(path(), kGuid, "Pad", -1);
    EXPECT_EQ(label(kGuid, kCross), "b");
    tui_psx_pad_binds_reset(path(), kGuid);
    EXPECT_EQ(label(kGuid, kCross), "a");
    EXPECT_EQ(label("", kCross), "b");
}

TEST_F(PadBinds, RemembersSixteenPadsAndReusesAFreedSlot) {
    tui_psx_pad_binds_init(path());
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(tui_psx_pad_binds_remember(path(), guid_n(i).c_str(), "Pad", 20), 1);
    const std::string full = read_text(ini());
    const std::string extra = guid_n(16);
    EXPECT_EQ(tui_psx_pad_binds_remember(path(), extra.c_str(), "Pad", 20), 0);
    EXPECT_EQ(tui_psx_pad_binds_rename(path(), extra.c_str(), "Mine"), 0);
    EXPECT_EQ(tui_psx_pad_binds_set(path(), extra.c_str(), kCross, 1, 1, 0), 0);
    EXPECT_EQ(tui_psx_pad_binds_reset(path(), extra.c_str()), 0);
    EXPECT_EQ(tui_psx_pad_binds_save_profile(path(), extra.c_str(), "X", 0, 5), 0);
    EXPECT_EQ(read_text(ini()), full);
    EXPECT_EQ(tui_psx_pad_binds_known_count(path()), 16);
    EXPECT_EQ(tui_psx_pad_binds_deadzone(path(), extra.c_str()), 10);

    EXPECT_EQ(tui_psx_pad_binds_delete(path(), guid_n(3).c_str()), 1);
    EXPECT_EQ(tui_psx_pad_binds_remember(path(), extra.c_str(), "Late", -1), 1);
    EXPECT_EQ(known(3), extra + " Late");
    const std::string text = read_text(ini());
    EXPECT_LT(text.find(guid_n(2) + " = Pad"), text.find(extra + " = Late"));
    EXPECT_LT(text.find(extra + " = Late"), text.find(guid_n(4) + " = Pad"));
    EXPECT_EQ(known(16), "-");

    // Read back: all sixteen with their deadzones.
    tui_psx_pad_binds_init(path());
    EXPECT_EQ(tui_psx_pad_binds_known_count(path()), 16);
    EXPECT_EQ(tui_psx_pad_binds_deadzone(path(), guid_n(15).c_str()), 20);
}

TEST_F(PadBinds, NamesAreStoredOnOneLineAndShownAsDisplayNames) {
    tui_psx_pad_binds_init(path());
    tui_psx_pad_binds_remember(path(), kGuid, "Evil\n[mapping]\r\nup = a\x01", -1);
    char name[64];
    tui_psx_pad_binds_name(path(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Evil [mapping]  up = a ");
    tui_psx_pad_binds_init(path());  // read back: one pad, rows untouched
    EXPECT_EQ(tui_psx_pad_binds_known_count(path()), 1);
    EXPECT_EQ(label("", kUp), "dpup");
    EXPECT_EQ(known(0), std::string(kGuid) + " Evil [mapping]  up = a");

    // A user's name is kept against the name the pad reports.
    tui_psx_pad_binds_rename(path(), kGuid, "Mine");
    tui_psx_pad_binds_remember(path(), kGuid, "Reported", -1);
    EXPECT_EQ(known(0), std::string(kGuid) + " Mine");
    EXPECT_EQ(tui_psx_pad_binds_name_is_custom(path(), kGuid), 1);

    // No name, or "Gamepad": "Controller …" and the GUID's last 8 characters.
    load(
        "[mapping.abc]\nname = Gamepad\n[mapping.0123456789]\n[gamepads]\n"
        "0123456789 = Gamepad\n[mapping.short1]\nname = Named\n[gamepads]\nSHORT1 = Listed\n"
        "later1 = Listed\n[mapping.later1]\nname = Named\n");
    EXPECT_EQ(known(0), "abc Controller");
    EXPECT_EQ(known(1),
              "0123456789 Controller \xE2\x80\xA6"
              "23456789");
    EXPECT_EQ(known(2), "short1 Listed");  // [gamepads] wins in either order
    EXPECT_EQ(known(3), "later1 Listed");
}

// An input.ini that is there but cannot be read is never replaced by the
// seed and the store's sections; a failed replacement leaves the old file.
// The change lives on in memory.
TEST_F(PadBinds, UnreadableOrUnreplaceableFileKeepsItsText) {
    const std::string text = "[controller]\nenabled = false\n[mapping]\ncross = b\n";
    write_text(ini(), text);
    g_fail_open_path = ini();
    tui_psx_pad_binds_init(path());
    tui_psx_pad_binds_set(path(), kGuid, kCross, 1, 3, 0);
    g_fail_open_path.clear();
    EXPECT_EQ(read_text(ini()), text);
    EXPECT_EQ(label(kGuid, kCross), "y");

    g_fail_rename = true;
    tui_psx_pad_binds_init(path());  // the legacy rewrite fails too
    tui_psx_pad_binds_set(path(), kGuid, kCross, 1, 2, 0);
    g_fail_rename = false;
    EXPECT_EQ(read_text(ini()), text);
    EXPECT_EQ(label(kGuid, kCross), "x");
}

// Another console's layout: its own store and file, a key column as wide as
// its longest key, inputs without a default; four stores at most.
TEST_F(PadBinds, OtherSpecsGetStoresOfTheirOwn) {
    tui_psx_pad_binds_init(path());  // the PlayStation store is taken first
    static const char* const kKeys[] = {"a_long_key_name", "b", "c"};
    static const char* const kDefaults[] = {"x", nullptr, "y"};
    static const PadBindSpec kSpecs[4] = {
        {kKeys, kDefaults, 3, 0, 30, 0, nullptr, nullptr, 0},
        {kKeys, kDefaults, 3, 0, 30, 0, nullptr, nullptr, 0},
        {kKeys, kDefaults, 3, 0, 30, 0, nullptr, nullptr, 0},
        {kKeys, kDefaults, 3, 0, 30, 0, nullptr, nullptr, 0},
    };
    const std::string other = dir.file("other.ini");
    tui_pad_binds_remember(&kSpecs[0], other.c_str(), "g1", "", -1);
    EXPECT_EQ(read_text(other),
              "[mapping]\na_long_key_name = x\nb               = none\nc               = y\n\n"
              "[mapping.g1]\ndeadzone        = 30\nname_custom     = 0\n"
              "a_long_key_name = x\nb               = none\nc               = y\n\n");
    char buf[32];
    tui_pad_binds_label(&kSpecs[0], other.c_str(), "g1", 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "(unbound)");

    tui_pad_binds_init(&kSpecs[1], other.c_str());
    tui_pad_binds_init(&kSpecs[2], other.c_str());
    testing::internal::CaptureStderr();
    tui_pad_binds_remember(&kSpecs[3], other.c_str(), "g2", "Pad", 50);
    tui_pad_binds_label(&kSpecs[3], other.c_str(), "g1", 0, buf, sizeof buf);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[pad_binds] no free store for spec"), std::string::npos);
    EXPECT_STREQ(buf, "(unbound)");
    EXPECT_EQ(tui_pad_binds_known_count(&kSpecs[3], other.c_str()), 0);
    EXPECT_EQ(tui_pad_binds_deadzone(&kSpecs[3], other.c_str(), "g1"), 30);
    EXPECT_EQ(label("", kCross), "a");  // the PlayStation store is untouched
}

TEST(PadBindsPaths, SiblingPathTakesTheFolderOfTheBase) {
    struct Case {
        const char* base;
        int size;
        const char* out;
    };
    const Case cases[] = {
        {"/games/psx/keybinds.ini", 64, "/games/psx/input.ini"},
        {"C:\\games/x\\keybinds.ini", 64, "C:\\games/x\\input.ini"},
        {"keybinds.ini", 64, "input.ini"},
        {nullptr, 64, "input.ini"},
        {"/games/psx/keybinds.ini", 15, "/games/psx/inp"},
        {"/games/psx/keybinds.ini", 10, "/games/ps"},
    };
    for (const Case& c : cases) {
        char buf[64] = "junk";
        tui_pad_binds_sibling_path(c.base, "input.ini", buf, c.size);
        EXPECT_STREQ(buf, c.out) << (c.base ? c.base : "null") << " " << c.size;
    }
}

}  // namespace
