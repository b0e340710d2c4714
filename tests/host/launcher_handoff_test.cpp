// The launcher hand-off around a scripted launcher: the records the program
// fills, the player's choices read back, and what lands in settings.toml,
// bios.cfg, disc.cfg and game.toml.
#include "bios_backends.h"
#include "disc_fixture.h"
#include "fakes/bios_module_fake.h"
#include "fakes/rename_fake.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/bios_choice.h"
#include "host/startup/launcher_callbacks.h"
#include "host/startup/launcher_handoff.h"
#include "host/startup/netplay_glue.h"
#include "host/startup/runtime_settings.h"

using namespace BrantovexV4;

namespace {

// Checks what the launcher's records show before the player acts and what a launcher run leaves
// behind in globals, in the startup state and on disk. Tests of the shown values call prepared();
// tests of the outcome call run(), which goes from prepare through a lambda playing the player to
// finish. The result passed to run() is 0 for play, 1 for quit and 2 when no window came up; it
// returns -1 when the program should carry on, or the exit code. g_settings and the settings path
// are globals, so SetUp puts them at known values before each test.
class LauncherHandoffTest : public HostFixture {
protected:
    // GoogleTest builds a new fixture object for each test, so this state starts fresh, unlike the
    // globals set in SetUp.
    StartupState state;

