/*
 * Fills the global settings record and the start-up state from game.toml, settings.toml, the
 * command line and environment variables, and checks which source wins. Tests that combine sources
 * parse the command line first, then load the game configuration, then apply the user settings,
 * and finish with the late overrides or the memory card folder. One large table holds each listed
 * key to its own fields. The last tests cover the scale derived from an internal resolution and
 * the widescreen tables, which are kept in globals outside the settings record.
 */
#include "host/settings/runtime_settings_record.h"
#include "host/startup/command_line.h"
#include "host/startup/startup.h"
#include "host_fixture.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks.h"
#include "render/gl/gl_renderer.h"
#include "render/gl/gl_texture_bank_source.h"
#include "render/widescreen/render_pass_sandbox.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_sites.h"
#include "runtime/core/mod_arena.h"

using BrantovexV4::StartupState;

namespace {

// Every setting back at its built-in default; tests here run headless.
void reset_settings() {
    // g_settings is a global that outlives a test, so a whole fresh record is assigned to keep one
    // test's choices out of the next.
    g_settings = BrantovexV4::RuntimeSettings{};
    // Has to follow the assignment above, which overwrites the whole record.
    g_settings.window.headless = 1;
}

// Keeps an environment variable set for the life of the object and removes it at the end of the
// block, even when an assertion leaves the block early. Only the pointer to the name is kept, so
// the string must outlive the object, as a literal does.
struct Scoped {
    const char* name;
    Scoped(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
    ~Scoped() { unsetenv(name); }
};

}  // namespace

class RuntimeSettings : public HostFixture {
protected:
    // Carries the command line's choices from parse to the later steps. A test that wants those
    // choices forgotten has to assign a fresh state.
    StartupState state;
    void SetUp() override {
        HostFixture::SetUp();
        reset_settings();
    }
    void TearDown() override {
        reset_settings();
        HostFixture::TearDown();
    }
    void parse(std::vector<std::string> args) {
        // The program name takes the first place, as in the argv that main receives. It is
        // inserted before any pointer is taken, because the insertion can move the strings and
        // leave earlier pointers dangling.
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        parse_command_line(int(argv.size()), argv.data(), state);
    }
    void settings(const std::string& text) { write_text(bin / "settings.toml", text); }
    void game(const std::string& runtime_and_video) {
        write_text(app / ".git/HEAD", "");
        // The caller's text is appended after the [recompiler] section, so it must begin with its
        // own section header. A bare key would be read as part of [recompiler].
        write_text(app / "game.toml",
                   "[game]\nname = \"Sample\"\nid = \"SLUS-00001\"\nexe = \"GAME.EXE\"\n"
                   "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\n"
                   "stack_base = \"801FFF00\"\n[recompiler]\nseeds = \"seeds.txt\"\n" +
                       runtime_and_video);
    }
};

TEST_F(RuntimeSettings, PadHotkeyCodes) {
    struct Case {
        // The rows sit on the edges of the accepted ranges: 26 is kept and 27 falls back, 99 falls
        // back and 100 is kept, 111 is kept and 112 falls back. 1000 falls back as well, while
        // 1001 is kept.
        int value, expected;
    } cases[] = {{1000, 1272}, {1001, 1001}, {0, 0},     {26, 26},    {27, 1272},
                 {99, 1272},   {100, 100},   {111, 111}, {112, 1272}, {-5, 1272}};
    for (const Case& c : cases) EXPECT_EQ(pad_hotkey_code(c.value, 1272), c.expected) << c.value;
    // 50 lies between the accepted ranges, so the fallback comes back even when it is 0.
    EXPECT_EQ(pad_hotkey_code(50, 0), 0);
    // The same rule through the file, where each key has its own fallback: 1000 becomes 1272 for
    // rewind, and 50 becomes 0 for the fast-forward toggle.
    settings("[hotkeys]\nrewind_pad = 1000\nfast_forward_toggle_pad = 50\n");
    apply_user_settings(argv0(), state);
    EXPECT_EQ(g_settings.hotkey.pad_rewind, 1272);
    EXPECT_EQ(g_settings.hotkey.pad_fast_forward_toggle, 0);
}

TEST_F(RuntimeSettings, BiosPathFromTheCommandLineWinsOverSettings) {
    settings("[bios]\npath = \"bios/settings.bin\"\n");
    // The option is already in state when settings.toml is applied, so the later step must leave
    // an existing path alone.
    parse({"--bios", "cli.bin"});
    apply_user_settings(argv0(), state);
    EXPECT_STREQ(state.bios_path, "cli.bin");

    // settings.toml is still on disk. Only the memory of --bios is dropped, so the file's path now
    // counts and is joined to the executable folder.
    StartupState fresh;
    state = std::move(fresh);
    apply_user_settings(argv0(), state);
    EXPECT_EQ(fs::path(state.bios_path), bin / "bios/settings.bin");
    EXPECT_TRUE(state.bios_explicit);
}

TEST_F(RuntimeSettings, DiscPathFromSettingsOnlyWithoutDiscOption) {
    settings("[disc]\npath = \"/games/settings.cue\"\n");
    parse({"--disc", "cli.cue"});
    apply_user_settings(argv0(), state);
    // The option's own value is not looked for here. An empty path shows that the one from
    // settings.toml was held back.
    EXPECT_TRUE(state.disc_path.empty());

    // With --disc forgotten, the same file now supplies the path, and being absolute it is kept as
    // written.
    state = StartupState{};
    apply_user_settings(argv0(), state);
    EXPECT_EQ(state.disc_path, fs::path("/games/settings.cue"));
}

TEST_F(RuntimeSettings, RendererPrecedenceGameThenSettingsThenCommandLine) {
    struct Case {
        std::string game_video, settings_text;
        std::vector<std::string> args;
        // 0 is the software renderer and 1 is OpenGL, which is also the default.
        int expected;
    } cases[] = {
        {"[video]\nrenderer = \"software\"\n", "", {}, 0},
        {"[video]\nrenderer = \"software\"\n", "[video]\nrenderer = \"opengl\"\n", {}, 1},
        {"", "[video]\nrenderer = \"software\"\n", {"--renderer", "opengl"}, 1},
        {"", "[video]\nrenderer = \"opengl\"\n", {"--renderer", "software"}, 0},
        {"", "[video]\nrenderer = \"vulkan\"\n", {}, 1},  // not offered: OpenGL
    };
    for (const Case& c : cases) {
        // Both the record and the state are renewed for each row, or a renderer chosen in one row
        // could decide the next.
        reset_settings();
        state = StartupState{};
        game(c.game_video);
        // Written even when the row's text is empty, so that the previous row's file does not stay
        // in force.
        settings(c.settings_text);
        parse(c.args);
        ASSERT_TRUE(load_game_configuration(state, argv0()));
        apply_user_settings(argv0(), state);
        apply_late_overrides(state, argv0());
        // The third row shows the full chain: settings.toml asks for software, --renderer asks for
        // opengl, and the result is 1.
        EXPECT_EQ(g_settings.video.renderer, c.expected) << c.game_video << c.settings_text;
    }
}

TEST_F(RuntimeSettings, WritableStateFolderPrecedence) {
    struct Case {
        std::string game_runtime, settings_text;
        std::vector<std::string> args;
        // The base of a relative folder depends on its source. A name from game.toml is joined to
        // the app folder, while one from settings.toml or the command line is joined to the
        // executable folder.
        fs::path expected;
    } cases[] = {
        {"[runtime]\nmemcard_dir = \"cards-game\"\n", "", {}, app / "cards-game"},
        {"[runtime]\nmemcard_dir = \"cards-game\"\n",
         "[memcard]\ndir = \"cards-settings\"\n",
         {},
         bin / "cards-settings"},
        {"[runtime]\nmemcard_dir = \"cards-game\"\n",
         "[memcard]\ndir = \"cards-settings\"\n",
         {"--memcard-dir", "cards-cli"},
         bin / "cards-cli"},
    };
    for (const Case& c : cases) {
        // The chosen folder is kept in state, so a fresh one stops a row from inheriting the
        // folder of the row before.
        state = StartupState{};
        game(c.game_runtime);
        settings(c.settings_text);
        parse(c.args);
        ASSERT_TRUE(load_game_configuration(state, argv0()));
        apply_user_settings(argv0(), state);
        // Comes after both files have been read, so that the folder which wins is the one that
        // ends up in state_dir.
        ASSERT_TRUE(apply_memcard_dir(state, argv0(), true));
        EXPECT_EQ(state.state_dir, c.expected);
    }
    EXPECT_TRUE(fs::is_directory(bin / "cards-cli")) << "--memcard-dir is created";
}

TEST_F(RuntimeSettings, BrokenSettingsFileIsMovedAsideAndIgnored) {
    // The section header lacks its closing bracket, which makes the whole file a syntax error
    // although the second line is well formed.
    settings("[video\nrenderer = \"software\"\n");
    // A file already holds the name that the broken one will be moved to. The newer file must
    // replace it, as the comparison of the text below shows.
    write_text(bin / "settings.toml.bad", "an older broken file");
    testing::internal::CaptureStderr();
    apply_user_settings(argv0(), state);
    const std::string err = testing::internal::GetCapturedStderr();
    // The broken file asks for software, which would give 0, so a 1 shows that no part of it was
    // applied.
    EXPECT_EQ(g_settings.video.renderer, 1) << "every setting keeps its default";
    EXPECT_FALSE(fs::exists(bin / "settings.toml"));
    EXPECT_EQ(read_text(bin / "settings.toml.bad"), "[video\nrenderer = \"software\"\n");
    EXPECT_NE(err.find("Settings file ignored: settings.toml has a TOML syntax error"),
              std::string::npos);
    EXPECT_NE(err.find("The broken file was preserved as: " + (bin / "settings.toml.bad").string()),
              std::string::npos)
        << err;
}

// A byte that is not UTF-8 once aborted every start; it now takes the
// syntax-error path, with the reason on its own line.
TEST_F(RuntimeSettings, SettingsThatAreNotUtf8AreMovedAsideAndStaleTemporaryFilesGo) {
    // The first line is 8 bytes with its newline, and the text up to the bad byte is 16 more,
    // which gives the offset 24 in the message, counted from zero. In UTF-8, E9 opens a three-byte
    // sequence and the quote after it cannot continue one.
    settings("[video]\nrenderer = 'abc \xE9'\n");
    // Applying the settings also clears away temporary files with this kind of name, as the last
    // check confirms.
    write_text(bin / "settings.toml.tmp-Ab12Cd", "what a killed writer left");
    testing::internal::CaptureStderr();
    apply_user_settings(argv0(), state);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(bin / "settings.toml"));
    EXPECT_TRUE(fs::exists(bin / "settings.toml.bad"));
    EXPECT_NE(err.find("brantovex: " + (bin / "settings.toml").string() +
                       ": line 2 is not valid UTF-8 (byte 0xE9 at offset 24)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Settings file ignored"), std::string::npos);
    EXPECT_FALSE(fs::exists(bin / "settings.toml.tmp-Ab12Cd"));
}

