// SDL virtual game controllers standing in for gamepads (no hardware, no
// window), and a fixture that gives every test a fresh SIO pad, the default
// controller map and player 1 without a source.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "fakes/keybinds_fake.h"
#include "fakes/virtual_gamepad.h"
#include "host/input/pad_input.h"
#include "host/startup/runtime_paths.h"
#include "runtime/devices/sio/sio.h"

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

class PadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }

    void SetUp() override {
        sio_init();
        PadInputState& st = pad_input_state();
        close_player(st.g_players[0]);
        st.g_players[0] = PlayerInput{};
        st.g_mod_controller_policy = ControllerPolicy{};
        st.g_savestate_input_guard_min_until = st.g_savestate_input_guard_max_until = 0;
        st.dev_any_input_cached = 0;
        st.ticks = nullptr;
        controller_deadzone = 3277;
        controller_anti_deadzone = 0;
        g_keybinds_fake = KeybindsFake{};
        load_defaults();
    }

    void TearDown() override {
        close_player(pad_input_state().g_players[0]);
        std::filesystem::remove_all(dir_);
    }

    // The built-in map, through a fresh input.ini in a scratch folder.
    void load_defaults() {
        dir_ = std::filesystem::temp_directory_path() /
               ("bx_pad_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        runtime_paths_set_module_path_for_test(dir_ / "brantovex");
        load_input_config(nullptr);
    }

    void use_gamepad(uint32_t mode) {
        PlayerInput& p = pad_input_state().g_players[0];
        p.source = 2;
        p.mode = mode;
        refresh_player_devices();
        ASSERT_NE(p.gamepad, nullptr);
    }

    static uint16_t sio_word() { return sio_get_pad_buttons_slot(0); }
    static std::vector<int> sio_sticks() {
        uint8_t s[4];
        sio_get_pad_sticks(0, s);
        return {s[0], s[1], s[2], s[3]};
    }

    std::filesystem::path dir_;
};
