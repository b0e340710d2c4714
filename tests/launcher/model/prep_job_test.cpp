// The background job: progress reports, the end of each kind, chained jobs,
// and a worker that cannot start.
#include "setup_fixture.h"

namespace {

using PrepJob = SetupFixture;

// Holds the worker in the middle of a job to compare the model before and after a single poll. The
// start call writes the first status itself, and the host's report shows up only once the poll has
// copied it.
TEST_F(PrepJob, ProgressReachesTheModelOnlyThroughThePoll) {
    const std::string disc = file("game.bin", 2352);
    g_launcher_host_fake.progress_fraction = 0.4;
    g_launcher_host_fake.progress_text = "Translating\u2026";
    g_launcher_host_fake.jobs["generate"] = {1, disc, ""};
    // Ends the chain at generation. Otherwise a rebuild would follow and the final status would
    // not be "Disc ready."
    m().host.build_after_generate = 0;
    // The hold is set before the start, or the worker could finish before the checks below look at
    // it.
    launcher_host_fake_hold_jobs(true);
    launcher_model_start_prepare_disc(&m(), disc.c_str());
    ASSERT_TRUE(m().job_running);
    EXPECT_STREQ(m().job_status, "Preparing disc image\u2026");
    // -1 means an indeterminate bar, the value both before the first report and after the job
    // ends.
    EXPECT_EQ(m().job_progress, -1.0f);
    // Waits for the worker to have made its report. Polling earlier would race with it.
    ASSERT_TRUE(launcher_host_fake_wait_until_held());
    launcher_model_poll_prepare_disc(&m());
    EXPECT_FLOAT_EQ(m().job_progress, 0.4f);
    EXPECT_STREQ(m().job_status, "Translating\u2026");
    EXPECT_TRUE(m().job_running);
    // Each poll moves the spinner by 0.02, and this is the first one.
    EXPECT_FLOAT_EQ(m().job_spinner, 0.02f);
    // A second start while it runs is refused.
    launcher_model_start_rebuild(&m());
    launcher_host_fake_release_job();
    ASSERT_TRUE(run());
    EXPECT_STREQ(m().job_status, "Disc ready.");
    EXPECT_TRUE(m().sources_generated);
    EXPECT_EQ(m().job_progress, -1.0f);
    // One call in total: the refused rebuild was not queued for later either.
    EXPECT_EQ(g_launcher_host_fake.job_calls.size(), 1u);
}

TEST_F(PrepJob, NegativeOrMissingProgressKeepsTheBarIndeterminate) {
    const std::string disc = file("game.bin", 2352);
    m().host.build_after_generate = 0;
    g_launcher_host_fake.jobs["generate"] = {1, disc, ""};
    // With a report of -1 the text is taken but the bar stays indeterminate. With no report the
    // starting text stays as well.
    for (int reports : {1, 0}) {
        SCOPED_TRACE(reports ? "negative progress with a text" : "no report at all");
        g_launcher_host_fake.report_progress = reports;
        g_launcher_host_fake.progress_fraction = -1.0;
        g_launcher_host_fake.progress_text = "Step 2";
        launcher_host_fake_hold_jobs(true);
        launcher_model_start_prepare_disc(&m(), disc.c_str());
        ASSERT_TRUE(m().job_running);
        ASSERT_TRUE(launcher_host_fake_wait_until_held());
        // Sixty steps of 0.02 would add up to 1.2 without the wrap, so a value below 0.25 shows
        // that it happened.
        for (int i = 0; i < 60; ++i) launcher_model_poll_prepare_disc(&m());
        EXPECT_EQ(m().job_progress, -1.0f);
        EXPECT_STREQ(m().job_status, reports ? "Step 2" : "Preparing disc image\u2026");
        // The spinner wraps to 0 past a full turn.
        EXPECT_LT(m().job_spinner, 0.25f);
        launcher_host_fake_hold_jobs(false);
        launcher_host_fake_release_job();
        ASSERT_TRUE(run());
    }
}

TEST_F(PrepJob, BiosProgressArrivesAsTheHostSentIt) {
    const std::string retail = file("retail.bin", 16);
    snprintf(m().settings.bios_path, 512, "%s", retail.c_str());
    // Only the fraction is scripted. The status text "bios_prepare" expected below is what the
    // fake sends when no text is set.
    g_launcher_host_fake.progress_fraction = 0.25;
    launcher_host_fake_hold_jobs(true);
    launcher_model_begin_bios_prepare(&m());
    ASSERT_TRUE(m().job_running);
    EXPECT_STREQ(m().job_status, "Compiling your BIOS for this build\u2026");
    ASSERT_TRUE(launcher_host_fake_wait_until_held());
    launcher_model_poll_prepare_disc(&m());
    EXPECT_FLOAT_EQ(m().job_progress, 0.25f);
    EXPECT_STREQ(m().job_status, "bios_prepare");
    launcher_host_fake_release_job();
    ASSERT_TRUE(run());
    EXPECT_STREQ(m().job_status, "BIOS ready.");
    EXPECT_STREQ(m().job_title, "");
}

// A successful generation starts the rebuild from within the poll. job_running stays set across
// the two, so a single run covers the whole chain.
TEST_F(PrepJob, GenerationThenRebuildThenRestart) {
    const std::string disc = file("game.bin", 2352);
    const std::string built = dir_ + "/out/brantovex";
    // Only the folder is made, because the sidecar is written there. The new executable's path is
    // taken from the host's reply.
    std::filesystem::create_directories(dir_ + "/out");
    g_launcher_host_fake.jobs["generate"] = {1, disc, ""};
    g_launcher_host_fake.jobs["rebuild"] = {1, built, ""};
    launcher_model_start_prepare_disc(&m(), disc.c_str());
    ASSERT_TRUE(run());
    ASSERT_EQ(g_launcher_host_fake.job_calls.size(), 2u);
    EXPECT_EQ(g_launcher_host_fake.job_calls[1], "rebuild:" + disc);
    EXPECT_EQ(std::string(m().relaunch_exe), built);
    // Action 3 accompanies the path in relaunch_exe and the restarting status.
    EXPECT_EQ(m().action, 3);
    EXPECT_STREQ(m().job_status, "Build complete \u2014 restarting\u2026");
    // The sidecars follow the build beside the new executable.
    EXPECT_EQ(read(dir_ + "/out/rom.cfg"), disc + "\n");
    EXPECT_EQ(read(work_ + "/disc.cfg"), disc + "\n");
}

// Every kind of job must end a failure the same way: a message, no status, the wizard open again
// and no action for the window. The host's own error text wins over the general message.
TEST_F(PrepJob, FailuresLeaveAMessageAndTheWizard) {
    const std::string disc = file("game.bin", 2352);
    launcher_model_set_rom(&m(), disc.c_str());
    m().host.setup_required = 1;
    struct Case {
        const char* name;
        const char* job;
        LauncherFakeJobReply reply;
        // A plain function pointer, so generation, which also needs a disc path, goes through a
        // lambda without captures.
        void (*start)(LauncherModel*);
        const char* message;
    };
    // A reply holds the result, the output path and the error. The first row reports success with
    // an empty path, which still counts as a failed rebuild because there is nothing to restart
    // into.
    const Case cases[] = {
        {"rebuild with an empty output",
         "rebuild",
         {1, "", ""},
         launcher_model_start_rebuild,
         "Rebuild failed."},
        {"rebuild with the host's error",
         "rebuild",
         {0, "", "Linker said no."},
         launcher_model_start_rebuild,
         "Linker said no."},
        {"movie optimisation",
         "pgo",
         {0, "", ""},
         launcher_model_pgo_confirm_accept,
         "FMV optimize failed."},
        {"generation",
         "generate",
         {0, "", ""},
         [](LauncherModel* model) { launcher_model_start_prepare_disc(model, model->rom_path); },
         "Disc prepare failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_launcher_host_fake.jobs[c.job] = c.reply;
        // Closed before each start, so an open wizard afterwards is the work of this row's
        // failure.
        m().setup_wizard_open = 0;
        c.start(&m());
        ASSERT_TRUE(m().job_running);
        ASSERT_TRUE(run());
        EXPECT_STREQ(m().job_message, c.message);
        EXPECT_STREQ(m().job_status, "");
        EXPECT_TRUE(m().setup_wizard_open);
        EXPECT_EQ(m().toolchain_step, 1);
        EXPECT_EQ(m().action, 0);
    }
}

TEST_F(PrepJob, AWorkerThatCannotStart) {
    const std::string disc = file("game.bin", 2352);
    launcher_model_set_rom(&m(), disc.c_str());
    // Affects one start only: the second rebuild below runs without anything being reset.
    launcher_prep_job_fail_next_start_for_test();
    launcher_model_start_rebuild(&m());
    EXPECT_FALSE(m().job_running);
    EXPECT_STREQ(m().job_status, "");
    EXPECT_STREQ(m().job_message, "Failed to start prepare thread.");
    // Nothing was left behind: the next job runs.
    g_launcher_host_fake.jobs["rebuild"] = {1, dir_ + "/brantovex", ""};
    launcher_model_start_rebuild(&m());
    ASSERT_TRUE(run());
    // The new job also cleared the old failure message.
    EXPECT_STREQ(m().job_message, "");
}

TEST_F(PrepJob, AnotherModelDoesNotConsumeTheJob) {
    const std::string disc = file("game.bin", 2352);
    launcher_model_set_rom(&m(), disc.c_str());
    g_launcher_host_fake.jobs["rebuild"] = {1, dir_ + "/brantovex", ""};
    launcher_model_start_rebuild(&m());
    // Lets the worker finish without polling, so its result is waiting when the wrong model asks
    // for it.
    launcher_prep_job_wait();
    LauncherModel other{};
    // Makes the other model look as if it had a job of its own. Left at 0, its poll might return
    // early and the test would prove little.
    other.job_running = 1;
    launcher_model_poll_prepare_disc(&other);
    EXPECT_TRUE(other.job_running);
    // The result is still there for the model that started the job.
    ASSERT_TRUE(run());
    EXPECT_EQ(std::string(m().relaunch_exe), dir_ + "/brantovex");
}

}  // namespace
