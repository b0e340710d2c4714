// The faked host that every launcher test fills its records from: scripted
// answers reach the buffers the launcher hands over, and calls are recorded.
#include <gtest/gtest.h>

#include <string>

#include "fakes/launcher_host_fake.h"

namespace {

// Drives the faked host through the config's function pointers, as the launcher would, and
// compares return values, filled buffers and call logs. The answers and logs live in the global
// g_launcher_host_fake, so the test resets it before anything else. This callback appends to the
// string passed as user, which turns progress reports into text that can be compared.
void note_progress(void* user, float fraction, const char* text) {
    *static_cast<std::string*>(user) += std::to_string(int(fraction * 10)) + text;
}

TEST(LauncherHostFake, JobsAndPersistCallbacksFollowTheScript) {
    launcher_host_fake_reset();
    const TarvoLauncherCDisc discs[2] = {{1, nullptr, "/a.cue"}, {2, nullptr, "/b.cue"}};
    TarvoLauncherCConfig c{};
    launcher_host_fake_fill_psx(&c, "Game");
    launcher_host_fake_fill_codegen(&c, discs, 2);
    EXPECT_EQ(c.netplay, nullptr);
    EXPECT_EQ(c.disc_count, 2);

    // Each script entry holds the return value, the output path and the error text, in that order.
    g_launcher_host_fake.jobs["generate"] = {1, "/out/game.cue", ""};
    g_launcher_host_fake.jobs["rebuild"] = {0, "", "CMake build environment is not available."};
    char out[8], err[64];
    std::string progress;
    EXPECT_EQ(c.generate("/in.bin", out, sizeof out, err, sizeof err, note_progress, &progress), 1);
    EXPECT_STREQ(out, "/out/ga");  // cut to the buffer
    EXPECT_EQ(c.rebuild("/out/game.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "CMake build environment is not available.");
    // One report of about 0.5 became "5" and its text. The rebuild was given no callback and added
    // nothing.
    EXPECT_EQ(progress, "5generate");
    EXPECT_EQ(g_launcher_host_fake.job_calls,
              (std::vector<std::string>{"generate:/in.bin", "rebuild:/out/game.cue"}));

    const char* chosen[2] = {"/x/1.cue", "/x/2.cue"};
    EXPECT_EQ(c.persist_discs(nullptr, chosen, 2, "/bios.bin"), 1);
    EXPECT_EQ(c.persist_setup(nullptr, "/x/1.cue", ""), 1);
    // Disc paths are joined by commas and the BIOS path follows a bar, which stays even when that
    // path is empty.
    EXPECT_EQ(g_launcher_host_fake.persist_calls,
              (std::vector<std::string>{"discs:/x/1.cue,/x/2.cue|/bios.bin", "setup:/x/1.cue|"}));

    char local[64], remote[64];
    // No update is offered until the script sets the flag.
    EXPECT_EQ(c.toolchain_update_available(local, 64, remote, 64), 0);
    g_launcher_host_fake.toolchain_update = 1;
    EXPECT_EQ(c.toolchain_update_available(local, 64, remote, 64), 1);
    EXPECT_STREQ(remote, "v2");
    EXPECT_STREQ(c.toolchain_repair_note(), "Repair the tool chain.");
}

}  // namespace