    void SetUp() override {
        // The base goes first because the paths below are built from its bin and work folders.
        HostFixture::SetUp();
        register_test_backends();
        bios_module_fake_reset();
        // Lets a cleared BIOS choice end at the bundled bios/openbios.bin, which the play test
        // expects.
        bios_choice_set_openbios_allowed(true);
        g_lnch_settings_path = bin / "settings.toml";
        g_settings.video.renderer = 1;
        g_settings.video.scale = 1;
        g_settings.video.internal_res = 0;
        // The base for turning lines into a scale: 720 lines over 240 gives 3.
        g_settings.video.ref_lines = 240;
        g_settings.video.win_w = 1280;
        g_settings.video.scanline_strength = 0.5f;
        g_settings.video.aspect_num = 4;
        g_settings.video.aspect_den = 3;
        // With 0, the multitap choice may be written to game.toml; one test sets 1 to block that.
        g_settings.input.force_digital_pads = 0;
        g_settings.mod.controller_mode_override = -1;
        // The memory cards are looked for here, so card 2 is expected at work/card2.mcd, while the
        // settings and .cfg files stay under bin.
        state.state_dir = work;
    }
    void TearDown() override {
        // Both are globals that would otherwise carry over into the next test, where a rename
        // still set to fail would spoil its saves.
        g_fail_rename = false;
        g_lnch_argv0 = nullptr;
        HostFixture::TearDown();
    }
    // One launcher run: the records filled, changed as a player would, and
    // the result read back.
    template <typename Play>
    int run(int result, Play play, const std::string& out_path = "") {
        LauncherHandoff h;
        launcher_handoff_prepare(h, state, argv0());
        play(h);
        // Written after play(), so a disc has to be given as the out_path argument; a path the
        // lambda put here would be overwritten. The default leaves it empty, meaning no disc was
        // picked.
        std::snprintf(h.out_path, sizeof h.out_path, "%s", out_path.c_str());
        return launcher_handoff_finish(h, result, state, argv0());
    }
    // For tests that only look at what the launcher would be shown; finish is not called, so no
    // choice is read back.
    LauncherHandoff prepared() {
        LauncherHandoff h;
        launcher_handoff_prepare(h, state, argv0());
        return h;
    }
};

TEST_F(LauncherHandoffTest, TheRecordsShowTheRuntimeSettings) {
    // The expected scales fit the width divided by 320, cut down and held to 1 to 4: 1600 gives 5
    // and is held to 4, 500 gives 1.
    const struct {
        int width, scale;
    } widths[] = {{1600, 4}, {1920, 4}, {960, 3}, {640, 2}, {500, 1}};
    for (const auto& w : widths) {
        g_settings.video.win_w = w.width;
        EXPECT_EQ(prepared().settings.window_scale, w.scale) << w.width;
    }
    // The raw value is shown as a percentage of full stick travel: 3277 of 32767 is just over 10
    // percent. Saving 10 gives 3276 in the quit test, as 3276.7 is cut down.
    state.p1_deadzone = 3277;
    state.serial = "SLES_012.34";
    LauncherHandoff h = prepared();
    EXPECT_EQ(h.settings.deadzone[0], 10);
    EXPECT_EQ(h.config.title, nullptr);
    EXPECT_STREQ(h.config.subtitle, "(Europe)");
    EXPECT_STREQ(h.config.console_name, "PLAYSTATION");
    EXPECT_EQ(h.config.renderer_count, 2);
    EXPECT_EQ(h.settings.memcard_enabled[0], 1);
    EXPECT_EQ(fs::path(h.settings.memcard_path[1]), work / "card2.mcd");
    EXPECT_EQ(std::string(h.config.config_ini_path), (bin / "config.ini").string());
    EXPECT_EQ(g_tui_keybinds_path, (bin / "keybinds.ini").string());
    // No disc: the setup is needed and no disc path is offered.
    EXPECT_EQ(h.config.setup_required, 1);
    EXPECT_TRUE(h.disc_text.empty());

    // The prefix is matched without regard to case, as the lower-case row shows. An unknown or too
    // short serial gives an empty label, not a guess.
    const struct {
        const char* serial;
        const char* label;
    } regions[] = {{"SCUS_941.63", "(USA)"}, {"LSP_123", "(USA)"}, {"slps_000.01", "(Japan)"},
                   {"SLPM_1", "(Japan)"},    {"XYZ_1", ""},        {"SL", ""}};
    for (const auto& r : regions)
        EXPECT_EQ(region_label_from_serial(r.serial), r.label) << r.serial;
}

TEST_F(LauncherHandoffTest, RendererAndResolutionChoicesAsShown) {
    // Index 1 is the fallback: for 2 when Vulkan is not offered, for the unknown 7, and for 0 when
    // the settings file does not name a renderer. A 0 that the file does name is kept.
    const struct {
        int renderer;
        bool vulkan, named;
        int shown;
    } renderers[] = {{2, false, true, 1},
                     {2, true, true, 2},
                     {0, false, false, 1},
                     {0, false, true, 0},
                     {7, true, true, 1}};
    for (const auto& r : renderers) {
        g_settings.video.renderer = r.renderer;
        state.offer_vulkan = r.vulkan;
        // The file says "software" whatever the row's number is, since only the presence of the
        // key matters here.
        write_text(g_lnch_settings_path, r.named ? "[video]\nrenderer = \"software\"\n" : "");
        g_settings.video.renderer = r.renderer;  // the file only says whether it was named
        EXPECT_EQ(prepared().settings.renderer_index, r.shown) << r.renderer;
    }
    // 1200 is not among the eight standard entries, so it is added as a ninth after "Match
    // display", labelled 5x because 1200 / 240 is 5. Without it the player's own value could not
    // be shown as selected.
    g_settings.video.internal_res = 1200;
    LauncherHandoff h = prepared();
    ASSERT_EQ(h.config.internal_resolution_count, 9);
    EXPECT_STREQ(h.config.internal_resolution_labels[8], "5x (1200 lines)");
    EXPECT_EQ(h.config.internal_resolution_values[8], 1200);
    EXPECT_STREQ(h.config.internal_resolution_labels[7], "Match display");
    g_settings.video.internal_res = 0;
    g_settings.video.scale = 3;  // the launcher's default then comes from the scale
    h = prepared();
    // 3 x 240 lines. 720 is already a standard entry, so the list is back to eight.
    EXPECT_EQ(h.settings.internal_resolution, 720);
    EXPECT_EQ(h.config.internal_resolution_count, 8);
}

TEST_F(LauncherHandoffTest, TheResolutionRule) {
    // Lines become a scale by dividing by 240. 1080 gives 4.5, which goes up to 5 with GL and down
    // to 4 without. -1 follows the display, 1440 / 240 being 6, and stays -1. Values that are not
    // accepted (0, -2, 9000) fall back to the earlier lines, then to the earlier scale x 240, and
    // at the least to 1. 8640 is still accepted, but its scale of 36 is capped at 32.
    const struct {
        int lines, before, scale_before;
        bool gl;
        int display, want_lines, want_scale;
    } cases[] = {
        {1080, 0, 1, true, 0, 1080, 5}, {1080, 0, 1, false, 0, 1080, 4},
        {1, 0, 1, true, 0, 1, 1},       {-1, 0, 1, true, 1440, -1, 6},
        {0, 720, 1, true, 0, 720, 3},   {-2, 0, 2, true, 0, 480, 2},
        {9000, 0, 0, true, 0, 1, 1},    {8640, 0, 1, true, 0, 8640, 32},
    };
    for (const auto& c : cases) {
        const LauncherResolution r =
            launcher_resolution_rule(c.lines, c.before, c.scale_before, 240, c.gl, c.display);
        EXPECT_EQ(r.lines, c.want_lines) << c.lines;
        EXPECT_EQ(r.scale, c.want_scale) << c.lines;
    }
}

TEST_F(LauncherHandoffTest, NoWindowChangesNothing) {
    write_text(g_lnch_settings_path, "# mine\n[video]\nrenderer = \"opengl\"\n");
    const std::string before = read_text(g_lnch_settings_path);
    // Result 2 means no launcher was shown, so the changed renderer must be dropped and startup
    // goes on with -1.
    EXPECT_EQ(run(2, [](LauncherHandoff& h) { h.settings.renderer_index = 0; }), -1);
    EXPECT_EQ(read_text(g_lnch_settings_path), before);
    EXPECT_EQ(g_settings.video.renderer, 1);
    EXPECT_FALSE(fs::exists(bin / "bios.cfg"));
}

TEST_F(LauncherHandoffTest, QuitSavesTheChoicesAndExits) {
    write_text(g_lnch_settings_path, "[netplay]\nlobby_url = \"wss://lobby.example\"\n");
    testing::internal::CaptureStdout();
    // Result 1 is a quit: the choices are saved, and the 0 returned is the exit code of the
    // program.
    const int code = run(1, [](LauncherHandoff& h) {
        h.settings.renderer_index = 0;
        h.settings.deadzone[0] = 10;
        h.settings.scanline_strength_pct = -1;
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("brantovex: launcher closed; exiting.\n"), std::string::npos);
    const UserSettings saved = load_user_settings(g_lnch_settings_path);
    EXPECT_TRUE(saved.has_renderer);
    EXPECT_EQ(saved.renderer, 0);
    EXPECT_EQ(saved.pad_deadzone[0], 3276);
    // SetUp's strength of 0.5 is what gets saved.
    EXPECT_DOUBLE_EQ(saved.scanline_strength, 0.5);     // -1 keeps the strength
    EXPECT_EQ(saved.lobby_url, "wss://lobby.example");  // keys the launcher does not show survive
    EXPECT_EQ(g_settings.video.renderer, 1);            // a quit applies nothing
}

// The OpenGL renderer left as the launcher showed it is not one the player
// asked for, so a processor GL driver may still give way to the software
// renderer.
TEST_F(LauncherHandoffTest, ARendererLeftAsShownIsNotNamed) {
    const fs::path disc = make_disc(work, "game");
    g_settings.video.renderer = 1;
    g_settings.video.renderer_named = 0;
    // Index 1 is what prepare already showed, so finish sees no change. The flag is set only when
    // the index differs from the one shown, as the play test checks with 0.
    EXPECT_EQ(run(
                  0, [](LauncherHandoff& h) { h.settings.renderer_index = 1; }, disc.string()),
              -1);
    EXPECT_EQ(g_settings.video.renderer, 1);
    EXPECT_EQ(g_settings.video.renderer_named, 0);
}

TEST_F(LauncherHandoffTest, PlayTakesTheDiscAndAClearedBios) {
    const fs::path disc = make_disc(work, "game");
    write_bytes(work / "scph1001.bin", bios_bytes(kRetailSeed));
    // An explicit path from before the launcher; clearing the field must replace it and also drop
    // the explicit mark.
    state.bios_path = "/nowhere/bios.bin";
    state.bios_explicit = true;
    const int code = run(
        0,
        [](LauncherHandoff& h) {
            // An empty string is how the launcher reports a cleared BIOS.
            h.settings.bios_path[0] = 0;
            h.settings.renderer_index = 0;
            h.settings.internal_resolution = 720;
            // Outside the accepted range, so it is expected to come back as 0 instead of being
            // stored.
            h.settings.fmv_filter = 9;
        },
        disc.string());
    EXPECT_EQ(code, -1);
    EXPECT_EQ(read_text(bin / "bios.cfg"), "\n");  // one empty line: no choice kept
    EXPECT_STREQ(state.bios_path, "bios/openbios.bin");
    EXPECT_FALSE(state.bios_explicit);
    // stem() drops the extension and whatever follows it, so a line end in the file does not
    // matter.
    EXPECT_EQ(fs::path(read_text(bin / "disc.cfg")).stem(), "game");
    EXPECT_EQ(state.disc_path.filename(), "game.cue");
    EXPECT_EQ(g_settings.video.renderer, 0);
    EXPECT_EQ(g_settings.video.renderer_named, 1);  // changed in the launcher
    EXPECT_EQ(g_settings.video.internal_res, 720);
    // 720 lines over the 240 reference lines; the same 3 is saved as supersampling below.
    EXPECT_EQ(g_settings.video.scale, 3);
    EXPECT_EQ(g_settings.video.fmv_filter, 0);
    const UserSettings saved = load_user_settings(g_lnch_settings_path);
    EXPECT_FALSE(saved.has_bios_path);
    EXPECT_EQ(saved.supersampling, 3);

    // A chosen BIOS is remembered and explicit.
    const fs::path bios = work / "scph1001.bin";
    run(0, [&](LauncherHandoff& h) {
        std::snprintf(h.settings.bios_path, sizeof h.settings.bios_path, "%s", bios.c_str());
    });
    EXPECT_TRUE(state.bios_explicit);
    // The path is kept in canonical form, so the expected side is resolved too; a temporary folder
    // reached through a symbolic link would otherwise not match.
    EXPECT_EQ(fs::path(state.bios_path), fs::weakly_canonical(bios));
    EXPECT_EQ(read_text(bin / "bios.cfg"), fs::weakly_canonical(bios).string() + "\n");
}

// A match the launcher settled becomes the run's network-play
// configuration; a plain PLAY leaves the configuration alone.
TEST_F(LauncherHandoffTest, ASettledLobbyMatchBecomesTheNetplayConfiguration) {
    const fs::path disc = make_disc(work, "game");
    psx_netplay_config_defaults(&state.netplay);
    // The plain play has to come first: once the second run has enabled netplay, the state could
    // no longer show that a play without a match leaves it off.
    run(
        0, [](LauncherHandoff&) {}, disc.string());
    EXPECT_EQ(state.netplay.enabled, 0);
    EXPECT_EQ(g_netplay_glue.g_netplay_from_lobby, 0);

    testing::internal::CaptureStdout();
    run(
        0,
        [](LauncherHandoff& h) {
            // This flag marks the match as settled; the first run leaves it unset and its
            // configuration stays disabled.
            h.settings.netplay_launch.ready = 1;
            h.settings.netplay_launch.slot = 1;
            h.settings.netplay_launch.session_id = 77;
            std::snprintf(h.settings.netplay_launch.peer, 64, "10.1.1.1:7777");
        },
        disc.string());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.netplay.enabled, 1);
    EXPECT_EQ(state.netplay.slot, 1);
    EXPECT_EQ(state.netplay.session_id, 77u);
    EXPECT_STREQ(state.netplay.peer, "10.1.1.1:7777");
    EXPECT_EQ(g_netplay_glue.g_netplay_from_lobby, 1);
    EXPECT_NE(out.find("brantovex: launcher netplay slot=1 slots=1 mask=0x0 bind= "
                       "peer=10.1.1.1:7777 session=77\n"),
              std::string::npos)
        << out;
    // TearDown does not clear this global, so it is put back here for the tests that follow.
    g_netplay_glue.g_netplay_from_lobby = 0;
}

TEST_F(LauncherHandoffTest, MultitapAnalogLandsInGameToml) {
    const fs::path game = work / "game.toml";
    write_text(game, "# my game\n[controller]\n# keep me\nmultitap_analog = true\n");
    state.game_config_path = game;
    // Only the value on the existing line may change; the comments and the section around it must
    // come through byte for byte.
    run(0, [](LauncherHandoff& h) { h.settings.multitap_analog = 0; });
    EXPECT_EQ(read_text(game), "# my game\n[controller]\n# keep me\nmultitap_analog = false\n");
    // Digital pads forced by the game: nothing is written.
    g_settings.input.force_digital_pads = 1;
    // Asks for 1 while the file holds false, so a write would be visible as true.
    run(0, [](LauncherHandoff& h) { h.settings.multitap_analog = 1; });
    EXPECT_NE(read_text(game).find("multitap_analog = false"), std::string::npos);
}

TEST_F(LauncherHandoffTest, AFailedSaveIsToldAndKeepsTheOldFile) {
    write_text(g_lnch_settings_path, "[video]\nrenderer = \"opengl\"\n");
    const std::string before = read_text(g_lnch_settings_path);
    // The save puts the new file in place by a rename, so failing that step must leave the old
    // contents whole.
    g_fail_rename = true;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // A failed save does not change the outcome of a quit: the exit code is still 0 and the player
    // is told on stderr.
    EXPECT_EQ(run(1, [](LauncherHandoff& h) { h.settings.renderer_index = 0; }), 0);
    // Ends the capture and throws the text away; only stderr is checked here.
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    g_fail_rename = false;
    EXPECT_NE(
        err.find("brantovex: cannot write the settings file " + g_lnch_settings_path.string()),
        std::string::npos)
        << err;
    EXPECT_EQ(read_text(g_lnch_settings_path), before);
}

TEST_F(LauncherHandoffTest, TheProfileFirstThenTheEntrysOwnFields) {
    // Zeroed first, so each 1 below was set by the profile, and a 0 means the option is not
    // offered.
    TarvoLauncherCConfig c{};
    launcher_profile_apply(&c);
    EXPECT_STREQ(c.console_id, "psx");
    EXPECT_STREQ(c.media_noun, "Disc");
    const int32_t offered[] = {c.player_sources_offered,
                               c.pad_modes_offered,
                               c.window_size_offered,
                               c.renderer_offered,
                               c.internal_resolution_offered,
                               c.anti_aliasing_offered,
                               c.texture_filter_offered,
                               c.screen_kind_offered,
                               c.fmv_filter_offered,
                               c.scanlines_offered,
                               c.spu_hq_offered,
                               c.vsync_offered,
                               c.rewind_offered,
                               c.bios_offered,
                               c.deadzone_offered};
    for (int32_t flag : offered) EXPECT_EQ(flag, 1);
    EXPECT_EQ(c.frame_interp_offered, 0);
    EXPECT_EQ(c.skip_fmv_offered, 0);
    // Once listed with Ctrl+L, a hotkey the game never reads.
    EXPECT_EQ(c.open_launcher_hotkey_offered, 0);
    EXPECT_EQ(c.aspect_mask, 0);
    // The entry's fields win: a controller policy takes the pad-mode choice
    // away, a locked device hides the panel.
    state.controller_policy = true;
    state.config_pad_mode = 2;
    state.controller_panel_hidden = true;
    state.has_game_config = true;
    state.players = 2;
    // prepare starts from the same profile, which offers pad modes with 1; the 0 below shows that
    // the fields from the state are applied after it. Turning the two steps round would bring the
    // choice back.
    const LauncherHandoff h = prepared();
    EXPECT_EQ(h.config.pad_modes_offered, 0);
    EXPECT_EQ(h.config.default_pad_mode, 2);
    EXPECT_EQ(h.config.controller_panel_hidden, 1);
    EXPECT_EQ(h.config.max_players, 2);
    EXPECT_STREQ(h.config.console_name, "PLAYSTATION");
}

}  // namespace
