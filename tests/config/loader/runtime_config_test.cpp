/*
 * Checks the settings that load_game_config collects in its runtime member from tables such as
 * [runtime], [video], [controller] and [localization]. The helpers append the tables under test to
 * the minimal game.toml, so such a text must open with a table header or its keys would fall into
 * [recompiler]. Separate tests cover the defaults, accepted values and which key wins, and refused
 * values with their messages. The last one calls the shared value parsers directly.
 */
#include <gtest/gtest.h>

#include "config_fixture.h"

using namespace config_test;
using BrantovexV4::RuntimeConfig;

namespace {

class RuntimeToml : public ConfigFixture {
protected:
    RuntimeConfig runtime(const std::string& tables) {
        return load(std::string(kMinimal) + tables).runtime;
    }
    // The messages expected below do not begin with the path of the file, unlike many in
    // game_config_test.cpp.
    std::string error(const std::string& tables) {
        return error_of(std::string(kMinimal) + tables);
    }
};

TEST_F(RuntimeToml, AbsentTablesGiveTheDefaults) {
    RuntimeConfig r = runtime("");
    // A default-constructed object supplies the expected tolerance, so the number is not repeated
    // here.
    RuntimeConfig d;
    EXPECT_EQ(r.language, "en");
    EXPECT_EQ(r.renderer, 1);
    EXPECT_EQ(r.supersampling, 1);
    EXPECT_EQ(r.vsync, 1);
    EXPECT_EQ(r.buffer_ms, 180u);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 4u);
    EXPECT_EQ(r.aspect_ratio_w, 4);
    EXPECT_EQ(r.aspect_ratio_h, 3);
    EXPECT_TRUE(r.multitap_analog);
    EXPECT_TRUE(r.openbios && r.bios_hle && r.hle_scheduler);
    EXPECT_EQ(r.timing_mode, "stock");
    EXPECT_FALSE(r.has_rivetto_timing);
    EXPECT_EQ(r.pgxp_tolerance, d.pgxp_tolerance);
}

TEST_F(RuntimeToml, ValuesAndTheirPrecedence) {
    RuntimeConfig r = runtime(
        "[localization]\nlanguage='fr'\ndefault='de'\n"
        "languages=[{code='en'}, {code='', label='x'}, {code='ja', label='Japanese'}]\n"
        "[runtime]\ncontroller='DualShock'\nmemcard_dir='cards'\ndebug_port=65535\n"
        "overlay_region_floor='80010000'\noverlay_capture_persist_dir='./a/b'\n"
        "overlay_autocompile_cmd=''\n"
        "[[runtime.warm_cd_routes]]\narm_lba=100\nlbas=[1,2]\n"
        "[[runtime.warm_cd_routes]]\narm_lba=100\nlbas=[3]\ninstant_max_per_frame=4096\n"
        "[rivetto_timing]\nmode='STRICT'\nextra_late=60\n"
        "[video]\ninternal_resolution='4K'\nscanline_strength=1.5\nvsync='immediate'\n"
        "frame_interpolation_fps=90\naspect_ratio='32:9'\n"
        "[controller]\ndefault_analog=false\np1_analog=true\ndefault_mode='digital'\n"
        "p1_mode='Something'\nmultitap_port=2\n");
    // Within [localization] the default key wins over language; further down, [runtime] language
    // wins over [localization].
    EXPECT_EQ(r.language, "de");
    // The entry without a code is dropped, and a missing label is filled with the code.
    ASSERT_EQ(r.languages.size(), 2u);
    EXPECT_EQ(r.languages[0].label, "en");
    EXPECT_EQ(r.languages[1].label, "Japanese");
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_EQ(r.memcard_dir, dir / "cards");
    EXPECT_EQ(r.debug_port, 65535);
    EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
    EXPECT_FALSE(r.has_overlay_autocompile_cmd);
    // Both routes have arm 100 but different first LBAs, 1 and 3, so they are not duplicates.
    ASSERT_EQ(r.warm_cd_routes.size(), 2u);
    // This route sets no limit and gets 32. The other one uses 4096, the top of the allowed range.
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32);
    EXPECT_EQ(r.timing_mode, "strict");
    EXPECT_TRUE(r.has_rivetto_timing);
    EXPECT_EQ(r.extra_late, 60);
    EXPECT_EQ(r.internal_resolution, 2160);
    // The 1.5 is cut down to 1.0 instead of being refused.
    EXPECT_EQ(r.scanline_strength, 1.0);
    EXPECT_EQ(r.vsync, 0);
    EXPECT_EQ(r.aspect_ratio_w, 32);
    EXPECT_EQ(r.p1_mode, 1) << "an unknown mode name falls back to analog";
    // No key names player 2, so its mode comes from the defaults, where digital is 2.
    EXPECT_EQ(r.p2_mode, 2);
    EXPECT_TRUE(r.has_pad_modes);
    EXPECT_EQ(r.multitap_port, 2);
    EXPECT_EQ(runtime("[localization]\nlanguage='fr'\n[runtime]\nlanguage='it'\n").language, "it");
    // A languages value that is not an array is ignored without an error.
    EXPECT_TRUE(runtime("[localization]\nlanguages='en'\n").languages.empty());
}

