// An SDL virtual game controller for GoogleTest programs: plugged in on
// construction, pulled out and plugged in again at will, with buttons and
// axes set from the test and the rumble commands reaching it recorded.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "fakes/virtual_gamepad.h"
#include "platform/sdl_compat.h"

struct RumbleCall {
    uint16_t low, high;
};

// A virtual gamepad that records the rumble commands reaching it.
class VirtualPad {
public:
    explicit VirtualPad(uint16_t vendor = 0x1234, uint16_t product = 0x5678)
        : desc_(virtual_gamepad_desc(vendor, product)) {
        desc_.userdata = this;
        desc_.Rumble = [](void* self, Uint16 low, Uint16 high) {
            VirtualPad* pad = static_cast<VirtualPad*>(self);
            pad->rumbles.push_back({low, high});
            return pad->reject_rumble ? SDL_Unsupported() : 0;
        };
        attach();
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void attach() {
        joystick_ = virtual_gamepad_attach(desc_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        id = SDL_JoystickInstanceID(joystick_);
        SDL_GameControllerUpdate();
    }
    void detach() {
        if (!joystick_) return;
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        SDL_JoystickClose(joystick_);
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

    int32_t id = -1;
    std::vector<RumbleCall> rumbles;
    bool reject_rumble = false;

private:
    SDL_VirtualJoystickDesc desc_;
    SDL_Joystick* joystick_ = nullptr;
};
