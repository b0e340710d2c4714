// Scripted input: the held pad word, the route and the getters a pad
// sampler would call once per sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/debug_scripted_input.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace {

// Sends the scripted input commands as request text and checks what the getters hand out
// afterwards. samples stands in for the pad sampler: it reads n words in a row, so a test can
// compare a whole timeline at once, with -1 where nothing is overridden. Each of those reads uses
// up one sample of a timed press or a running route, so the number and order of reads matter in
// every test. The held word and the route outlast a single test, which is why the fixture clears
// both first.
std::vector<int> samples(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; i++) out.push_back(debug_server_get_input_override());
    return out;
}

class ScriptedInput : public ::testing::Test {
protected:
    void SetUp() override {
        run_command("{\"cmd\":\"input_route_clear\"}");
        run_command("{\"cmd\":\"clear_input\"}");
    }
};

TEST_F(ScriptedInput, PressHoldsForItsSamplesOrUntilCleared) {
    EXPECT_EQ(run_command("{\"cmd\":\"press\",\"id\":1,\"buttons\":\"0x4000\",\"frames\":1}"),
              "{\"id\":1,\"ok\":true}\n");
    // The count is spent by reads, not by elapsed time: one read gives 0x4000 and the next is
    // already -1.
    EXPECT_EQ(samples(3), (std::vector<int>{0x4000, -1, -1}));
    run_command("{\"cmd\":\"press\",\"buttons\":16}");  // two samples by default
    EXPECT_EQ(samples(3), (std::vector<int>{16, 16, -1}));
    // A frame count of 0 means no limit, so all 50 reads give 8 until clear_input ends it.
    run_command("{\"cmd\":\"press\",\"buttons\":8,\"frames\":0}");
    EXPECT_EQ(samples(50), std::vector<int>(50, 8));
    run_command("{\"cmd\":\"clear_input\"}");
    EXPECT_EQ(samples(1), std::vector<int>{-1});
    // A negative word gets the same error as an absent one, so -1 cannot be held as a pad word.
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"press\",\"buttons\":-1}")), "missing buttons");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"press\"}")), "missing buttons");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"set_input\"}")), "missing buttons");
}

TEST_F(ScriptedInput, SticksAreOverriddenWhenAnyIsGiven) {
    // A marker value: with no stick given the getter returns 0 and must leave the caller's word
    // untouched.
    uint32_t axes = 0xDEADBEEFu;
    run_command("{\"cmd\":\"set_input\",\"buttons\":\"FFFF\"}");
    EXPECT_EQ(debug_server_get_axis_override(&axes), 0);
    EXPECT_EQ(axes, 0xDEADBEEFu);
    // 300 does not fit a byte and comes out as 255; the three sticks left out rest at 128.
    run_command("{\"cmd\":\"set_input\",\"buttons\":\"0xFFBF\",\"lx\":300}");
    ASSERT_EQ(debug_server_get_axis_override(&axes), 1);
    EXPECT_EQ(axes, 0x808080FFu);  // 255, 128, 128, 128 from the lowest byte up
    EXPECT_EQ(samples(3), std::vector<int>(3, 0xFFBF));
    // A negative stick counts as not given, while 0 is a real position: rx -4 becomes 128 and ly
    // stays 0. The bytes from the lowest up are 0x80, 0x00, 0x80, 0x11. The 255 from the earlier
    // set_input is not carried over into lx.
    run_command("{\"cmd\":\"press\",\"buttons\":1,\"ly\":0,\"rx\":-4,\"ry\":17}");
    ASSERT_EQ(debug_server_get_axis_override(&axes), 1);
    EXPECT_EQ(axes, 0x11800080u);
    // override_frames is still the default 2, because reading the axes does not use up a sample.
    const std::string status = run_command("{\"cmd\":\"pad_status\",\"id\":2}");
    EXPECT_NE(status.find(",\"override\":1,\"override_frames\":2,\"override_axes\":[128,0,128,17],"
                          "\"override_axes_valid\":true}"),
              std::string::npos)
        << status;
    run_command("{\"cmd\":\"clear_input\"}");
    EXPECT_EQ(debug_server_get_axis_override(&axes), 0);
    EXPECT_NE(run_command("{\"cmd\":\"pad_status\"}")
                  .find("\"override\":-1,\"override_frames\":0,\"override_axes\":[128,128,128,128],"
                        "\"override_axes_valid\":false}"),
              std::string::npos);
}

