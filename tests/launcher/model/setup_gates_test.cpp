// The setup gates and the tool-chain and movie starters.
#include "setup_fixture.h"

namespace {

using SetupGates = SetupFixture;

// Finishing setup is gated on the disc, the BIOS and the generated sources. The first two are in
// place from the start, so changing sources_generated alone opens the gate.
TEST_F(SetupGates, FinishingSetupWaitsForGeneration) {
    const std::string disc = file("game.bin", 2352);
    launcher_model_set_rom(&m(), disc.c_str());
    m().bios_usable = 1;
    m().host.setup_required = 1;
    m().setup_wizard_open = 1;
    EXPECT_FALSE(launcher_model_can_finish_setup(&m()));
    EXPECT_FALSE(launcher_model_setup_media_confirm_only(&m()));
    // With the gate closed this does nothing, and the wizard stays open.
    launcher_model_finish_setup(&m());
    EXPECT_TRUE(m().setup_wizard_open);
    m().sources_generated = 1;
    EXPECT_TRUE(launcher_model_can_finish_setup(&m()));
    launcher_model_finish_setup(&m());
    EXPECT_FALSE(m().setup_wizard_open);
    // Finishing also records the disc in the working folder.
    EXPECT_EQ(read(work_ + "/rom.cfg"), disc + "\n");
    // Network play wants the disc's check to have passed for it too.
    m().host.netplay_enabled = 1;
    EXPECT_FALSE(launcher_model_can_finish_setup(&m()));
}

// One disc of three can't be found. That blocks finishing setup and regenerating the BIOS, but not
// launching from the disc that is there.
TEST_F(SetupGates, ADiscSetWithAMissingDisc) {
    const std::string d1 = file("Game (Disc 1).bin", 2352);
    const std::string d2 = file("Game (Disc 2).bin", 2352);
    const TarvoLauncherCDisc set[3] = {{1, nullptr, d1.c_str()},
                                       {2, nullptr, d2.c_str()},
                                       {3, nullptr, "/nowhere/Game (Disc 3).bin"}};
    launcher_host_fake_fill_codegen(&config_, set, 3);
    // The model works on a copy of the host's fields, so the new disc set has to be copied again.
    // The BIOS job is removed after that, since copying would bring it back.
    take_host();
    // Without a BIOS job of its own, regeneration falls back on disc generation, and so depends on
    // the discs.
    m().host.bios_prepare = nullptr;
    launcher_model_set_rom(&m(), d1.c_str());
    m().bios_usable = 1;
    m().bios_needs_prepare = 1;
    snprintf(m().settings.bios_path, 512, "%s", "/x/retail.bin");
    EXPECT_FALSE(launcher_model_can_finish_setup(&m()));
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m()),
                 "Locate every disc of the set first");
    EXPECT_FALSE(launcher_model_can_start_bios_regen(&m()));
    // A usable BIOS that still needs preparing does not stop launching.
    EXPECT_TRUE(launcher_model_can_launch(&m()));
}

// Problems are added one by one while the earlier ones stay, so each message also shows which
// check comes first: a running job, then a missing generator, then the disc's verdict.
TEST_F(SetupGates, BiosRegenerationBlockers) {
    const std::string disc = file("game.bin", 2352);
    m().bios_needs_prepare = 1;
    snprintf(m().settings.bios_path, 512, "%s", "/x/retail.bin");
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(&m()), nullptr);  // a BIOS job exists
    m().host.bios_prepare = nullptr;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m()), "Select a disc image first");
    launcher_model_set_rom(&m(), disc.c_str());
    m().disc_verdict.verdict = 3;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m()), "Disc image not accepted");
    // Both ways to generate are removed. The refused verdict of 3 is still set, yet this message
    // takes precedence.
    m().host.generate = nullptr;
    m().host.prepare_disc = nullptr;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m()),
                 "Generate is unavailable (project/SDK not found)");
    m().job_running = 1;
    EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(&m()),
                 "Wait for the current job to finish");
    m().job_running = 0;
    // When the BIOS needs no preparing there is nothing to block, even with the bad verdict and no
    // generator.
    m().bios_needs_prepare = 0;
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(&m()), nullptr);
}

TEST_F(SetupGates, NetworkPlayTakesOnlyAFullyAcceptedDisc) {
    const std::string disc = file("game.bin", 2352);
    launcher_model_set_rom(&m(), disc.c_str());
    m().host.netplay_enabled = 1;
    // These two are set by hand and stay valid throughout, so the verdict and the host's switch
    // alone decide the results. A verdict of 2 is not enough.
    m().disc_verdict.netplay_ok = 1;
    snprintf(m().disc_verdict.fingerprint, 65, "%s", "ab12");
    m().disc_verdict.verdict = 1;
    EXPECT_TRUE(launcher_model_netplay_disc_ok(&m()));
    m().disc_verdict.verdict = 2;
    EXPECT_FALSE(launcher_model_netplay_disc_ok(&m()));
    m().host.netplay_enabled = 0;
    m().disc_verdict.verdict = 1;
    EXPECT_FALSE(launcher_model_netplay_disc_ok(&m()));
}

