// A launch record handed over in TARVO_NETPLAY_LAUNCH: this program's host
// cannot settle a match it did not negotiate, so the run refuses it without
// a window, says why on the error stream and in the ".status" file beside
// the record, and empties the variable so a started game does not repeat it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "disc/disc_test_util.h"
#include "launcher/launcher_entry.h"

namespace {

TEST(NetplayHandoff, ARecordIsRefusedWithItsReasonAndTheVariableEmptied) {
    disc_test::TempDir dir;
    const std::string record = dir.file("match.launch");
    std::ofstream(record) << "{\"session\":7}";
    setenv("TARVO_NETPLAY_LAUNCH", record.c_str(), 1);
    TarvoLauncherCSettings settings{};
    TarvoLauncherCConfig config{};
    char out[64] = "untouched";
    testing::internal::CaptureStderr();
    const int result =
        tarvo_launcher_run_window("T", &settings, &config, nullptr, "/d.cue", out, sizeof out);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    const char* why =
        "this build of the game cannot start a match it did not negotiate itself; update the game";
    EXPECT_NE(err.find(std::string("netplay handoff: ") + why + "\n"), std::string::npos) << err;
    const char* left = std::getenv("TARVO_NETPLAY_LAUNCH");
    ASSERT_NE(left, nullptr);
    EXPECT_STREQ(left, "");
    std::stringstream status;
    status << std::ifstream(record + ".status", std::ios::binary).rdbuf();
    EXPECT_EQ(status.str(), std::string("{\"ok\":false,\"why\":\"") + why + "\"}\n");
    EXPECT_STREQ(out, "untouched");
}

}  // namespace