TEST_F(ScriptedInput, ARoutePlaysEachStepForItsSamples) {
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"input_route_start\"}")), "input route is empty");
    EXPECT_EQ(run_command("{\"cmd\":\"input_route_append\",\"id\":1,\"frames\":3,\"buttons\":1}"),
              "{\"id\":1,\"ok\":true,\"steps\":1}\n");
    run_command("{\"cmd\":\"input_route_append\",\"frames\":2,\"buttons\":\"0x20\"}");
    run_command("{\"cmd\":\"press\",\"buttons\":7,\"frames\":0}");  // cleared by the start
    // Only the beginning of the reply is compared, since the start_frame value that follows is not
    // fixed by the test.
    EXPECT_EQ(run_command("{\"cmd\":\"input_route_start\",\"id\":2}")
                  .rfind("{\"id\":2,\"ok\":true,\"steps\":2,\"start_frame\":", 0),
              0u);
    EXPECT_EQ(samples(1), std::vector<int>{1});
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":1}")),
              "input route is active");
    // One of the first step's three samples is spent, so index is still 0 and remaining is 2.
    EXPECT_EQ(run_command("{\"cmd\":\"input_route_status\",\"id\":3}"),
              "{\"id\":3,\"ok\":true,\"active\":true,\"steps\":2,\"index\":0,\"remaining\":2}\n");
    // Two samples are left of the first step, then two of the second, then -1. The endless press
    // of 7 does not come back after the route.
    EXPECT_EQ(samples(6), (std::vector<int>{1, 1, 0x20, 0x20, -1, -1}));
    // At the end index equals the number of steps, and the steps stay stored for another start.
    EXPECT_EQ(run_command("{\"cmd\":\"input_route_status\",\"id\":3}"),
              "{\"id\":3,\"ok\":true,\"active\":false,\"steps\":2,\"index\":2,\"remaining\":0}\n");
    // Stopped midway, a new start plays from the first step; clear_input
    // keeps the steps.
    run_command("{\"cmd\":\"input_route_start\"}");
    // Four reads give 1, 1, 1, 0x20 and leave one sample of the second step unplayed.
    samples(4);
    run_command("{\"cmd\":\"input_route_stop\"}");
    EXPECT_EQ(samples(1), std::vector<int>{-1});
    run_command("{\"cmd\":\"clear_input\"}");
    run_command("{\"cmd\":\"input_route_start\"}");
    EXPECT_EQ(samples(6), (std::vector<int>{1, 1, 1, 0x20, 0x20, -1}));
}

TEST_F(ScriptedInput, AppendChecksInOrder) {
    struct Case {
        const char* args;
        const char* error;
    };
    // The first row breaks both rules and gets the frames error, so frames is tested first. An
    // absent count is treated as not positive, and 65536 is one past the largest pad word.
    const Case cases[] = {
        {"\"frames\":0,\"buttons\":-1", "frames must be positive"},
        {"\"buttons\":1", "frames must be positive"},
        {"\"frames\":1", "buttons must be a 16-bit pad word"},
        {"\"frames\":1,\"buttons\":65536", "buttons must be a 16-bit pad word"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            error_of(run_command(std::string("{\"cmd\":\"input_route_append\",") + c.args + "}")),
            c.error)
            << c.args;
    for (unsigned i = 0; i < DEBUG_INPUT_ROUTE_STEPS; i++)
        run_command("{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":65535}");
    EXPECT_EQ(
        error_of(run_command("{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":65535}")),
        "input route is full");
    run_command("{\"cmd\":\"input_route_start\"}");
    EXPECT_EQ(error_of(run_command("{\"cmd\":\"input_route_append\",\"frames\":0}")),
              "input route is active");  // tested before the other keys
    // Clearing also works on a running route: it ends the route and drops its steps.
    run_command("{\"cmd\":\"input_route_clear\"}");
    EXPECT_EQ(run_command("{\"cmd\":\"input_route_status\"}"),
              "{\"id\":0,\"ok\":true,\"active\":false,\"steps\":0,\"index\":0,\"remaining\":0}\n");
}

}  // namespace
