// The launcher's gamepad tests: SDL virtual game controllers plugged in and
// pulled out at will, and the launcher's pad table emptied after each test.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "fakes/joystick_guid_fake.h"
#include "fakes/virtual_pad.h"
#include "launcher/launcher_input.h"

// SDL's game-controller and sensor subsystems on the dummy video driver; every
// test starts and ends with no pad plugged in and the launcher's table empty.
class VirtualPadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0)
            << SDL_GetError();
    }
    void TearDown() override {
        launcher_input_shutdown();
        pads.clear();
        g_joystick_guid_fake_blank = false;
    }
    VirtualPad& plug(uint16_t vendor, uint16_t product = 0x5678) {
        pads.push_back(std::make_unique<VirtualPad>(vendor, product));
        return *pads.back();
    }
    int poll(int max = 8, int want_gyro = 0) {
        return count = launcher_input_poll(list, max, want_gyro);
    }

    std::vector<std::unique_ptr<VirtualPad>> pads;
    LauncherGamepadInfo list[9] = {};
    int count = 0;
};