TEST_F(RuntimeToml, RangeAndChoiceFailures) {
    // Many rows sit just outside a limit whose last good value is accepted above: 65536 against
    // 65535, 61 against 60, 89 against 90. Two routes clash when the arm and the first LBA agree,
    // so 100 with 5, 6 and 100 with 5 are duplicates. 61440 is 0xF000, below the lowest floor of
    // 0x10000, while 4294967296 does not fit 32 bits and is shown in decimal.
    struct Case {
        const char* tables;
        const char* message;
    } cases[] = {
        {"[runtime]\ndebug_port=-1\n", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ndebug_port=65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ncontroller='Analog'\n",
         "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\ninstant_max_per_frame=0\n",
         "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\nwarm_cd_routes=[]\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes=[1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[[runtime.warm_cd_routes]]\narm_lba=1\n",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[[runtime.warm_cd_routes]]\narm_lba=-1\nlbas=[1]\n",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
        {"[[runtime.warm_cd_routes]]\narm_lba=1\nlbas=[]\n",
         "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba=1\nlbas=[1]\ninstant_max_per_frame=0\n",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 0"},
        {"[[runtime.warm_cd_routes]]\narm_lba=100\nlbas=[5,6]\n[[runtime.warm_cd_routes]]\narm_lba="
         "100\nlbas=[5]\n",
         "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 100 / first LBA 5"},
        {"[runtime]\noverlay_region_floor=61440\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
         "prefix allowed): 0x0000F000"},
        {"[runtime]\noverlay_region_floor=4294967296\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
         "prefix allowed): 4294967296"},
        {"[runtime]\noverlay_capture_persist_dir='/abs'\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir='C:x'\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir='a/../b'\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[rivetto_timing]\nextra_late=61\n",
         "[rivetto_timing] extra_late out of range (0..60): 61"},
        {"[video]\ninternal_resolution='1'\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
         "a number of lines"},
        {"[video]\ninternal_resolution=1\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
         "a number of lines"},
        {"[video]\nrenderer='GL'\n",
         "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": GL"},
        {"[video]\nvsync='On'\n",
         "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": On"},
        {"[video]\nframe_interpolation_fps=89\n",
         "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps=-5\n",
         "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nfmv_skip_no_xa_hold=3\n",
         "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\naspect_ratio='5:4'\n",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. "
         "\"4:3\", \"16:9\"): 5:4"},
        {"[audio]\nbuffer_ms=29\n", "[audio] buffer_ms out of range (30..500): 29"},
        {"[controller]\np1_mode='HYBRID'\n",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
         "not a "
         "game.toml value. Use \"analog\" or \"digital\" here."},
        {"[controller]\nmultitap_port=3\n", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\ndeadzone=32768\n", "[controller] deadzone out of range (0..32767): 32768"},
    };
    // Case handling differs between keys: 'Analog' is lowered before it is reported, while vsync
    // 'On' is refused although 'on' is valid. The folder a/../b is refused for its dots alone,
    // even though it would end up inside the project.
    for (const auto& c : cases) EXPECT_EQ(error(c.tables), c.message) << c.tables;
    // A whole number is not converted, so the value has to be written as 1.0.
    EXPECT_NE(error("[video]\nscanline_strength=1\n"), "") << "an integer where a float belongs";
}

TEST_F(RuntimeToml, SharedValueParsers) {
    // Names match in any case. Native is stored as 1, and the text "1" is refused, so a line count
    // cannot be confused with it. Plain digits are read as decimal even with a leading zero, a
    // sign is refused, and 8640 is the largest number accepted.
    struct Ir {
        const char* text;
        bool ok;
        int32_t lines;
    } irs[] = {{"4K", true, 2160},   {"Display", true, -1}, {"native", true, 1},
               {"0720", true, 720},  {"1", false, 0},       {"8641", false, 0},
               {"8640", true, 8640}, {"+720", false, 0},    {"", false, 0}};
    for (const auto& c : irs) {
        // The odd start value shows that a failed parse leaves the output untouched.
        int32_t lines = 12345;
        EXPECT_EQ(BrantovexV4::psx_ir_parse(c.text, &lines), c.ok) << c.text;
        EXPECT_EQ(lines, c.ok ? c.lines : 12345) << c.text;
    }
    // Both ends of the range are included: 4:3 and 32:9 pass, while 5:4 is too narrow and 33:9 too
    // wide. A missing side or trailing text is refused as well.
    struct Ar {
        const char* text;
        bool ok;
    } ars[] = {{"16:9", true},  {"21:9", true}, {"32:9", true}, {"4:3", true},    {"5:4", false},
               {"33:9", false}, {"16:", false}, {":9", false},  {"16:9x", false}, {"100:9", false}};
    for (const auto& c : ars) {
        int32_t w = 0, h = 0;
        EXPECT_EQ(BrantovexV4::parse_aspect_ratio(c.text, &w, &h), c.ok) << c.text;
    }
    EXPECT_EQ(BrantovexV4::pad_mode_from_string("Digital", 1), 2);
    // An unknown name gives 1, which is also the value passed as the second argument.
    EXPECT_EQ(BrantovexV4::pad_mode_from_string("wheel", 1), 1);
}

}  // namespace
