// The BIOS status, the choice of a new image with its confirmation and trial,
// and what blocks Play.
#include "setup_fixture.h"

namespace {

using BiosChoice = SetupFixture;

TEST_F(BiosChoice, ReCheckFollowsTheHostAnswer) {
    // No host check: the built-in BIOS, a present file, a missing file.
    m().host.bios_offered = 1;
    m().host.bios_verify = nullptr;
    launcher_model_refresh_bios_status(&m());
    EXPECT_TRUE(m().bios_usable);
    EXPECT_STREQ(m().bios_message, "Using OpenBIOS.");
    const std::string bios = file("scph.bin", 16);
    snprintf(m().settings.bios_path, 512, "%s", bios.c_str());
    launcher_model_refresh_bios_status(&m());
    EXPECT_TRUE(m().bios_usable);
    EXPECT_STREQ(m().bios_message, "");
    snprintf(m().settings.bios_path, 512, "%s/gone.bin", dir_.c_str());
    launcher_model_refresh_bios_status(&m());
    EXPECT_FALSE(m().bios_usable);
    EXPECT_STREQ(m().bios_message, "BIOS file not found.");

    // A host check that fails outright, and one that needs preparing.
    take_host();
    g_launcher_host_fake.bios_result = 0;
    launcher_model_refresh_bios_status(&m());
    EXPECT_FALSE(m().bios_usable);
    EXPECT_STREQ(m().bios_message, "BIOS verification failed.");
    g_launcher_host_fake.bios_result = 1;
    script_bios(1, 1, "Not compiled in.");
    launcher_model_refresh_bios_status(&m());
    EXPECT_TRUE(m().bios_usable);
    EXPECT_TRUE(m().bios_needs_prepare);
    EXPECT_STREQ(m().bios_message, "Not compiled in.");
    // The built-in BIOS never needs preparing, and names itself only when the
    // host looks for no file of its own.
    m().settings.bios_path[0] = 0;
    launcher_model_refresh_bios_status(&m());
    EXPECT_FALSE(m().bios_needs_prepare);
    EXPECT_STREQ(m().bios_message, "Not compiled in.");
    script_bios(1, 0);
    m().host.bios_file_name = "scph1001.bin";
    launcher_model_refresh_bios_status(&m());
    EXPECT_STREQ(m().bios_message, "");
    // Not offered: always usable, the host not asked.
    g_launcher_host_fake.bios_calls.clear();
    m().host.bios_offered = 0;
    launcher_model_refresh_bios_status(&m());
    EXPECT_TRUE(m().bios_usable);
    EXPECT_TRUE(g_launcher_host_fake.bios_calls.empty());
}

TEST_F(BiosChoice, ChoosingAFile) {
    const std::string good = file("Good.bin", 16);
    const std::string retail = file("retail.bin", 16);
    const std::string junk = file("junk.bin", 16);

    // Usable: adopted, the sidecars written, the host told.
    script_bios(1, 0);
    launcher_model_request_bios_path(&m(), good.c_str());
    EXPECT_EQ(std::string(m().settings.bios_path), good);
    EXPECT_EQ(read(work_ + "/bios.cfg"), good + "\n");
    ASSERT_FALSE(g_launcher_host_fake.persist_calls.empty());
    EXPECT_EQ(g_launcher_host_fake.persist_calls.back(), "setup:|" + good);

    // The same file in another letter case: nothing happens, not even a check.
    g_launcher_host_fake.bios_calls.clear();
    std::string upper = good;
    upper.replace(upper.size() - 8, 8, "GOOD.BIN");
    launcher_model_request_bios_path(&m(), upper.c_str());
    EXPECT_TRUE(g_launcher_host_fake.bios_calls.empty());

    // Refused: the old BIOS stays, with the reason.
    script_bios(0, 0);
    launcher_model_request_bios_path(&m(), junk.c_str());
    EXPECT_TRUE(m().bios_rejected);
    EXPECT_STREQ(m().bios_message, "That file is not a usable BIOS.");
    EXPECT_EQ(std::string(m().settings.bios_path), good);

    // Needs preparing, wizard closed: the confirmation asks first.
    script_bios(1, 1);
    launcher_model_request_bios_path(&m(), retail.c_str());
    EXPECT_TRUE(m().bios_confirm_open);
    EXPECT_EQ(std::string(m().bios_pending_path), retail);
    EXPECT_EQ(std::string(m().settings.bios_path), good);
    EXPECT_EQ(std::string(m().bios_message).rfind("This retail BIOS is not compiled", 0), 0u);
    // Cancel drops the pending file and re-checks the current one.
    script_bios(1, 0);
    launcher_model_bios_confirm_cancel(&m());
    EXPECT_FALSE(m().bios_confirm_open);
    EXPECT_STREQ(m().bios_pending_path, "");
    EXPECT_FALSE(m().bios_rejected);

    // Back to the built-in BIOS: bios.cfg goes; an empty path twice is a no-op.
    launcher_model_request_bios_path(&m(), "");
    EXPECT_STREQ(m().settings.bios_path, "");
    EXPECT_EQ(read(work_ + "/bios.cfg"), "<none>");
    g_launcher_host_fake.bios_calls.clear();
    launcher_model_request_bios_path(&m(), nullptr);
    EXPECT_TRUE(g_launcher_host_fake.bios_calls.empty());

    // No host check: a missing file is adopted, then reported missing.
    m().host.bios_verify = nullptr;
    const std::string missing = dir_ + "/nothere.bin";
    launcher_model_request_bios_path(&m(), missing.c_str());
    EXPECT_EQ(std::string(m().settings.bios_path), missing);
    EXPECT_STREQ(m().bios_message, "BIOS file not found.");
    EXPECT_FALSE(m().bios_usable);
}

TEST_F(BiosChoice, TrialInTheWizardEndsWithTheJob) {
    const std::string good = file("good.bin", 16);
    const std::string retail = file("retail.bin", 16);
    script_bios(1, 0);
    launcher_model_request_bios_path(&m(), good.c_str());

    // With the wizard open the chosen file is tried at once.
    m().setup_wizard_open = 1;
    script_bios(0, 1, "Needs compiling.");
    launcher_model_request_bios_path(&m(), retail.c_str());
    EXPECT_FALSE(m().bios_confirm_open);
    EXPECT_TRUE(m().bios_trial);
    EXPECT_EQ(std::string(m().settings.bios_path), retail);
    EXPECT_EQ(std::string(m().bios_previous_path), good);
    EXPECT_STREQ(m().bios_message, "Needs compiling.");

    // The BIOS job fails: the old image comes back and the wizard reopens.
    g_launcher_host_fake.jobs["bios_prepare"] = {0, "", "Compiler missing."};
    m().bios_return_to_setup = 1;
    launcher_model_setup_start_bios_regen(&m());
    EXPECT_TRUE(m().job_running);
    EXPECT_FALSE(m().setup_wizard_open);
    EXPECT_STREQ(m().job_title, "Prepare this BIOS");
    script_bios(1, 0);
    ASSERT_TRUE(run());
    EXPECT_FALSE(m().bios_trial);
    EXPECT_EQ(std::string(m().settings.bios_path), good);
    EXPECT_STREQ(m().job_message, "Compiler missing.");
    EXPECT_TRUE(m().setup_wizard_open);
    EXPECT_EQ(read(work_ + "/bios.cfg"), good + "\n");

    // Accepting the confirmation and a job that succeeds: the trial is kept.
    m().setup_wizard_open = 0;
    script_bios(1, 1);
    launcher_model_request_bios_path(&m(), retail.c_str());
    ASSERT_TRUE(m().bios_confirm_open);
    g_launcher_host_fake.jobs["bios_prepare"] = {1, "", ""};
    launcher_model_bios_confirm_accept(&m());
    EXPECT_TRUE(m().job_running);
    script_bios(1, 0);
    ASSERT_TRUE(run());
    EXPECT_FALSE(m().bios_trial);
    EXPECT_EQ(std::string(m().settings.bios_path), retail);
    EXPECT_STREQ(m().job_status, "BIOS ready.");
    EXPECT_EQ(read(work_ + "/bios.cfg"), retail + "\n");
    EXPECT_EQ(read(exe_dir_ + "/bios.cfg"), retail + "\n");
}

TEST_F(BiosChoice, AHostThatCannotPrepareKeepsThePreviousBios) {
    const std::string good = file("good.bin", 16);
    const std::string retail = file("retail.bin", 16);
    script_bios(1, 0);
    launcher_model_request_bios_path(&m(), good.c_str());
    m().host.setup_offered = 0;
    script_bios(1, 1);
    launcher_model_request_bios_path(&m(), retail.c_str());
    launcher_model_bios_confirm_accept(&m());
    EXPECT_FALSE(m().job_running);
    EXPECT_FALSE(m().bios_trial);
    EXPECT_EQ(std::string(m().settings.bios_path), good);
}

TEST_F(BiosChoice, PreparationWithoutABiosJobGoesThroughTheToolChainOrGeneration) {
    const std::string retail = file("retail.bin", 16);
    const std::string disc = file("game.bin", 2352);
    launcher_model_set_rom(&m(), disc.c_str());
    m().host.bios_prepare = nullptr;
    snprintf(m().settings.bios_path, 512, "%s", retail.c_str());

    // Tool chain not ready, setup required: the wizard opens at step 0.
    g_launcher_host_fake.toolchain_ready = 0;
    m().host.setup_required = 1;
    m().bios_play_prompt = 1;
    launcher_model_bios_play_generate(&m());
    EXPECT_FALSE(m().bios_play_prompt);
    EXPECT_TRUE(m().setup_wizard_open);
    EXPECT_EQ(m().toolchain_step, 0);
    EXPECT_FALSE(m().job_running);

    // Tool chain ready: generation runs on the chosen disc, then the rebuild.
    g_launcher_host_fake.toolchain_ready = 1;
    g_launcher_host_fake.jobs["generate"] = {1, disc, ""};
    g_launcher_host_fake.jobs["rebuild"] = {1, exe_dir_ + "/brantovex", ""};
    launcher_model_bios_play_generate(&m());
    EXPECT_TRUE(m().toolchain_is_ready);
    ASSERT_TRUE(run());
    ASSERT_EQ(g_launcher_host_fake.job_calls.size(), 2u);
    EXPECT_EQ(g_launcher_host_fake.job_calls[0], "generate:" + disc);
}

TEST_F(BiosChoice, WhatBlocksPlay) {
    const std::string disc = file("game.bin", 2352);
    struct Case {
        const char* name;
        bool custom_bios;
        bool usable, needs_prepare;
        const char* file_name;
        int verdict;
        bool blocks;
    };
    const Case cases[] = {
        {"built-in BIOS", false, false, true, nullptr, 1, false},
        {"usable image", true, true, false, nullptr, 1, false},
        {"unusable image", true, false, false, nullptr, 1, true},
        {"unusable, host names its own file", true, false, false, "scph1001.bin", 1, false},
        {"needs preparing, host names its own file", true, true, true, "scph1001.bin", 1, true},
        {"disc rejected", true, false, true, nullptr, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher_model_set_rom(&m(), disc.c_str());
        m().disc_verdict.verdict = c.verdict;
        snprintf(m().settings.bios_path, 512, "%s", c.custom_bios ? "/x/bios.bin" : "");
        m().bios_usable = c.usable;
        m().bios_needs_prepare = c.needs_prepare;
        m().host.bios_file_name = c.file_name;
        EXPECT_EQ(launcher_model_bios_blocks_play(&m()), c.blocks);
    }
    m().job_running = 1;
    EXPECT_FALSE(launcher_model_bios_blocks_play(&m()));
    m().job_running = 0;
    EXPECT_STREQ(launcher_model_bios_prepare_button(nullptr), "Prepare BIOS");
}

}  // namespace
