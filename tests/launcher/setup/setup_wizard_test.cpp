// The first-run setup wizard: when it and the progress modal show, a whole
// first run through both pages, the forced generation, and the button rules.
#include <cstdio>
#include <string>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_setup.h"
#include "launcher/ui/setup_wizard.h"
#include "wizard_fixture.h"

namespace {

using SetupWizard = WizardFixture;

// Runs the first-run wizard against a faked host and checks which window shows, what its buttons
// do and which texts they give. A test first sets up config_ and the fake's answers, then calls
// init() to build the model from them, and then alternates frame() and press(), waiting with
// until_job_ends() where a job was started. Changes to config_ take effect only through another
// init(). The last tests call small helper functions directly, with no window.
TEST_F(SetupWizard, ShowsTheWizardOrTheProgressModalAsTheFlagsSay) {
    init();
    // A running job wins over an open wizard: 1, 1, 1 shows only the progress modal. If setup is
    // not offered, neither shows, even with a job running.
    struct Row {
        int offered, open, running;
        bool wizard, progress;
    };
    // In one context, so that each row also closes what the row before showed.
    const Row rows[] = {
        {1, 1, 0, true, false},  {0, 1, 0, false, false}, {1, 0, 1, false, true},
        {1, 0, 0, false, false}, {1, 1, 1, false, true},  {1, 1, 0, true, false},
        {0, 0, 1, false, false},
    };
    for (const Row& r : rows) {
        m().host.setup_offered = uint8_t(r.offered);
        m().setup_wizard_open = uint8_t(r.open);
        m().job_running = uint8_t(r.running);  // no worker: the poll leaves it set
        // This frame takes in the new flags; only the next one is judged.
        frame();
        const Shown s = frame();
        EXPECT_EQ(s.wizard, r.wizard) << r.offered << r.open << r.running;
        EXPECT_EQ(s.progress, r.progress) << r.offered << r.open << r.running;
    }
}

TEST_F(SetupWizard, FirstRunWalksTheToolchainAndMediaPagesToTheLauncher) {
    // Must be set before init(), which then starts on the tool-chain page, step 0.
    g_launcher_host_fake.toolchain_ready = 0;
    g_launcher_host_fake.jobs["ensure_toolchain"] = {1, "", ""};
    // Nothing to generate: the page ends in "Continue to launcher".
    config_.generate = nullptr;
    config_.prepare_disc = nullptr;
    init();
    ASSERT_TRUE(m().setup_wizard_open);
    EXPECT_EQ(m().toolchain_step, 0);
    EXPECT_TRUE(frame().wizard);

    // Next waits for a source of the tool chain.
    press("Next##tc_next");
    EXPECT_FALSE(m().job_running);
    // ImGui does not draw the part after ##, but it belongs to the widget's ID, so the label is
    // given whole.
    press("Download latest portable toolchain##tc");
    ASSERT_TRUE(m().toolchain_auto_download);
    // The progress modal takes over in the frame of the press.
    const Shown at_press = press("Next##tc_next");
    ASSERT_TRUE(m().job_running);
    EXPECT_TRUE(at_press.progress);
    EXPECT_FALSE(at_press.wizard);
    ASSERT_TRUE(until_job_ends());
    EXPECT_EQ(m().toolchain_step, 1);
    EXPECT_STREQ(m().job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
    EXPECT_TRUE(frame().wizard);

    // "Back" returns to the tool-chain page with both lines emptied.
    press("Back");
    EXPECT_EQ(m().toolchain_step, 0);
    EXPECT_STREQ(m().job_status, "");
    // Goes forward by setting the page directly, which saves a second installation.
    m().toolchain_step = 1;

    // Without a disc the finish button does nothing; with one it ends setup.
    press("Continue to launcher");
    EXPECT_TRUE(m().setup_wizard_open);
    launcher_model_set_rom(&m(), file("game.cue").c_str());
    // Draws the page once with the disc set, so that the button is enabled when it is pressed.
    frame();
    press("Continue to launcher");
    EXPECT_FALSE(m().setup_wizard_open);
    EXPECT_FALSE(frame().wizard);
    // Setup ends with no request to the launcher: the tests below see 2 for quitting and 3 for a
    // relaunch.
    EXPECT_EQ(m().action, 0);
    // Counted over the whole run, so the finish press without a disc must not have saved anything.
    EXPECT_EQ(g_launcher_host_fake.persist_calls.size(), 1u);
}

TEST_F(SetupWizard, QuitEndsTheLauncherWithoutClosingTheWizard) {
    init();
    frame();
    press("Quit");
    EXPECT_EQ(m().action, 2);
    EXPECT_TRUE(m().setup_wizard_open);
}

TEST_F(SetupWizard, ForcedGenerationClosesByItselfUnlessARelaunchWaits) {
    for (const int relaunch : {0, 1}) {
        config_.setup_required = 1;  // the generated sources are missing
        config_.force_setup = 1;
        config_.relaunch_after_build = relaunch;
        // Both answers must be ready before the press below sets the work going.
        g_launcher_host_fake.jobs["generate"] = {1, file("out.cue"), ""};
        g_launcher_host_fake.jobs["rebuild"] = {1, dir_ + "/exe/brantovex", ""};
        init();
        launcher_model_set_rom(&m(), file("game.cue").c_str());
        ASSERT_TRUE(m().setup_wizard_open);
        frame();
        EXPECT_TRUE(press("Generate & rebuild\xE2\x80\xA6").progress) << relaunch;
        ASSERT_TRUE(m().job_running);
        ASSERT_TRUE(until_job_ends());
        frame();
        const Shown after = frame();
        // Without a relaunch the action stays 0 and the wizard closes; with one the action is 3
        // and the wizard stays up.
        EXPECT_EQ(m().action, relaunch ? 3 : 0);
        EXPECT_EQ(m().setup_wizard_open != 0, relaunch == 1) << relaunch;
        EXPECT_EQ(after.wizard, relaunch == 1) << relaunch;
        // The worker must be done before the next round's init() builds the model again.
        launcher_prep_job_wait();
    }
}

TEST_F(SetupWizard, FindOtherDiscsWantsSomeButNotAllDiscs) {
    struct Row {
        int ready, count;
        bool enabled;
    };
    // The rule is 0 < ready < count: with none there is no folder to search, and with all there is
    // nothing left to find.
    for (const Row& r : {Row{1, 3, true}, Row{2, 3, true}, Row{0, 3, false}, Row{3, 3, false}})
        EXPECT_EQ(setup_find_discs_enabled(r.ready, r.count), r.enabled) << r.ready;

    // A set of three with the first disc present finds its sibling.
    const std::string first = file("Game (Disc 1).cue");
    file("Game (Disc 2).cue");
    // These paths lead nowhere, so no disc is ready at first. Their file names match the scratch
    // files for discs 1 and 2, while disc 3 has no file.
    const TarvoLauncherCDisc discs[3] = {{1, nullptr, "/nowhere/Game (Disc 1).cue"},
                                         {2, nullptr, "/nowhere/Game (Disc 2).cue"},
                                         {3, nullptr, "/nowhere/Game (Disc 3).cue"}};
    launcher_host_fake_fill_codegen(&config_, discs, 3);
    init();
    m().setup_wizard_open = 1;
    frame();
    // With no disc ready the button is disabled, so the press leaves both the count and the status
    // as they were.
    press("Find other discs");
    EXPECT_EQ(launcher_model_discs_ready_count(&m()), 0);
    EXPECT_STREQ(m().job_status, "");
    // Discs are indexed from 0 here, although their numbers start at 1.
    launcher_model_set_disc_path(&m(), 0, first.c_str());
    frame();
    press("Find other discs");
    // The picked disc 1 and its sibling disc 2 make two of three, so the button stays enabled for
    // the next press.
    EXPECT_EQ(launcher_model_discs_ready_count(&m()), 2);
    EXPECT_STREQ(m().job_status, "Located 1 more disc image(s).");
    press("Find other discs");
    EXPECT_STREQ(m().job_status,
                 "No sibling disc images found next to the one you picked -- browse for them.");
}

TEST_F(SetupWizard, FinishButtonSaysWhyItIsDisabled) {
    init();
    const std::string disc = file("game.cue");
    struct Row {
        const char* what;
        // Each change works on a model fresh from init() and adds one obstacle. The later rows set
        // a disc first, because a missing disc gives a reason of its own.
        std::function<void(LauncherModel&)> change;
        const char* reason;
    };
    const Row rows[] = {
        {"no disc", [](LauncherModel&) {}, "Select a Disc first"},
        {"job",
         [&](LauncherModel& m) {
             launcher_model_set_rom(&m, disc.c_str());
             m.job_running = 1;
         },
         "Wait for the current job to finish"},
        {"prepare",
         [&](LauncherModel& m) {
             launcher_model_set_rom(&m, disc.c_str());
             m.bios_needs_prepare = 1;
         },
         "Prepare this BIOS first, or switch to OpenBIOS"},
        {"regen",
         [&](LauncherModel& m) {
             launcher_model_set_rom(&m, disc.c_str());
             m.bios_needs_prepare = 1;
             // The same flag gives another text if the host has no prepare action: the user is
             // sent to the rebuild instead.
             m.host.bios_prepare = nullptr;
         },
         "Generate & rebuild with this BIOS first, or switch to OpenBIOS"},
        {"bios",
         [&](LauncherModel& m) {
             launcher_model_set_rom(&m, disc.c_str());
             m.bios_usable = 0;
         },
         "BIOS check required"},
        {"ready", [&](LauncherModel& m) { launcher_model_set_rom(&m, disc.c_str()); }, nullptr},
    };
    for (const Row& r : rows) {
        init();
        r.change(m());
        char buf[160];
        const char* reason = setup_finish_disabled_reason(&m(), buf, sizeof buf);
        if (r.reason)
            EXPECT_STREQ(reason, r.reason) << r.what;
        else
            EXPECT_EQ(reason, nullptr) << r.what << ": " << reason;
    }
    // Relies on the model left by the last row, so "ready" must stay last.
    EXPECT_TRUE(launcher_model_can_finish_setup(&m()));
}

TEST_F(SetupWizard, BiosRegenerationButtonsReplaceTheFinishButton) {
    const std::string bios = file("scph1001.bin");
    struct Row {
        int setup_required;
        bool generation;  // the host gives a generate action
        int needs_prepare;
        bool regen_buttons;
    };
    const Row rows[] = {
        {0, true, 1, true},   // confirm-only page needing regeneration
        {1, true, 1, false},  // the preparation step rebuilds with the BIOS
        {1, false, 1, true},  // nothing to generate with
        {0, true, 0, false},  // no regeneration needed
    };
    // Kept aside because the loop clears the action in one row, and later rows and the final part
    // need it again.
    const auto generate = config_.generate;
    for (const Row& r : rows) {
        config_.setup_required = r.setup_required;
        config_.generate = r.generation ? generate : nullptr;
        config_.prepare_disc = nullptr;
        init();
        std::snprintf(m().settings.bios_path, sizeof m().settings.bios_path, "%s", bios.c_str());
        m().bios_needs_prepare = uint8_t(r.needs_prepare);
        // The rows follow one rule: regeneration is needed, and either setup is not required or
        // there is no generate action.
        EXPECT_EQ(setup_wizard_regen_buttons(&m()), r.regen_buttons)
            << r.setup_required << r.generation << r.needs_prepare;
    }
    // "Use OpenBIOS" beside the regeneration button goes back to the built-in BIOS.
    config_.setup_required = 0;
    config_.generate = generate;
    init();
    launcher_model_set_rom(&m(), file("game.cue").c_str());
    std::snprintf(m().settings.bios_path, sizeof m().settings.bios_path, "%s", bios.c_str());
    m().bios_needs_prepare = 1;
    m().setup_wizard_open = 1;
    ASSERT_TRUE(setup_wizard_regen_buttons(&m()));
    frame();
    press("Use OpenBIOS");
    EXPECT_STREQ(m().settings.bios_path, "");
}

TEST(SetupWizardTrackImage, OnlyBinAndImgEarnTheWarning) {
    struct Row {
        const char* path;
        const char* ext;
    };
    // The extension comes back as spelled in the path, so .BIN stays in capitals. It must match
    // whole (.bin2 does not count), and a dot in a folder name is no extension.
    const Row rows[] = {{"/g/Game (Track 1).BIN", ".BIN"}, {"/g/game.img", ".img"},
                        {"/g/game.bin2", nullptr},         {"/g/game.cue", nullptr},
                        {"/g.bin/game", nullptr},          {"game", nullptr}};
    for (const Row& r : rows) {
        const char* ext = setup_track_image_extension(r.path);
        if (r.ext)
            EXPECT_STREQ(ext, r.ext) << r.path;
        else
            EXPECT_EQ(ext, nullptr) << r.path;
    }
}

TEST(SetupWizardVersions, AnEmptyVersionShowsAnEmDash) {
    char out[160];
    EXPECT_STREQ(setup_versions_line("v1", "", out), "Installed: v1   Latest: \xE2\x80\x94");
    EXPECT_STREQ(setup_versions_line("", "v2", out), "Installed: \xE2\x80\x94   Latest: v2");
    // Two 63-character versions still fit whole.
    const std::string v(63, '9');
    // The line comes to 11 + 63 + 11 + 63 = 148 characters, which leaves room for the terminator
    // in the 160 bytes of out.
    EXPECT_EQ(std::string(setup_versions_line(v.c_str(), v.c_str(), out)),
              "Installed: " + v + "   Latest: " + v);
}

TEST(SetupWizardKind, ConsoleKindFromTheSystemName) {
    struct Row {
        const char* name;
        int kind;
    };
    // Case does not matter, and the name may stand inside a longer one, as in "Sony PlayStation".
    // Sharing a beginning is not enough: "ps2" gives 0, as do unknown, empty and null names.
    const Row rows[] = {{"PLAYSTATION", 1}, {"Sony PlayStation", 1},
                        {"psx", 1},         {"PS1", 1},
                        {"ps2", 0},         {"GAME BOY ADVANCE", 2},
                        {"gba", 2},         {"Super Nintendo", 3},
                        {"SNES", 3},        {"", 0},
                        {nullptr, 0},       {"Genesis", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(setup_console_kind(r.name), r.kind) << (r.name ? r.name : "null");
}

}  // namespace