TEST_F(RuntimeSettings, ModOwnedClampsAndEnvironmentOverrides) {
    // Both ways of setting the resolution are given at once, along with an aspect ratio that this
    // title does not take from settings.toml.
    settings("[video]\nsupersampling = 4\ninternal_resolution = 1080\naspect_ratio = \"16:9\"\n");
    testing::internal::CaptureStdout();
    apply_user_settings(argv0(), state);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_settings.video.internal_res, 1080)
        << "the internal resolution wins over supersampling";
    // Packs the pair into one number: 4 * 10 + 3 = 43, while an unclamped 16:9 would give 169.
    EXPECT_EQ(g_settings.video.aspect_num * 10 + g_settings.video.aspect_den, 43);
    EXPECT_NE(
        out.find(
            "brantovex: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"),
        std::string::npos)
        << out;

    // 60 and 0 are both stored as 0, while 90 and 120 are stored as given.
    struct Case {
        const char* value;
        int expected;
    } cases[] = {{"60", 0}, {"120", 120}, {"0", 0}, {"90", 90}};
    for (const Case& c : cases) {
        // The record is not reset between rows, so the field is cleared by hand. Otherwise the 120
        // from the second row could still be there when the third expects 0.
        g_settings.present.frame_interpolation_fps = 0;
        Scoped env("PSX_FRAME_INTERPOLATION_FPS", c.value);
        // Empties the file from the first half of the test, so that the variable is the only
        // source left.
        settings("");
        apply_user_settings(argv0(), state);
        EXPECT_EQ(g_settings.present.frame_interpolation_fps, c.expected) << c.value;
    }
}

