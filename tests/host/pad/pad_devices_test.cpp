// Player 1's gamepad: set-up from the settings, choice by GUID, release and
// rumble, on virtual game controllers.
#include <gtest/gtest.h>

#include "host/pad/pad_fixture.h"
#include "runtime/core/memory.h"

namespace {

using PadDevices = PadTest;

PlayerInput& player() { return pad_input_state().g_players[0]; }

TEST_F(PadDevices, GuidMatchWinsOverListOrderSameModelOpensTheFirst) {
    VirtualPad a(0x1111, 0x0001), b(0x2222, 0x0002), b2(0x2222, 0x0002);
    ASSERT_NE(a.guid(), b.guid());
    ASSERT_EQ(b.guid(), b2.guid());

    player().source = 2;
    std::snprintf(player().device_guid, sizeof player().device_guid, "%s", b.guid().c_str());
    testing::internal::CaptureStdout();
    refresh_player_devices();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "brantovex runtime: opened controller for slot: Virtual pad\n");
    EXPECT_EQ(player().joystick_id, b.id) << "the first of the two of that model";

    close_player(player());
    player().device_guid[0] = 0;
    refresh_player_devices();
    EXPECT_EQ(player().joystick_id, a.id) << "no GUID: the first in the list";
    EXPECT_EQ(std::string(player().device_guid), a.guid()) << "the opened pad's GUID is kept";
    EXPECT_EQ(sio_get_pad_connected(0), 1);
}

TEST_F(PadDevices, RemovedPadIsFoundAgainByItsGuid) {
    VirtualPad pad(0x3333, 0x0003);
    const std::string guid = pad.guid();
    player().source = 2;
    refresh_player_devices();
    ASSERT_EQ(player().joystick_id, pad.id);
    EXPECT_EQ(std::string(player().device_guid), guid);

    // Removed: player 1 is closed and nothing else is there to open.
    pad.detach();
    close_player(player());
    refresh_player_devices();
    EXPECT_EQ(player().gamepad, nullptr);
    EXPECT_EQ(player().joystick_id, -1);

    // Another model arrives first, then the pad comes back: the GUID wins.
    VirtualPad other(0x1111, 0x0001);
    pad.attach();
    refresh_player_devices();
    EXPECT_EQ(player().joystick_id, pad.id);
}

TEST_F(PadDevices, JoystickIdZeroIsAJoystick) {
    // SDL2 numbers instance ids from 0 in a fresh process; -1 is "none".
    EXPECT_EQ(psx_sdl_joystick_id_for_index(0), -1);
    VirtualPad pad;
    EXPECT_EQ(psx_sdl_joystick_id_for_index(0), pad.id);
    EXPECT_EQ(psx_sdl_joystick_id_for_index(1), -1);
    EXPECT_EQ(psx_sdl_joystick_id_for_index(-1), -1);
}

// The guest's motor request, as the SIO would report it.
void request_motors(uint8_t small, uint8_t large);

TEST_F(PadDevices, RumbleSentRepeatedAndStopped) {
    VirtualPad pad;
    // Without a gamepad the values are remembered and nothing is sent.
    player().source = 2;
    update_controller_rumble();
    EXPECT_EQ(player().rumble_memory[2], 1);
    use_gamepad(1);
    update_controller_rumble();
    EXPECT_TRUE(pad.rumbles.empty()) << "both off and nothing valid: no stop";

    request_motors(1, 200);
    update_controller_rumble();
    ASSERT_EQ(pad.rumbles.size(), 1u);
    EXPECT_EQ(pad.rumbles[0].low, 200 * 257);
    EXPECT_EQ(pad.rumbles[0].high, 65535);

    // Each command lasts 100 ms; once it has run out SDL stops the motors,
    // and the next tick sends the same request again.
    SDL_Delay(150);
    SDL_GameControllerUpdate();
    ASSERT_EQ(pad.rumbles.size(), 2u);
    EXPECT_EQ(pad.rumbles[1].low, 0);
    update_controller_rumble();
    ASSERT_EQ(pad.rumbles.size(), 3u);
    EXPECT_EQ(pad.rumbles[2].low, 200 * 257);

    request_motors(0, 0);
    update_controller_rumble();
    ASSERT_EQ(pad.rumbles.size(), 4u);
    EXPECT_EQ(pad.rumbles[3].low, 0);
    EXPECT_EQ(pad.rumbles[3].high, 0);

    request_motors(0, 10);
    update_controller_rumble();
    close_player(player());  // stops the running motor
    ASSERT_EQ(pad.rumbles.size(), 6u);
    EXPECT_EQ(pad.rumbles[5].low, 0);
    EXPECT_EQ(player().joystick_id, -1);
    EXPECT_EQ(player().rumble_memory[0] | player().rumble_memory[1] | player().rumble_memory[2], 0);
}

