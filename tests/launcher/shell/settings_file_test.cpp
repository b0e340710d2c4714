// The Super Nintendo settings file in config.ini: the reading rules, the
// rows written back after a run, and other consoles left alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "disc/disc_test_util.h"
#include "fakes/rename_fake.h"
#include "launcher/launcher_settings_file.h"

namespace {

using disc_test::TempDir;
using disc_test::write_text;
using Settings = TarvoLauncherCSettings;

// Binary mode keeps line ends as they are on disc, so the comparisons see the exact bytes.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Settings as they stand before a load. The memset also clears padding and the unused ends of text
// fields, which the memcmp in WhatIsSavedReadsBack relies on. The nonzero values let a refused row
// be told from one that stored 0.
std::unique_ptr<Settings> blank_settings() {
    auto s = std::make_unique<Settings>();
    std::memset(s.get(), 0, sizeof *s);
    s->window_scale = 2;
    s->audio_rate = 44100;
    s->vsync = 1;
    s->source[0] = 1;
    return s;
}

// A configuration for the supported console. It borrows the characters of its own path member, so
// the object must stay where it was built and path must not change afterwards.
struct SnesConfig {
    std::string path;
    TarvoLauncherCConfig config{};
    explicit SnesConfig(std::string p) : path(std::move(p)) {
        config.console_name = "Super Nintendo";
        config.config_ini_path = path.c_str();
    }
};

TEST(LauncherSettingsFile, ReadingRules) {
    TempDir dir;
    SnesConfig snes(dir.file("config.ini"));
    // These two gates are opened because the table has VSync and DisplayAspect rows. The run-ahead
    // gate stays closed, which is why RunAhead = 2 is expected to leave 0.
    snes.config.vsync_offered = 1;
    snes.config.display_aspect_offered = 1;
    // The paddings lie on either side of the longest line the reader takes: behind 2000 blanks the
    // key is still found, behind 2100 the row is ignored.
    const std::string long_pad(2100, ' ');
    const std::string short_pad(2000, ' ');
    // The file, the field it may set, and the field's value afterwards.
    const struct {
        std::string text;
        // The offset lets one table check different fields; it has to name a 32-bit integer,
        // because four bytes are copied from there.
        size_t field;
        int want;
    } cases[] = {
        {"[Graphics]\nWindowScale = 3\n", offsetof(Settings, window_scale), 3},
        {"[graphics]\r\n  windowscale=4 ; four\r\n", offsetof(Settings, window_scale), 4},
        {"[ Graphics ]\nWindowScale=5 # five\n", offsetof(Settings, window_scale), 5},
        {"[Graphics]\nWindowScale = 9\n", offsetof(Settings, window_scale), 2},
        {"[Graphics]\nWindowScale = 3x\n", offsetof(Settings, window_scale), 2},
        {"WindowScale = 3\n", offsetof(Settings, window_scale), 2},
        {"[Graphics\nWindowScale = 3\n", offsetof(Settings, window_scale), 2},
        {"[Graphics]\n[Sound\nWindowScale = 3\n", offsetof(Settings, window_scale), 2},
        {"[Graphics]\n#WindowScale = 3\n;WindowScale = 4\n", offsetof(Settings, window_scale), 2},
        {"[Graphics]\n" + long_pad + "WindowScale = 3\n", offsetof(Settings, window_scale), 2},
        {"[Graphics]\n" + short_pad + "WindowScale = 3\n", offsetof(Settings, window_scale), 3},
        {"[Graphics]\nWindowScale = 3\nWindowScale = 6\n", offsetof(Settings, window_scale), 6},
        {"[Graphics]\nIgnoreAspectRatio = TRUE\n", offsetof(Settings, ignore_aspect), 1},
        {"[Graphics]\nIgnoreAspectRatio = 2\n", offsetof(Settings, ignore_aspect), 0},
        {"[Graphics]\nOutputMethod = opengl\n", offsetof(Settings, output_method), 2},
        {"[Graphics]\nOutputMethod = SDL-Software\n", offsetof(Settings, output_method), 1},
        {"[Graphics]\nOutputMethod = Vulkan\n", offsetof(Settings, output_method), 0},
        {"[Graphics]\nVSync = adaptive\n", offsetof(Settings, vsync), 3},
        {"[Graphics]\nVSync = 0\n", offsetof(Settings, vsync), 2},
        {"[Graphics]\nVSync = False\n", offsetof(Settings, vsync), 2},
        {"[Graphics]\nVSync = 3\n", offsetof(Settings, vsync), 3},
        {"[Graphics]\nVSync = 4\n", offsetof(Settings, vsync), 1},
        {"[Graphics]\nDisplayAspect = 8:7\n", offsetof(Settings, display_aspect), 1},
        {"[Graphics]\nDisplayAspect = squareframe\n", offsetof(Settings, display_aspect), 2},
        {"[Graphics]\nDisplayAspect = 16:9\n", offsetof(Settings, display_aspect), 0},
        {"[General]\nRunAhead = 2\n", offsetof(Settings, run_ahead), 0},
        {"[Sound]\nAudioFreq = 7999\n", offsetof(Settings, audio_rate), 44100},
        {"[Sound]\nAudioFreq = 96000\n", offsetof(Settings, audio_rate), 96000},
        {"[Controller]\nSourceP2 = 2\n", offsetof(Settings, source[1]), 2},
        {"[GamepadMap]\nDeadzoneP2 = 101\n", offsetof(Settings, deadzone[1]), 0},
    };
    // A refused value leaves the field at its starting value: WindowScale = 9 or 3x keeps 2, and
    // VSync = 4 keeps 1. The stored vsync differs from the text for "0" and "False", which become
    // 2, so that it can be told from 0. A broken header such as "[Sound" also ends the section
    // before it, so the row behind it belongs nowhere.
    for (const auto& c : cases) {
        write_text(snes.path, c.text);
        auto s = blank_settings();
        // Each case gets fresh settings, so a value from the case before cannot hide a row that
        // was not read.
        launcher_settings_load(s.get(), &snes.config);
        int32_t got = 0;
        std::memcpy(&got, reinterpret_cast<const char*>(s.get()) + c.field, sizeof got);
        // The message is cut to 80 characters because two of the texts carry about 2000 blanks.
        EXPECT_EQ(got, c.want) << c.text.substr(0, 80);
    }
}

TEST(LauncherSettingsFile, TextsAreTakenWholeWhenTheyFitAndGatesHold) {
    TempDir dir;
    SnesConfig snes(dir.file("config.ini"));
    // Text values keep "# kept", unlike numbers, where a trailing comment is dropped. The two ids
    // stand on either side of the limit: 39 characters fit, and 40 are refused whole, since a
    // shortened id would match no pad.
    write_text(snes.path,
               "[Graphics]\nShader = crt.glslp # kept\nRenderer = gl\n"
               "[Controller]\nGuidP1 = " +
                   std::string(39, 'a') + "\nGuidP2 = " + std::string(40, 'b') +
                   "\n[General]\nRunAhead = 2\n");
    // With the gates closed the shader, renderer and run-ahead rows are skipped although they are
    // valid. The pad ids have no gate.
    auto closed = blank_settings();
    launcher_settings_load(closed.get(), &snes.config);
    EXPECT_STREQ(closed->shader_path, "");
    EXPECT_STREQ(closed->renderer_name, "");
    EXPECT_EQ(closed->run_ahead, 0);
    EXPECT_EQ(std::string(closed->pad_guid[0]), std::string(39, 'a'));
    EXPECT_STREQ(closed->pad_guid[1], "");

    // The same file is read again into new settings, so the gates are the one difference between
    // the two results.
    snes.config.shader_offered = snes.config.renderer_offered = snes.config.run_ahead_offered = 1;
    auto open = blank_settings();
    launcher_settings_load(open.get(), &snes.config);
    EXPECT_STREQ(open->shader_path, "crt.glslp # kept");
    EXPECT_STREQ(open->renderer_name, "gl");
    EXPECT_EQ(open->run_ahead, 2);
}

TEST(LauncherSettingsFile, SavesOnlyChangedOfferedRowsByName) {
    TempDir dir;
    SnesConfig snes(dir.file("config.ini"));
    snes.config.display_aspect_offered = snes.config.vsync_offered = 1;
    // The comment and the unknown Volume row belong to the player and must survive, and
    // WindowScale has to change in its place instead of being added again.
    write_text(snes.path, "# mine\n[Graphics]\nWindowScale = 2\nVolume = 50\n");
    // The save writes rows by comparing the two settings, so the fields left equal, such as
    // audio_rate, do not appear in the file.
    auto before = blank_settings();
    auto now = blank_settings();
    now->window_scale = 4;
    now->output_method = 2;
    now->display_aspect = 1;
    // Saved in the file's own terms: vsync 2 is written as 0, just as VSync = 0 is read as 2.
    now->vsync = 2;
    // One field gives two rows, SourceP1 = 2 in [Controller] and EnableGamepad1 = true in
    // [GamepadMap]; both sections are new and go to the end.
    now->source[0] = 2;
    std::strcpy(now->shader_path, "crt.glslp");                   // gate closed
    // Written as it stands, this id would add a Volume row of its own to the file.
    std::strcpy(now->pad_guid[1], "030000\r\nVolume=0");          // refused
    // The save must stop at the end of the array here and write no GuidP1 row.
    std::memset(now->pad_guid[0], 'g', sizeof now->pad_guid[0]);  // not terminated
    launcher_settings_save(now.get(), before.get(), &snes.config);
    EXPECT_EQ(read_all(snes.path),
              "# mine\n[Graphics]\nWindowScale = 4\nVolume = 50\nOutputMethod = OpenGL\n"
              "DisplayAspect = 8:7\nVSync = 0\n\n[Controller]\nSourceP1 = 2\n\n"
              "[GamepadMap]\nEnableGamepad1 = true\n");

    // The file is replaced through a temporary file: a failed rename keeps it.
    const std::string kept = read_all(snes.path);
    auto later = blank_settings();
    later->volume = 80;
    // The flag is global to the test program, so it is cleared right after the save; left set, it
    // would make later saves fail as well.
    g_fail_rename = true;
    launcher_settings_save(later.get(), before.get(), &snes.config);
    g_fail_rename = false;
    EXPECT_EQ(read_all(snes.path), kept);
}

TEST(LauncherSettingsFile, WhatIsSavedReadsBack) {
    TempDir dir;
    SnesConfig snes(dir.file("config.ini"));
    TarvoLauncherCConfig& c = snes.config;
    // A closed gate would keep its row out of both the save and the load, and the final comparison
    // would fail on that field.
    c.shader_offered = c.display_aspect_offered = c.frame_blend_offered = c.vsync_offered =
        c.renderer_offered = c.msu1_offered = c.run_ahead_offered = c.rewind_offered = 1;
    auto before = blank_settings();
    auto now = blank_settings();
    // The values differ from blank_settings, because an unchanged field would not be written and
    // the round trip would prove nothing about it.
    now->window_scale = 8;
    now->fullscreen = 2;
    now->ignore_aspect = now->linear_filter = now->frame_blend = now->audio_enabled = 1;
    now->output_method = 1;
    now->display_aspect = 2;
    now->vsync = 3;
    now->audio_rate = 48000;
    now->volume = 70;
    now->msu1_enabled = now->skip_launcher = now->rewind_enabled = 1;
    now->run_ahead = 4;
    now->rewind_depth = 600;
    now->rewind_interval = 15;
    // Source 0 turns the gamepad row off and source 2 turns it on, as the last check of this test
    // shows.
    now->source[0] = 0;
    now->source[1] = 2;
    now->deadzone[0] = 25;
    now->deadzone[1] = 100;
    std::strcpy(now->shader_path, "shaders/crt.glslp");
    std::strcpy(now->renderer_name, "OpenGL 3.3");
    std::strcpy(now->msu1_dir, "/music/msu");
    std::strcpy(now->pad_guid[0], "0300aa");
    std::strcpy(now->pad_guid[1], "0300bb");
    launcher_settings_save(now.get(), before.get(), &c);

    auto read = blank_settings();
    launcher_settings_load(read.get(), &c);
    // The whole structure is compared, including the bytes behind each text's terminator. It works
    // because both sides began as zeroed memory and the load leaves nothing behind the texts it
    // stores.
    EXPECT_EQ(std::memcmp(read.get(), now.get(), sizeof *now), 0) << read_all(snes.path);
    const std::string text = read_all(snes.path);
    EXPECT_NE(text.find("EnableGamepad1 = false\nEnableGamepad2 = true\n"), std::string::npos)
        << text;
}

TEST(LauncherSettingsFile, OnlyTheSuperNintendoProfileUsesTheFile) {
    TempDir dir;
    SnesConfig cfg(dir.file("config.ini"));
    EXPECT_EQ(launcher_settings_supported(&cfg.config), 1);
    EXPECT_EQ(launcher_settings_supported(nullptr), 0);
    // The name has to match to its end, so a trailing blank is refused. The cast gives the null
    // entry the same type as the others, which the list needs.
    for (const char* name :
         {"PLAYSTATION", "SUPER NINTENDO ", "", static_cast<const char*>(nullptr)}) {
        cfg.config.console_name = name;
        EXPECT_EQ(launcher_settings_supported(&cfg.config), 0);
    }
    cfg.config.console_name = "PLAYSTATION";
    write_text(cfg.path, "[Graphics]\nWindowScale = 5\n");
    auto s = blank_settings();
    launcher_settings_load(s.get(), &cfg.config);
    EXPECT_EQ(s->window_scale, 2);
    // These settings differ from the loaded ones, so a save that ignored the console would have
    // rows to write and would change the file.
    auto now = blank_settings();
    now->volume = 10;
    now->source[0] = 2;
    launcher_settings_save(now.get(), s.get(), &cfg.config);
    EXPECT_EQ(read_all(cfg.path), "[Graphics]\nWindowScale = 5\n");
}

}  // namespace
