// The launcher's gamepad table with virtual pads: what a poll lists, opens
// and closes, what it logs, and the at-rest and button questions of capture.
#include <gtest/gtest.h>

#include <string>

#include "virtual_pads.h"

namespace {

constexpr int kDpadUp = SDL_CONTROLLER_BUTTON_DPAD_UP;  // 11
constexpr int kLeftX = SDL_CONTROLLER_AXIS_LEFTX;
constexpr int kRightY = SDL_CONTROLLER_AXIS_RIGHTY;
constexpr int kTriggerRight = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;

// A pad is open in the table when its held button shows in the mask.
bool opened(VirtualPad& pad) {
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    const bool open = launcher_input_gamepad_button_mask(pad.id) == 1u;
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    return open;
}

int lines_with(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

using LauncherInput = VirtualPadTest;

// Nine pads: the first eight of SDL's list are listed and opened (once, with
// one log line each); a smaller max closes the pads beyond it.
TEST_F(LauncherInput, ListsAndOpensTheFirstEightPads) {
    for (int i = 0; i < 9; i++) plug(uint16_t(0x1000 + i));
    testing::internal::CaptureStderr();
    ASSERT_EQ(poll(9), 8);
    const std::string log = testing::internal::GetCapturedStderr();
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].instance_id, pads[i]->id);
        EXPECT_STREQ(list[i].name, "Virtual pad");
        EXPECT_EQ(list[i].guid, pads[i]->guid());
        EXPECT_EQ(std::string(list[i].guid).size(), 32u);
        EXPECT_EQ(list[i].gyro_valid, 0);
        EXPECT_TRUE(opened(*pads[i]));
    }
    EXPECT_FALSE(opened(*pads[8]));
    EXPECT_EQ(list[8].instance_id, 0) << "the ninth record is not touched";
    EXPECT_EQ(lines_with(log, "[launcher] gamepad opened: "), 8);
    const std::string first = "[launcher] gamepad opened: id=" + std::to_string(pads[0]->id) +
                              " name=\"Virtual pad\" guid=" + pads[0]->guid() + " mapping=\"";
    EXPECT_EQ(log.rfind(first, 0), 0u) << log;
    EXPECT_NE(log.find(pads[0]->guid() + ",Virtual pad,"), std::string::npos)
        << "SDL's mapping text";

    testing::internal::CaptureStderr();
    EXPECT_EQ(poll(8), 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "open pads are not opened again";

    EXPECT_EQ(poll(2), 2);
    EXPECT_TRUE(opened(*pads[0]));
    EXPECT_TRUE(opened(*pads[1]));
    for (int i = 2; i < 9; i++) EXPECT_FALSE(opened(*pads[i])) << i;
}

// SDL2 numbers pads from 0, and id 0 is a pad like any other.
TEST_F(LauncherInput, PadWithInstanceIdZeroIsOpened) {
    VirtualPad& pad = plug(0x2000);
    ASSERT_EQ(poll(), 1);
    EXPECT_EQ(list[0].instance_id, pad.id);
    EXPECT_TRUE(opened(pad));
    if (pad.id != 0) GTEST_SKIP() << "SDL gave the first pad id " << pad.id;
}