TEST_F(RuntimeSettings, FrameInterpolationIsModOwnedButTheEnvironmentTurnsItOn) {
    // The file asks for both the feature and a rate, and the checks below expect both to be
    // dropped with one message.
    settings("[video]\nframe_interpolation = true\nframe_interpolation_fps = 144\n");
    testing::internal::CaptureStdout();
    apply_user_settings(argv0(), state);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("brantovex: Frame interpolation is mod-owned for this title; ignoring the "
                       "legacy Settings value\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(g_settings.present.frame_interpolation, 0);
    EXPECT_EQ(g_settings.present.frame_interpolation_fps, 0);
    {
        // settings.toml still holds the rate of 144 during this second pass. The variable turns
        // the feature on but must not bring that rate back.
        Scoped on("PSX_FRAME_INTERPOLATION", "1");
        // Captured only to keep the repeated message out of the test's own output.
        testing::internal::CaptureStdout();
        apply_user_settings(argv0(), state);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_settings.present.frame_interpolation, 1);
        EXPECT_EQ(g_settings.present.frame_interpolation_fps, 0)
            << "the settings' rate stays cleared";
    }
}

namespace {

using Record = BrantovexV4::RuntimeSettings;

// One field of the record, by name, read and written as a number.
struct Field {
    const char* name;
    // Plain function pointers are enough, because the lambdas that FIELD builds capture nothing.
    double (*get)(const Record&);
    void (*set)(Record&, double);
};
// Builds a Field from a member path: the path's text becomes the name used in failure messages,
// and the setter casts back to the member's own type. A double holds every 32-bit integer exactly,
// so an address such as 0x80012340 survives the round trip.
#define FIELD(path)                                                                              \
    Field {                                                                                      \
#path, [](const Record&                                                                  \
                      s) { return double(s.path); },                                             \
                                                  [](Record & s,                                 \
                                                     double v) { s.path = decltype(s.path)(v); } \
    }

