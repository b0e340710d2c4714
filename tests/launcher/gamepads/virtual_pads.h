// SDL virtual game controllers for the launcher's gamepad tests: plugged in
// and pulled out at will, with buttons and axes set from the test.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fakes/joystick_guid_fake.h"
#include "fakes/virtual_gamepad.h"
#include "launcher/launcher_input.h"
#include "platform/sdl_compat.h"

class VirtualPad {
public:
    // Pads of one vendor, product and name share a GUID.
    VirtualPad(uint16_t vendor, uint16_t product) : desc_(virtual_gamepad_desc(vendor, product)) {
        joystick_ = virtual_gamepad_attach(desc_);
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
        id = joystick_ ? SDL_JoystickInstanceID(joystick_) : -1;
        SDL_GameControllerUpdate();
    }
    ~VirtualPad() { unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void unplug() {
        if (!joystick_) return;
        const int index = sdlc_device_index(id);
        SDL_JoystickClose(joystick_);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        joystick_ = nullptr;
        SDL_GameControllerUpdate();
    }
    void button(int b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    void axis(int a, int value) {
        SDL_JoystickSetVirtualAxis(joystick_, a, int16_t(value));
        SDL_GameControllerUpdate();
    }
    std::string guid() const {
        char text[40];
        sdlc_joystick_guid_text(id, text, sizeof text);
        return text;
    }

    int32_t id;

private:
    SDL_VirtualJoystickDesc desc_;
    SDL_Joystick* joystick_ = nullptr;
};

// SDL's game-controller and sensor subsystems on the dummy video driver; every
// test starts and ends with no pad plugged in and the launcher's table empty.
class VirtualPadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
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
    int poll(int max = 8, int want_gyro = 0) { return count = launcher_input_poll(list, max, want_gyro); }

    std::vector<std::unique_ptr<VirtualPad>> pads;
    LauncherGamepadInfo list[9] = {};
    int count = 0;
};