// All eight slots held: a pad pulled out and another plugged in before the
// next poll frees its slot only at the end of that poll, so the new pad is
// listed at once and opened one poll later.
TEST_F(LauncherInput, PadPluggedInWhileTheTableIsFullOpensOnTheNextPoll) {
    for (int i = 0; i < 8; i++) plug(uint16_t(0x1000 + i));
    ASSERT_EQ(poll(), 8);
    const int32_t gone = pads[0]->id;
    pads[0]->detach();
    VirtualPad& fresh = plug(0x3000);
    testing::internal::CaptureStderr();
    ASSERT_EQ(poll(), 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(list[7].instance_id, fresh.id);
    for (int i = 0; i < 8; i++) EXPECT_NE(list[i].instance_id, gone);
    EXPECT_FALSE(opened(fresh));

    testing::internal::CaptureStderr();
    ASSERT_EQ(poll(), 8);
    EXPECT_EQ(lines_with(testing::internal::GetCapturedStderr(),
                         "gamepad opened: id=" + std::to_string(fresh.id) + " "),
              1);
    EXPECT_TRUE(opened(fresh));
}

// Two pads of one model share a GUID and are still two pads.
TEST_F(LauncherInput, TwoPadsOfOneModelAreListedApart) {
    VirtualPad& a = plug(0x1234);
    VirtualPad& b = plug(0x1234);
    ASSERT_EQ(poll(), 2);
    EXPECT_STREQ(list[0].guid, list[1].guid);
    EXPECT_NE(list[0].instance_id, list[1].instance_id);
    a.button(kDpadUp, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(a.id), 1u << kDpadUp);
    EXPECT_EQ(launcher_input_gamepad_button_mask(b.id), 0u);
}

TEST_F(LauncherInput, AtRestUntilAStickPassesEightThousandOrAnythingIsPressed) {
    VirtualPad& pad = plug(0x1234);
    ASSERT_EQ(poll(), 1);
    struct Case {
        int axis, value;
        bool rest;
    } cases[] = {
        {kLeftX, 7999, true},          {kLeftX, -7999, true},  {kLeftX, 8000, false},
        {kLeftX, -8000, false},        {kRightY, 8000, false}, {kTriggerRight, -32768, true},
        {kTriggerRight, 32767, false},
    };
    for (const Case& c : cases) {
        pad.axis(c.axis, c.value);
        EXPECT_EQ(launcher_input_gamepad_at_rest(pad.id), c.rest) << c.axis << " at " << c.value;
        pad.axis(c.axis, c.axis == kTriggerRight ? -32768 : 0);
    }
    EXPECT_TRUE(launcher_input_gamepad_at_rest(pad.id));
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    EXPECT_FALSE(launcher_input_gamepad_at_rest(pad.id));
    EXPECT_EQ(launcher_input_gamepad_button_mask(pad.id), 1u << 14);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);

    // Pads not in the table: at rest, nothing held.
    for (int32_t id : {-1, pad.id + 100}) {
        EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
        EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
    }
}

TEST_F(LauncherInput, PadWithoutGuidIsLoggedAsUnknown) {
    VirtualPad& pad = plug(0x1234);
    g_joystick_guid_fake_blank = true;
    testing::internal::CaptureStderr();
    ASSERT_EQ(poll(), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(list[0].guid, "");
    EXPECT_NE(
        log.find("id=" + std::to_string(pad.id) + " name=\"Virtual pad\" guid=unknown mapping=\""),
        std::string::npos)
        << log;
}

// A virtual pad has no gyro: asking for it leaves every reading invalid, on
// and off again.
TEST_F(LauncherInput, PadWithoutGyroGivesNoReading) {
    plug(0x1234);
    for (int want : {1, 1, 0}) {
        ASSERT_EQ(poll(8, want), 1);
        EXPECT_EQ(list[0].gyro_valid, 0);
        EXPECT_EQ(list[0].gyro_rate, 0.0f);
    }
}

// A refused call changes nothing; an empty list and the shutdown close all.
TEST_F(LauncherInput, RefusedPollKeepsPadsAndEmptyListOrShutdownClosesThem) {
    VirtualPad& pad = plug(0x1234);
    ASSERT_EQ(poll(), 1);
    list[0].instance_id = 77;
    EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
    EXPECT_EQ(launcher_input_poll(list, 0, 0), 0);
    EXPECT_EQ(list[0].instance_id, 77);
    EXPECT_TRUE(opened(pad));

    launcher_input_shutdown();
    EXPECT_FALSE(opened(pad));
    ASSERT_EQ(poll(), 1);
    EXPECT_TRUE(opened(pad));
    pad.detach();
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(launcher_input_gamepad_button_mask(pad.id), 0u);
}

}  // namespace
