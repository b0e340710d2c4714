/*
 * Checks reading and writing of the user's settings.toml, plus the small editor that sets one
 * controller switch in game.toml. Most tests put text into the fixture's folder, load it into a
 * UserSettings record and look at values together with their has_ flags, because a refused key
 * leaves its flag clear while a corrected one sets it. The write tests go the other way, from a
 * record to the file's text, and one of them loads what it saved to show that both directions
 * agree.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "config/user_settings.h"
#include "config_fixture.h"

using namespace config_test;
using BrantovexV4::UserSettings;

namespace {

class Settings : public ConfigFixture {
protected:
    UserSettings read(const std::string& text) {
        return BrantovexV4::load_user_settings(write(text, "settings.toml"));
    }
    // Binary mode keeps the line endings as they are on disk, so exact comparisons also notice a
    // stray carriage return. A file that cannot be opened gives an empty string.
    std::string file(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(Settings, MissingEmptyAndBrokenFiles) {
    UserSettings none = BrantovexV4::load_user_settings(dir / "absent.toml");
    EXPECT_FALSE(none.syntax_error);
    UserSettings empty = read("# only a comment\n");
    EXPECT_FALSE(empty.syntax_error);
    EXPECT_FALSE(empty.has_renderer);
    UserSettings broken = read("[video]\nrenderer = \"software\"\nname = \"unterminated\n");
    EXPECT_TRUE(broken.syntax_error);
    EXPECT_FALSE(broken.has_renderer) << "nothing is taken from a file that does not parse";
    // A folder under the file's name sets the same flag as broken text, while an absent file
    // leaves it clear.
    std::filesystem::create_directories(dir / "folder.toml");
    EXPECT_TRUE(BrantovexV4::load_user_settings(dir / "folder.toml").syntax_error);
}

TEST_F(Settings, TolerantValueRules) {
    // The video key stands before any table header, so it is a root key holding a number where a
    // table is expected. In [audio] the refused 22050 does not stop the next key from being read.
    UserSettings s = read(
        "video = 5\n"
        "[audio]\nfrequency = 22050\nspu_hq = true\n");
    EXPECT_FALSE(s.has_renderer);
    EXPECT_TRUE(s.has_spu_hq) << "a non-table name skips only itself";
    EXPECT_FALSE(s.has_frequency);

    // Rewind values move to a nearby allowed step: 75 lies halfway between 50 and 100 and goes
    // down, 76 goes up, and 1000 and -5 end at 200 and 50. In the same way an interval of 13
    // becomes 12 and 14 becomes 15. Scanline strength is clamped to 0.0..1.0. Other keys refuse a
    // bad value instead of correcting it, such as 33 for supersampling.
    struct Case {
        const char* line;
        std::function<void(const UserSettings&)> check;
    } cases[] = {
        {"scanline_strength = 1",
         [](auto& s) {
             // An integer is not accepted for this float key, so 0.5 is the default that the
             // record started with.
             EXPECT_FALSE(s.has_scanline_strength);
             EXPECT_EQ(s.scanline_strength, 0.5);
         }},
        {"scanline_strength = 1.5", [](auto& s) { EXPECT_EQ(s.scanline_strength, 1.0); }},
        {"scanline_strength = -0.25", [](auto& s) { EXPECT_EQ(s.scanline_strength, 0.0); }},
        {"fullscreen = true", [](auto& s) { EXPECT_EQ(s.fullscreen, 1); }},
        {"fullscreen = 7",
         [](auto& s) {
             // An integer outside the range counts as set and becomes 0, unlike the string "2"
             // further down, which is refused.
             EXPECT_TRUE(s.has_fullscreen);
             EXPECT_EQ(s.fullscreen, 0);
         }},
        {"fullscreen = -1",
         [](auto& s) {
             EXPECT_TRUE(s.has_fullscreen);
             EXPECT_EQ(s.fullscreen, 0);
         }},
        {"fullscreen = \"2\"", [](auto& s) { EXPECT_FALSE(s.has_fullscreen); }},
        {"rewind_depth = 75", [](auto& s) { EXPECT_EQ(s.rewind_depth, 50); }},
        {"rewind_depth = 76", [](auto& s) { EXPECT_EQ(s.rewind_depth, 100); }},
        {"rewind_depth = 1000", [](auto& s) { EXPECT_EQ(s.rewind_depth, 200); }},
        {"rewind_depth = -5", [](auto& s) { EXPECT_EQ(s.rewind_depth, 50); }},
        {"rewind_interval = 3", [](auto& s) { EXPECT_EQ(s.rewind_interval, 4); }},
        {"rewind_interval = 13", [](auto& s) { EXPECT_EQ(s.rewind_interval, 12); }},
        {"rewind_interval = 14", [](auto& s) { EXPECT_EQ(s.rewind_interval, 15); }},
        {"rewind_interval = 0", [](auto& s) { EXPECT_EQ(s.rewind_interval, 1); }},
        {"frame_interpolation_fps = 60",
         [](auto& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"frame_interpolation_fps = 90", [](auto& s) { EXPECT_EQ(s.frame_interpolation_fps, 90); }},
        {"supersampling = 33", [](auto& s) { EXPECT_FALSE(s.has_supersampling); }},
        {"internal_resolution = 1", [](auto& s) { EXPECT_FALSE(s.has_internal_resolution); }},
        {"internal_resolution = \"display\"",
         [](auto& s) { EXPECT_EQ(s.internal_resolution, -1); }},
        {"internal_resolution = 8640", [](auto& s) { EXPECT_EQ(s.internal_resolution, 8640); }},
        {"vsync = \"ON\"", [](auto& s) { EXPECT_FALSE(s.has_vsync); }},
        {"vsync = \"immediate\"", [](auto& s) { EXPECT_EQ(s.vsync, 0); }},
        {"vsync = true", [](auto& s) { EXPECT_FALSE(s.has_vsync); }},
    };
    for (const auto& c : cases) {
        // Each row gets a freshly loaded record, with a good renderer line ahead of the tested key
        // in the same table.
        UserSettings v = read(std::string("[video]\nrenderer = \"vulkan\"\n") + c.line + "\n");
        EXPECT_EQ(v.renderer, 2) << c.line << ": one bad key leaves the others";
        c.check(v);
    }
}

TEST_F(Settings, ControllerAndOtherTables) {
    UserSettings s = read(
        "[controller]\np1_analog = false\np1_mode = \"analog\"\np2_mode = \"HyBrid\"\np3_mode = "
        "\"wheel\"\n"
        "p2_deadzone = 100\ndeadzone = 5000\np4_device = \"\"\n"
        "[disc]\nselected = 0\n[netplay]\nplayer_name = \"\"\n"
        "[rivetto_timing]\nmode = \"Permissive\"\nextra_late = 61\n");
    // With both keys present, p1_mode = "analog" decides and p1_analog = false has no effect.
    EXPECT_EQ(s.pad_mode[0], 1);
    EXPECT_EQ(s.pad_mode[1], 1);
    EXPECT_EQ(s.pad_mode[2], 1);
    EXPECT_TRUE(s.has_pad_mode[2]);
    EXPECT_EQ(s.pad_deadzone[1], 100);
    // Players count from 1 in the keys and from 0 in the arrays. p2_deadzone fills slot 1 and
    // beats the shared deadzone although it is written first; the shared 5000 fills the other four
    // slots and sets their flags too.
    for (int p : {0, 2, 3, 4}) EXPECT_EQ(s.pad_deadzone[p], 5000) << p;
    for (int p = 0; p < 5; p++) EXPECT_TRUE(s.has_pad_deadzone[p]);
    EXPECT_FALSE(s.has_device[3]);
    // A selection of 0 is raised to 1 and kept as set, whereas extra_late = 61 is dropped.
    EXPECT_EQ(s.disc_selected, 1);
    EXPECT_TRUE(s.has_disc_selected);
    EXPECT_FALSE(s.has_player_name);
    EXPECT_EQ(s.timing_mode, "permissive");
    EXPECT_FALSE(s.has_extra_late);
}

TEST_F(Settings, EmptyRecordWritesTheBareLayout) {
    // No has_ flag is set here, yet the [video] and [audio] headers are still written.
    ASSERT_TRUE(BrantovexV4::save_user_settings(dir / "settings.toml", UserSettings{}));
    EXPECT_EQ(file("settings.toml"),
              "# brantovex user settings - written by the launcher. Safe to hand-edit.\n"
              "# Overrides the bundled game.toml; the command line overrides this file.\n"
              "\n[video]\n\n[audio]\n");
    UserSettings f;
    f.has_frequency = true;
    f.frequency = 48000;
    BrantovexV4::save_user_settings(dir / "settings.toml", f);
    EXPECT_NE(file("settings.toml").find("\n[audio]\nfrequency = 48000\n"), std::string::npos);
}

TEST_F(Settings, WrittenValuesReadBack) {
    UserSettings s;
    s.has_internal_resolution = true;
    s.internal_resolution = 1080;
    s.has_vsync = true;
    s.vsync = 0;
    s.has_scanline_strength = true;
    s.scanline_strength = 1.0;
    s.has_player_name = true;
    // Quotes and backslashes must be escaped on writing, or the saved file would not parse back to
    // the same name.
    s.player_name = "Ann \"the\" \\ player";
    s.has_bios_path = true;
    // This path lies inside the settings folder, so it is stored relative to it and reads back as
    // "bios/scph.bin", not as the absolute path given here.
    s.bios_path = dir / "bios" / "scph.bin";
    s.has_disc_path = true;
    s.disc_path = "discs/game.cue";
    s.has_card1 = true;
    s.card1 = dir.parent_path() / "elsewhere" / "c.mcd";
    s.has_pad_deadzone[0] = true;
    s.pad_deadzone[0] = 4000;
    s.has_timing_mode = true;
    s.timing_mode = "medium";
    ASSERT_TRUE(BrantovexV4::save_user_settings(dir / "settings.toml", s));
    const std::string text = file("settings.toml");
    EXPECT_NE(text.find("internal_resolution = \"1080p\"\n"), std::string::npos);
    // The number 0 is written as the word that the reader maps back to 0.
    EXPECT_NE(text.find("vsync             = \"immediate\"\n"), std::string::npos);
    // The decimal point matters: the reader refuses a plain 1 for this key.
    EXPECT_NE(text.find("scanline_strength = 1.0\n"), std::string::npos);
    EXPECT_NE(text.find("path = \"bios/scph.bin\"\n"), std::string::npos);
    EXPECT_NE(text.find("p1_deadzone = 4000\n"), std::string::npos);
    // Only player 1's value was set, but the shared key is written as well, which is why slot 3
    // reads back 4000 below. The two spaces before the equals sign keep this search from matching
    // the p1_deadzone line.
    EXPECT_NE(text.find("deadzone  = 4000\n"), std::string::npos);

    UserSettings r = BrantovexV4::load_user_settings(dir / "settings.toml");
    EXPECT_FALSE(r.syntax_error);
    EXPECT_EQ(r.internal_resolution, 1080);
    EXPECT_EQ(r.vsync, 0);
    EXPECT_EQ(r.scanline_strength, 1.0);
    EXPECT_EQ(r.player_name, s.player_name);
    EXPECT_EQ(r.bios_path, "bios/scph.bin");
    EXPECT_EQ(r.disc_path, "discs/game.cue");
    EXPECT_EQ(r.card1, s.card1.generic_string()) << "outside the folder stays absolute";
    EXPECT_TRUE(r.has_deadzone);
    EXPECT_EQ(r.pad_deadzone[3], 4000);

    // The writer leaves out a resolution it does not accept, even though the has_ flag is still
    // set.
    s.internal_resolution = 9000;
    BrantovexV4::save_user_settings(dir / "settings.toml", s);
    EXPECT_EQ(file("settings.toml").find("internal_resolution"), std::string::npos);
}

TEST_F(Settings, UpsertKeepsEverythingElse) {
    // An existing key is replaced in place and loses its indentation. A longer key with the same
    // beginning or a commented-out line does not count as a match, so the new line goes after the
    // table's last entry, before the blank line. Without the table, a new one is appended, and a
    // missing final newline is supplied first. CRLF endings come out as LF.
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"[game]\nname = 'x'", "[game]\nname = 'x'\n\n[controller]\nmultitap_analog = true\n"},
        {"[controller]\n  multitap_analog=false\nother = 1\n",
         "[controller]\nmultitap_analog = true\nother = 1\n"},
        {"[controller]\nmultitap_analog_x = 1\n\n[video]\n",
         "[controller]\nmultitap_analog_x = 1\nmultitap_analog = true\n\n[video]\n"},
        {"[controller]\n# multitap_analog = false\n",
         "[controller]\n# multitap_analog = false\nmultitap_analog = true\n"},
        {"[controller.sub]\na = 1\n[ controller ]\n",
         "[controller.sub]\na = 1\n[ controller ]\n\n[controller]\nmultitap_analog = true\n"},
        {"[controller]\r\nx = 1\r\n", "[controller]\nx = 1\nmultitap_analog = true\n"},
    };
    for (const auto& c : cases) {
        write(c.before);
        ASSERT_TRUE(BrantovexV4::upsert_game_toml_controller_bool(dir / "game.toml",
                                                                  "multitap_analog", true));
        EXPECT_EQ(file("game.toml"), c.after) << c.before;
    }
    EXPECT_FALSE(
        BrantovexV4::upsert_game_toml_controller_bool(dir / "none.toml", "multitap_analog", true));
    EXPECT_FALSE(std::filesystem::exists(dir / "none.toml"))
        << "a missing game.toml is not created";
}

TEST_F(Settings, RelativeToFolder) {
    using BrantovexV4::relative_to_folder;
    // Only an absolute path inside the folder is shortened. One outside it, or one that is already
    // relative, comes back unchanged.
    EXPECT_EQ(relative_to_folder(dir / "bios" / "a.bin", dir), "bios/a.bin");
    EXPECT_EQ(relative_to_folder(dir, dir), ".");
    EXPECT_EQ(relative_to_folder("/elsewhere/a.bin", dir), "/elsewhere/a.bin");
    EXPECT_EQ(relative_to_folder("rel/a.bin", dir), "rel/a.bin");
}

}  // namespace