// Each row sets what is installed, what is pending and what the user chose, then checks which host
// call follows. The number in the call is 1 for a first download, 2 for an update by download and
// 0 when nothing is downloaded; the zip path comes after the comma.
TEST_F(SetupGates, ToolChainInstallAndUpdate) {
    struct Case {
        const char* name;
        bool ready, update_pending, auto_download;
        const char* zip;
        int host_ready;
        const char* call;  // "" when no job starts
        const char* title;
        const char* text;  // job_status when a job starts, else job_message
    };
    // The first and fifth rows both lack a download and a zip. The first is refused because
    // nothing is installed, while the fifth starts a job since an update is pending on a ready
    // tool chain. In the last row the host already has the tools, so no job is needed.
    const Case cases[] = {
        {"no download, no zip", false, false, false, "", 0, "", "",
         "Select a cmake-clang-v1 toolchain zip, or enable automatic download."},
        {"from a zip", false, false, false, "/z/tc.zip", 0, "ensure_toolchain:0,/z/tc.zip",
         "Installing build tools\u2026", "Installing toolchain from zip\u2026"},
        {"download", false, false, true, "", 0, "ensure_toolchain:1,",
         "Installing build tools\u2026", "Downloading portable cmake/clang\u2026"},
        {"update by download", true, true, true, "", 1, "ensure_toolchain:2,",
         "Updating build tools\u2026", "Downloading toolchain update\u2026"},
        {"repair in place", true, true, false, "", 1, "ensure_toolchain:0,",
         "Updating build tools\u2026", "Installing toolchain from zip\u2026"},
        {"host finds it ready", false, false, false, "", 1, "", "",
         "Using existing portable toolchain."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_launcher_host_fake.job_calls.clear();
        g_launcher_host_fake.toolchain_ready = c.host_ready;
        m().toolchain_is_ready = c.ready;
        m().toolchain_update_pending = c.update_pending;
        // An earlier choice to keep the installed version would let the wizard advance and hide
        // the pending update.
        m().toolchain_keep_current = 0;
        m().toolchain_auto_download = c.auto_download;
        snprintf(m().toolchain_zip_path, 512, "%s", c.zip);
        m().job_status[0] = m().job_message[0] = m().job_title[0] = 0;
        // The condition covers both operands before the question mark: ready with no update passes
        // outright, and otherwise a download or a zip is needed. "Repair in place" has neither, so
        // it gives false although its job can start.
        EXPECT_EQ(launcher_model_can_advance_toolchain(&m()),
                  c.ready && !c.update_pending ? true : c.auto_download || c.zip[0]);
        launcher_model_start_ensure_toolchain(&m());
        if (!*c.call) {
            EXPECT_FALSE(m().job_running);
            // All texts were emptied above, so joining the two finds the message in whichever
            // field it landed and fails if both were filled.
            EXPECT_EQ(std::string(m().job_status) + m().job_message, c.text);
            EXPECT_TRUE(g_launcher_host_fake.job_calls.empty());
            continue;
        }
        EXPECT_STREQ(m().job_title, c.title);
        EXPECT_STREQ(m().job_status, c.text);
        ASSERT_TRUE(run());
        ASSERT_EQ(g_launcher_host_fake.job_calls.size(), 1u);
        EXPECT_EQ(g_launcher_host_fake.job_calls[0], c.call);
        EXPECT_TRUE(m().toolchain_is_ready);
        EXPECT_FALSE(m().toolchain_update_pending);
        EXPECT_EQ(m().toolchain_step, 1);
        EXPECT_STREQ(m().job_status, "Build tools ready \u2014 continue with BIOS and disc.");
    }
    // Keeping the installed tool chain instead of the update.
    m().toolchain_is_ready = 1;
    // The last row left downloads off and the zip empty, so only the decision to keep the current
    // version can let the wizard advance.
    m().toolchain_update_pending = 1;
    m().toolchain_step = 0;
    launcher_model_skip_toolchain_update(&m());
    EXPECT_TRUE(m().toolchain_keep_current);
    EXPECT_EQ(m().toolchain_step, 1);
    EXPECT_TRUE(launcher_model_can_advance_toolchain(&m()));
}

TEST_F(SetupGates, MovieOptimisationAsksFirst) {
    launcher_model_request_pgo_optimize(&m());
    ASSERT_TRUE(m().confirm_pgo);
    // Accepting closes the prompt before the disc is checked, so a missing disc leaves a message
    // and no open question.
    launcher_model_pgo_confirm_accept(&m());
    EXPECT_FALSE(m().confirm_pgo);
    EXPECT_STREQ(m().job_message, "Select a disc image before optimizing FMV.");
    EXPECT_FALSE(m().job_running);
    // This host offers no movie-timing job: the request is never honoured.
    launcher_model_request_fmv_timing_optimize(&m());
    EXPECT_FALSE(m().confirm_fmv_timing);

    const std::string disc = file("game.bin", 2352);
    launcher_model_set_rom(&m(), disc.c_str());
    g_launcher_host_fake.jobs["pgo"] = {1, dir_ + "/brantovex", ""};
    // Without a relaunch, a successful build ends with a "complete" status and action 0 instead of
    // a restart.
    m().host.relaunch_after_build = 0;
    launcher_model_request_pgo_optimize(&m());
    launcher_model_pgo_confirm_accept(&m());
    EXPECT_STREQ(m().job_title, "Optimize FMV Playback");
    ASSERT_TRUE(run());
    EXPECT_STREQ(m().job_status, "FMV optimize complete.");
    EXPECT_EQ(m().action, 0);
}

}  // namespace