// Tells which of the two files receives the case's text. For settings, apply_user_settings also
// runs after the game configuration is loaded.
enum class Source { game, settings };

// One expected change. The value before is checked against a fresh record and again against the
// record loaded without the key, so a wrong default is told apart from a wrong result.
struct Lands {
    Field field;
    double before, after;  // the default, and the value the source gives
};

// One row of the table. Text that is not empty must have its section header alone on the first
// line, because the test keeps just that line to build the record for comparison.
struct KeyCase {
    Source source;
    const char* text;                // game.toml or settings.toml text
    // Null means that the row needs no variable, and the rows write it as an empty pair of braces.
    const char* env_name = nullptr;  // with this variable set
    const char* env_value = nullptr;
    // A row lists several fields when one key writes them all, as naming a renderer also sets
    // renderer_named and an aspect ratio sets two numbers.
    std::vector<Lands> lands = {};
};

}  // namespace

// Each game.toml key, settings.toml key and environment variable writes its
// own field and no other: the record after the source equals the record
// after the same source with the key's section empty, with only the listed
// fields changed, and each listed field starts from its default.
TEST_F(RuntimeSettings, EachKeyAndVariableLandsInItsOwnFieldFromItsDefault) {
    using S = Source;
    // In each row the value after differs from the one before, so a key that is ignored cannot
    // pass. Game rows stop after load_game_configuration, which is why an aspect ratio or frame
    // interpolation from game.toml shows up here without the clamping that apply_user_settings
    // does.
    const std::vector<KeyCase> cases = {
        {S::game,
         "[video]\nrenderer = \"software\"\n",
         {},
         {},
         {{FIELD(video.renderer), 1, 0}, {FIELD(video.renderer_named), 0, 1}}},
        {S::game, "[video]\nsupersampling = 3\n", {}, {}, {{FIELD(video.scale), 1, 3}}},
        {S::game,
         "[video]\ndepth24_trailing_margin = 12\n",
         {},
         {},
         {{FIELD(video.depth24_trailing_margin), 8, 12}}},
        {S::game,
         "[video]\nresolution_reference_lines = 480\n",
         {},
         {},
         {{FIELD(video.ref_lines), 240, 480}}},
        {S::game, "[video]\nwindow_width = 1024\n", {}, {}, {{FIELD(video.win_w), 0, 1024}}},
        {S::game, "[video]\nantialiasing = false\n", {}, {}, {{FIELD(video.aa), 1, 0}}},
        {S::game,
         "[video]\ntexture_filtering = \"bilinear\"\n",
         {},
         {},
         {{FIELD(video.texfilter), 0, 1}}},
        {S::game, "[video]\nfmv_filter = \"bicubic\"\n", {}, {}, {{FIELD(video.fmv_filter), 0, 3}}},
        {S::game,
         "[video]\ngeometry_correction = true\n",
         {},
         {},
         {{FIELD(video.geometry_correction), 0, 1}}},
        {S::game,
         "[video]\nperspective_texturing = true\n",
         {},
         {},
         {{FIELD(video.perspective_texturing), 0, 1}}},
        {S::game, "[video]\npgxp_cpu_mode = true\n", {}, {}, {{FIELD(video.pgxp_cpu_mode), 0, 1}}},
        {S::game,
         "[video]\npgxp_tolerance = 1.5\n",
         {},
         {},
         {{FIELD(video.pgxp_tolerance), 0.5, 1.5}}},
        {S::game,
         "[video]\npgxp_position_fallback = false\n",
         {},
         {},
         {{FIELD(video.pgxp_position_fallback), 1, 0}}},
        {S::game,
         "[video]\npgxp_preserve_projection = true\n",
         {},
         {},
         {{FIELD(video.pgxp_preserve_projection), 0, 1}}},
        {S::game, "[video]\npgxp_mod_only = true\n", {}, {}, {{FIELD(video.pgxp_mod_only), 0, 1}}},
        {S::game, "[video]\ncrt_filter = \"crt\"\n", {}, {}, {{FIELD(video.screen), 0, 1}}},
        {S::game, "[video]\nscanlines = true\n", {}, {}, {{FIELD(video.scanlines), 0, 1}}},
        {S::game,
         "[video]\nscanline_strength = 0.75\n",
         {},
         {},
         {{FIELD(video.scanline_strength), 0.5, 0.75}}},
        {S::game,
         "[video]\naspect_ratio = \"16:9\"\n",
         {},
         {},
         {{FIELD(video.aspect_num), 4, 16}, {FIELD(video.aspect_den), 3, 9}}},
        {S::game,
         "[video]\nlow_latency_input = false\n",
         {},
         {},
         {{FIELD(input.low_latency_input), 1, 0}}},
        {S::game, "[video]\nvsync = \"off\"\n", {}, {}, {{FIELD(video.vsync), 1, 0}}},
        {S::game,
         "[video]\nframe_interpolation = true\n",
         {},
         {},
         {{FIELD(present.frame_interpolation), 0, 1}}},
        {S::game,
         "[video]\nframe_interpolation_fps = 120\n",
         {},
         {},
         {{FIELD(present.frame_interpolation_fps), 0, 120}}},
        {S::game, "[video]\nauto_skip_fmv = true\n", {}, {}, {{FIELD(fmv.auto_skip_fmv), 0, 1}}},
        {S::game,
         "[video]\nfmv_skip_total_table = 0x1234\n",
         {},
         {},
         {{FIELD(fmv.skip_total_table), 0, 0x1234}}},
        {S::game,
         "[video]\nfmv_skip_movie_id = 0x5678\n",
         {},
         {},
         {{FIELD(fmv.skip_movie_id), 0, 0x5678}}},
        {S::game, "[video]\nfmv_skip_end_total = 5\n", {}, {}, {{FIELD(fmv.skip_end_total), 3, 5}}},
        {S::game, "[video]\nfmv_skip_no_xa = true\n", {}, {}, {{FIELD(fmv.skip_no_xa), 0, 1}}},
        {S::game,
         "[video]\nfmv_skip_no_xa_hold = 10\n",
         {},
         {},
         {{FIELD(fmv.skip_no_xa_hold), 4, 10}}},
        {S::game, "[audio]\nspu_hq = true\n", {}, {}, {{FIELD(audio.spu_hq), 0, 1}}},
        {S::game,
         "[runtime]\nturbo_audio_sink = true\n",
         {},
         {},
         {{FIELD(turbo.audio_sink_enabled), 0, 1}, {FIELD(turbo.audio_sink_config_enabled), 0, 1}}},
        {S::game,
         "[widescreen]\nsprite_anchor_addr = \"80012340\"\n",
         {},
         {},
         {{FIELD(ws.anchor_addr), 0, 0x80012340u}}},
        {S::game, "[widescreen]\nhud_sprt_squash = true\n", {}, {}, {{FIELD(ws.hud_sprt), 0, 1}}},
        {S::game, "[widescreen]\nnative_wide = false\n", {}, {}, {{FIELD(ws.native_wide), 1, 0}}},
        {S::game, "", "PSX_GL_FORCE_CPU_PRESENT", "1", {{FIELD(video.gl_fbo_present), 1, 0}}},

        {S::settings,
         "[video]\nrenderer = \"software\"\n",
         {},
         {},
         {{FIELD(video.renderer), 1, 0}, {FIELD(video.renderer_named), 0, 1}}},
        {S::settings, "[video]\nsupersampling = 3\n", {}, {}, {{FIELD(video.scale), 1, 3}}},
        {S::settings,
         "[video]\ninternal_resolution = 720\n",
         {},
         {},
         {{FIELD(video.internal_res), 0, 720}}},
        {S::settings, "[video]\nwindow_width = 1280\n", {}, {}, {{FIELD(video.win_w), 0, 1280}}},
        {S::settings, "[video]\nantialiasing = false\n", {}, {}, {{FIELD(video.aa), 1, 0}}},
        {S::settings,
         "[video]\ntexture_filtering = \"bilinear\"\n",
         {},
         {},
         {{FIELD(video.texfilter), 0, 1}}},
        {S::settings,
         "[video]\nfmv_filter = \"sharp\"\n",
         {},
         {},
         {{FIELD(video.fmv_filter), 0, 2}}},
        {S::settings,
         "[video]\ngeometry_correction = true\n",
         {},
         {},
         {{FIELD(video.geometry_correction), 0, 1}}},
        {S::settings,
         "[video]\nperspective_texturing = true\n",
         {},
         {},
         {{FIELD(video.perspective_texturing), 0, 1}}},
        {S::settings,
         "[video]\ncrt_filter = \"trinitron\"\n",
         {},
         {},
         {{FIELD(video.screen), 0, 3}}},
        {S::settings, "[video]\nscanlines = true\n", {}, {}, {{FIELD(video.scanlines), 0, 1}}},
        {S::settings,
         "[video]\nscanline_strength = 0.25\n",
         {},
         {},
         {{FIELD(video.scanline_strength), 0.5, 0.25}}},
        {S::settings, "[video]\nfullscreen = 2\n", {}, {}, {{FIELD(window.fullscreen), 0, 2}}},
        {S::settings, "[audio]\nfrequency = 48000\n", {}, {}, {{FIELD(audio.freq), 44100, 48000}}},
        {S::settings, "[audio]\nspu_hq = true\n", {}, {}, {{FIELD(audio.spu_hq), 0, 1}}},
        {S::settings, "[video]\nrewind = true\n", {}, {}, {{FIELD(rewind.enabled), 0, 1}}},
        {S::settings, "[video]\nrewind_depth = 100\n", {}, {}, {{FIELD(rewind.depth), 50, 100}}},
        {S::settings, "[video]\nrewind_interval = 8\n", {}, {}, {{FIELD(rewind.interval), 15, 8}}},
        {S::settings,
         "[hotkeys]\nrewind_pad = 1001\n",
         {},
         {},
         {{FIELD(hotkey.pad_rewind), 1272, 1001}}},
        {S::settings,
         "[hotkeys]\nsave_state_menu_pad = 105\n",
         {},
         {},
         {{FIELD(hotkey.pad_save_state_menu), 2040, 105}}},
        {S::settings,
         "[hotkeys]\nfast_forward_pad = 2000\n",
         {},
         {},
         {{FIELD(hotkey.pad_fast_forward), 1528, 2000}}},
        {S::settings,
         "[hotkeys]\nfast_forward_toggle_pad = 7\n",
         {},
         {},
         {{FIELD(hotkey.pad_fast_forward_toggle), 0, 7}}},
        {S::settings,
         "[video]\nlow_latency_input = false\n",
         {},
         {},
         {{FIELD(input.low_latency_input), 1, 0}}},
        {S::settings, "[video]\nvsync = \"adaptive\"\n", {}, {}, {{FIELD(video.vsync), 1, -1}}},
        {S::settings, "", "PSX_LOW_LATENCY_INPUT", "0", {{FIELD(input.low_latency_input), 1, 0}}},
        {S::settings, "", "PSX_VSYNC", "2", {{FIELD(video.vsync), 1, 2}}},
        {S::settings, "", "PSX_SMOOTH_60FPS", "1", {{FIELD(present.smooth_60fps), 0, 1}}},
        {S::settings,
         "",
         "PSX_FRAME_INTERPOLATION",
         "1",
         {{FIELD(present.frame_interpolation), 0, 1}}},
        {S::settings,
         "",
         "PSX_FRAME_INTERPOLATION_FPS",
         "144",
         {{FIELD(present.frame_interpolation_fps), 0, 144}}},
    };

    // The record after the game configuration (and the settings when asked).
    const auto load = [&](Source source, const std::string& text) {
        // Starting from defaults makes the result depend only on the arguments and the
        // environment, not on the case before.
        reset_settings();
        state = StartupState{};
        // Both files are written on each load. The one that is not under test gets no extra text,
        // so nothing from an earlier case remains on disk.
        game(source == Source::game ? text : "");
        settings(source == Source::settings ? text : "");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(load_game_configuration(state, argv0()));
        // The game configuration has already been loaded at this point, in the same order as in
        // the precedence tests above.
        if (source == Source::settings) apply_user_settings(argv0(), state);
        testing::internal::GetCapturedStdout();
        // Returned by value, so the first record stays intact when the second load resets the
        // global.
        return g_settings;
    };
    for (const KeyCase& c : cases) {
        const std::string what = std::string(c.env_name ? c.env_name : "") + " " + c.text;
        // The same source with the key's section left empty.
        const std::string text = c.text;
        // Keeps the text up to and including the first newline: "[video]\nsupersampling = 3\n"
        // becomes "[video]\n". For an empty text, find returns npos, adding 1 wraps it to 0, and
        // the result is empty too.
        Record expected = load(c.source, text.substr(0, text.find('\n') + 1));
        for (const Lands& l : c.lands) {
            EXPECT_EQ(l.field.get(Record{}), l.before) << l.field.name << " default";
            EXPECT_EQ(l.field.get(expected), l.before) << l.field.name << " before " << what;
            // Once all the listed changes are made, expected is the exact record that the full
            // source must produce.
            l.field.set(expected, l.after);
        }
        // Set only after the comparison record was loaded, so the variable's effect appears in the
        // second record alone.
        if (c.env_name) setenv(c.env_name, c.env_value, 1);
        const Record got = load(c.source, c.text);
        // Removed before the checks, so that the following cases load without it.
        if (c.env_name) unsetenv(c.env_name);
        for (const Lands& l : c.lands)
            EXPECT_EQ(l.field.get(got), l.after) << l.field.name << " from " << what;
        // Compares whole records, so a key that also wrote into a neighbouring field fails here
        // even when its listed fields are right.
        EXPECT_TRUE(got == expected) << "another field changed too, from " << what;
    }
}
#undef FIELD

