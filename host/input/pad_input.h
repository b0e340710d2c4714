// Player 1's pad on the host side: the player record, the controller maps
// that turn SDL gamepad buttons and axes into PlayStation inputs, the stick
// conversion, the per-frame sampling into SIO port 1, the gamepad choice and
// rumble. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sdl_compat.h"

// One SDL input that activates a PlayStation input.
struct MappedSource {
    uint32_t kind;  // 1 gamepad button, 2 axis positive, 3 axis negative
    uint32_t code;  // SDL gamepad button or axis index
};

// One PlayStation input of a controller map.
struct PsxButtonMap {
    uint16_t bit;  // active-low pad bit cleared while active; 0 none
    const char* name;
    std::vector<MappedSource> sources;
    uint16_t second_bit;  // also cleared in digital mode; 0 none
};

constexpr int kPsxMapEntries = 24;
using ControllerMap = std::array<PsxButtonMap, kPsxMapEntries>;

struct PlayerInput {
    uint32_t source = 0;  // 0 none, 1 keyboard, 2 gamepad
    char device_guid[40] = {};
    uint32_t mode = 1;        // 1 analog, 2 digital only
    int32_t deadzone = 3277;  // below 1: controller_deadzone applies
    SDL_Gamepad* gamepad = nullptr;
    int32_t joystick_id = -1;
    // last small motor, last large motor, valid, rejection logged
    uint8_t rumble_memory[4] = {};
};

// What a mod's controller-presentation policy is asked each frame.
struct ControllerPolicyQuery {
    uint32_t size = 48;
    uint32_t version = 1;
    uint32_t player = 0;
    uint32_t mode = 1;
    uint32_t mode_again = 1;
    uint32_t left_stick_moved = 0;
    uint32_t dpad_active = 0;
    uint32_t buttons = 0xFFFF;
    uint32_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
};
static_assert(sizeof(ControllerPolicyQuery) == 48);

struct ControllerPolicy {
    uint32_t (*callback)(const ControllerPolicyQuery*) = nullptr;
    uint32_t initial_mode = 1;
    uint32_t config_capable = 0;
};

struct PadSources {
    uint8_t player;       // player 1 has a source
    uint8_t keyboard;     // the keyboard counts
    uint8_t any_gamepad;  // every connected gamepad counts
};

// Per-device maps are found by GUID text without building a string.
struct GuidHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using ControllerMapsByGuid =
    std::unordered_map<std::string, ControllerMap, GuidHash, std::equal_to<>>;

// The pad module's state.
struct PadInputState {
    PlayerInput g_players[1];
    ControllerMap controller_map;
    ControllerMapsByGuid controller_maps_by_guid;
    ControllerPolicy g_mod_controller_policy;
    uint32_t g_savestate_input_guard_min_until = 0;
    uint32_t g_savestate_input_guard_max_until = 0;
    int dev_any_input_cached = -1;
    // The SDL tick clock the input guard reads (tests put their own here).
    uint32_t (*ticks)() = nullptr;
    // What start-up step 28 needs from the settings.
    std::string bringup_argv0;
    int bringup_global_deadzone = -1;
};

PadInputState& pad_input_state();

extern "C" {
extern int controller_deadzone, controller_anti_deadzone;
}

// Controller maps (controller_map.cpp).
// The 24 entries with their names and bits and no sources.
ControllerMap controller_map_blank();
const ControllerMap& controller_map_for(const PlayerInput& player);
uint16_t controller_pad_buttons(const ControllerMap& map, SDL_Gamepad* gamepad, bool analog,
                                int threshold);
bool controller_mapped_dpad_active(const PlayerInput& player, SDL_Gamepad* gamepad, int threshold);
void pad_sticks_for(const PlayerInput& player, uint8_t out[4]);
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t* out_x,
                            uint8_t* out_y);
bool hotkey_pad_binding_down(int code);

// Sampling (pad_sampling.cpp).
void sample_pad_into_sio();
// Player one's pad as sample_pad_into_sio reads it (keyboard, gamepad, the
// controller policy), without handing it to the SIO: false when player one
// has no source and developer input is off.
bool sample_player_one_pad(uint16_t* word, uint8_t sticks[4], bool* analog);
void apply_input_override_to_sio(uint16_t word);
// The pad mode a supplied word plays in: player one's, analog when player
// one has no device and developer input is on, or the mod policy's answer.
uint32_t pad_word_mode(uint16_t word);
uint32_t controller_policy_resolve_mode(uint32_t mode, PadSources sources,
                                        const PlayerInput& player, uint16_t buttons,
                                        const uint8_t sticks[4]);
uint32_t effective_player_mode_for_sio(const PlayerInput& player, int port);
bool dev_any_input_enabled();

// Devices and rumble (pad_devices.cpp).
void refresh_player_devices();
void close_player(PlayerInput& player);
int32_t psx_sdl_joystick_id_for_index(int index);  // -1 when none
void update_controller_rumble();
// Player 1 from the settings at device start-up: the source text, the pad
// mode and the deadzones (settled once input.ini is read); connects the SIO
// pad when there is a source or the developer switch is on.
void set_up_player_one_pad(std::string_view source_text, uint32_t mode, int32_t p1_deadzone,
                           int global_deadzone, const char* argv0);
// Once SDL's gamepads are up: input.ini, the deadzones, then the gamepad.
void input_bringup();

// input.ini (input_config.cpp).
std::vector<MappedSource> parse_source_list(std::string_view text);
void apply_sources_to_map(const char* name, std::string_view text);
void load_input_config(const char* argv0);
// The default file, byte for byte.
extern const char kInputIniDefault[];