TEST_F(PadDevices, ARejectedRumbleIsReportedOncePerOpenedPad) {
    VirtualPad pad;
    pad.reject_rumble = true;
    use_gamepad(1);
    request_motors(0, 99);
    testing::internal::CaptureStderr();
    update_controller_rumble();
    request_motors(0, 98);
    update_controller_rumble();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "brantovex runtime: controller for slot 1 rejected rumble: That operation is not "
              "supported\n");
    EXPECT_EQ(pad.rumbles.size(), 2u);
}

// Drives the SIO pad through its registers as a game's pad driver does:
// enter the configuration mode, map motor 0 to the small and 1 to the large
// motor, leave, then poll with the motor bytes.
void transaction(std::initializer_list<uint8_t> bytes) {
    constexpr uint32_t kData = 0x1F801040, kCtrl = 0x1F80104A;
    constexpr uint16_t kSelectPort1 = 0x1003;
    sio_write(kCtrl, kSelectPort1);
    for (uint8_t b : bytes) {
        sio_write(kData, b);
        sio_advance(1088);
        (void)sio_read(kData);
        sio_advance(170);
        if (i_stat & 0x80) {
            sio_write(kCtrl, kSelectPort1 | 0x10);
            i_stat &= ~0x80u;
        }
    }
    sio_write(kCtrl, 0);
}

void request_motors(uint8_t small, uint8_t large) {
    transaction({0x01, 0x43, 0x00, 0x01, 0x00});
    transaction({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    transaction({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    transaction({0x01, 0x42, 0x00, small, large});
    uint8_t s = 0, l = 0;
    sio_get_pad_rumble(0, &s, &l);
    ASSERT_EQ(s, small);
    ASSERT_EQ(l, large);
}

TEST_F(PadDevices, SetUpFromTheSettingsAndTheDeadzones) {
    struct Case {
        const char* text;
        uint32_t source;
        const char* guid;
    } cases[] = {
        {"", 0, ""},
        {" None ", 0, ""},
        {" KeyBoard", 1, ""},
        {"auto", 2, ""},
        {"Controller", 2, ""},
        {" 03000000ABCDEF000000000000000000 ", 2, "03000000ABCDEF000000000000000000"},
        {"0123456789012345678901234567890123456789xyz", 2,
         "012345678901234567890123456789012345678"},
    };
    for (const Case& c : cases) {
        set_up_player_one_pad(c.text, 1, 3277, -1, nullptr);
        EXPECT_EQ(player().source, c.source) << c.text;
        EXPECT_STREQ(player().device_guid, c.guid) << c.text;
        EXPECT_EQ(sio_get_pad_connected(0), c.source != 0) << c.text;
    }
    set_up_player_one_pad("none", 1, 3277, -1, nullptr);
    pad_input_state().dev_any_input_cached = 1;
    set_up_player_one_pad("none", 1, 3277, -1, nullptr);
    EXPECT_EQ(sio_get_pad_connected(0), 1) << "the developer switch connects the pad";
    pad_input_state().dev_any_input_cached = 0;

    struct Deadzones {
        int p1, global, player, controller;
    } zones[] = {
        {-1, -1, 3277, 3277},         {-1, 5000, 5000, 5000}, {4000, -1, 4000, 4000},
        {40000, 70000, 32767, 32767}, {-1, -9, 3277, 3277},   {0, 100, 0, 0},
    };
    for (const Deadzones& z : zones) {
        set_up_player_one_pad("keyboard", 2, z.p1, z.global, nullptr);
        input_bringup();
        EXPECT_EQ(player().deadzone, z.player) << z.p1 << " " << z.global;
        EXPECT_EQ(controller_deadzone, z.controller) << z.p1 << " " << z.global;
    }
}

}  // namespace