TEST(InternalResolution, ScaleReachesTheTargetWithinTheRenderersCap) {
    struct Case {
        // The scale is the target divided by the reference, rounded up and at least 1: 1080 / 240
        // = 4.5 gives 5, and 200 / 240 gives 1. A reference of 0 counts as 240, so 720 gives 3.
        int target, reference;
        // 4320 / 240 = 18 is kept with OpenGL, but the software renderer stops at 4.
        bool opengl;
        // The display height matters when the target is -1: 1440 / 240 = 6. An unknown height of 0
        // then gives a scale of 1.
        int display, expected;
    } cases[] = {
        {4320, 240, true, 0, 18}, {4320, 240, false, 0, 4}, {1080, 240, true, 0, 5},
        {1, 240, true, 0, 1},     {200, 240, true, 0, 1},   {-1, 240, true, 1440, 6},
        {-1, 240, true, 0, 1},    {720, 0, true, 0, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale_for_internal_resolution(c.target, c.reference, c.opengl, c.display),
                  c.expected)
            << c.target << "/" << c.reference << (c.opengl ? " gl" : " sw");
}

// A predicate to register in the next test. It is there to be a pointer other than null, so that
// clearing it can be seen.
int native_scene() { return 1; }

// The game's widescreen tables reach the widescreen layer and the renderer's
// fast centre switch at start-up, and plugin activation starts from no scene
// predicates, no split screen and a fresh render-pass session.
TEST_F(RuntimeSettings, GameWidescreenTablesReachTheLayer) {
    // Gives each table a value unlike its default, so the checks show that the load itself carried
    // the values across.
    game(
        "[widescreen]\nfull_2d = true\ngte_game_mode = true\ngameplay_state_addr = "
        "\"800A0000\"\ngameplay_state_values = [\"3\", \"7\"]\nclear_reveal = true\n"
        "nw_full_mirror = true\n"
        "[widescreen.cull]\nguard_pixels = 40\nactivation_guard_pixels = 12\n"
        "auto_screen_x = true\nslti_sites = [\"80010A7C\"]\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(load_game_configuration(state, argv0()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_gpu_ws.ws_full_2d, 1u);
    EXPECT_EQ(g_gpu_ws.ws_gte_game_mode_cfg, 1u);
    EXPECT_EQ(g_gpu_ws.ws_gameplay_state_addr, 0x800A0000u);
    EXPECT_EQ(g_gpu_ws.ws_gameplay_state_value_count, 2u);
    // The second entry is checked because it also proves that the list keeps its order from the
    // file.
    EXPECT_EQ(g_gpu_ws.ws_gameplay_state_values[1], 7u);
    EXPECT_EQ(g_gpu_ws.ws_clear_reveal, 1u);
    EXPECT_EQ(ws_cull_guard_pixels, 40);
    EXPECT_EQ(ws_activation_guard_pixels, 12);
    EXPECT_EQ(psx_ws_auto_cull_on(), 1);
    // Sites are looked up by guest address, and the address written as text in game.toml must
    // match this number.
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80010A7Cu), 1);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 0) << "the full mirror turns the fast centre off";

    // The next lines leave behind what an earlier run might have: three predicates, a split-screen
    // flag, a count of dropped writes and texture bank batching. Each differs from its cleared
    // value, so the checks after activation cannot pass by accident.
    gpu_ws_set_native_scene_predicate(native_scene);
    psx_mod_set_world_scene_predicate(native_scene);
    psx_mod_set_retained_scene_predicate(native_scene);
    g_gpu_ws.ws_local_viewport_cfg = 1;
    g_render_pass_dropped_writes[0] = 5;
    psx_mod_set_texture_bank_batching(1);
    testing::internal::CaptureStdout();
    apply_mod_owned_settings(state);
    testing::internal::GetCapturedStdout();
    RenderPassStats passes;
    // The counter was raised directly in the global above, so a 0 in these statistics shows that
    // activation began a fresh session.
    render_pass_get_stats(&passes);
    EXPECT_EQ(passes.dropped[0], 0u);
    EXPECT_EQ(s_ws_native_scene_predicate, nullptr);
    EXPECT_EQ(g_gpu_ws.s_ws_world_scene_predicate, nullptr);
    EXPECT_EQ(s_ws_retained_scene_predicate, nullptr);
    EXPECT_EQ(g_gpu_ws.ws_local_viewport_cfg, 0u);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);  // a new start batches no bank

    // Loads a configuration without a widescreen section in the same process. These tables are
    // globals that reset_settings does not touch, so the load itself must clear what the first
    // game set, down to the cull site and the fast centre switch.
    game("");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(load_game_configuration(state, argv0()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_gpu_ws.ws_full_2d, 0u);
    EXPECT_EQ(ws_cull_guard_pixels, 0);
    EXPECT_EQ(g_gpu_ws.ws_gameplay_state_value_count, 0u);
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80010A7Cu), 0);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
}
