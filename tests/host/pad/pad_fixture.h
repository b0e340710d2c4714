// A fixture with SDL virtual game controllers standing in for gamepads (no
// hardware, no window) that gives every test a fresh SIO pad, the default
// controller map and player 1 without a source.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "fakes/keybinds_fake.h"
#include "fakes/virtual_pad.h"
#include "host/input/pad_input.h"
#include "host/startup/runtime_paths.h"
#include "runtime/devices/sio/sio.h"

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
