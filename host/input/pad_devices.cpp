// Player 1's gamepad: set-up from the settings, the choice and opening of
// the gamepad by GUID, its release, and the motors of the console pad
// passed on to it every frame.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/netplay_inactive.h"
#include "host/input/pad_input.h"
#include "runtime/devices/sio/sio.h"

namespace {

// The limit for each id query here, so gamepads past the sixteenth joystick are not considered.
constexpr int kMaxJoysticks = 16;

// Indexes into PlayerInput::rumble_memory; the order must match the four bytes described there.
enum { kSmall, kLarge, kValid, kRejectionLogged };

// Only the first character counts: unset, empty, "0" and "01" are off, while "no" is on.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

bool rumble_trace() {
    static const bool on = env_on("PSX_RUMBLE_TRACE");
    return on;
}

// Relies on the remembered motor values, so it has to run before they are cleared and while the
// gamepad is still open.
void stop_rumble_if_running(PlayerInput& p) {
    if (p.gamepad && (p.rumble_memory[kSmall] || p.rumble_memory[kLarge]))
        sdlc_rumble_gamepad(p.gamepad, 0, 0, 0);
}

int clamp_deadzone(int v) { return std::clamp(v, 0, 32767); }

}  // namespace

int32_t psx_sdl_joystick_id_for_index(int index) {
    int32_t ids[kMaxJoysticks];
    const int n = sdlc_joystick_ids(ids, kMaxJoysticks);
    return index >= 0 && index < n ? ids[index] : -1;
}

// The stop command needs both the open handle and the rumble memory, hence it comes first.
// Clearing the memory leaves kValid at 0, so the next gamepad inherits no motor state.
void close_player(PlayerInput& p) {
    stop_rumble_if_running(p);
    sdlc_close_gamepad(p.gamepad);
    p.gamepad = nullptr;
    p.joystick_id = -1;
    std::memset(p.rumble_memory, 0, sizeof p.rumble_memory);
}

// A gamepad that is already open is kept; the search runs only when the source is 2 and nothing is
// open. The SIO settings at the end are applied again on every call outside netplay.
void refresh_player_devices() {
    PadInputState& st = pad_input_state();
    PlayerInput& p = st.g_players[0];
    if (p.source != 2) {
        close_player(p);
    } else if (!p.gamepad) {
        int32_t ids[kMaxJoysticks];
        const int n = sdlc_joystick_ids(ids, kMaxJoysticks);
        int32_t chosen = -1;
        char chosen_guid[40] = {};
        for (int i = 0; i < n; i++) {
            if (ids[i] < 0 || !sdlc_is_gamepad(ids[i])) continue;
            char guid[40];
            sdlc_joystick_guid_text(ids[i], guid, sizeof guid);
            // An empty saved GUID matches nothing, which leaves the first gamepad found as the
            // choice.
            const bool match = p.device_guid[0] && std::strcmp(guid, p.device_guid) == 0;
            // The first gamepad is the fallback and a GUID match replaces it. With ids 3 and 5 and
            // the GUID of 5 saved, 3 is chosen first, then 5, and the loop ends.
            if (chosen < 0 || match) {
                chosen = ids[i];
                std::memcpy(chosen_guid, guid, sizeof guid);
            }
            if (match) break;
        }
        SDL_Gamepad* gp = chosen >= 0 ? sdlc_open_gamepad(chosen) : nullptr;
        if (gp) {
            p.gamepad = gp;
            p.joystick_id = sdlc_gamepad_joystick_id(gp);
            // Even a fallback gamepad's GUID is stored, so a later refresh prefers the model
            // opened now over the one the settings named.
            std::memcpy(p.device_guid, chosen_guid, sizeof p.device_guid);
            const char* name = sdlc_gamepad_name(gp);
            std::printf("brantovex runtime: opened controller for slot: %s\n",
                        name ? name : "(unnamed)");
            p.rumble_memory[kValid] = p.rumble_memory[kRejectionLogged] = 0;
        }
    }
    if (psx_netplay_active()) return;
    const uint32_t mode = effective_player_mode_for_sio(p, 0);
    const ControllerPolicy& policy = st.g_mod_controller_policy;
    // A mod policy decides the starting mode by itself; the player's own mode counts only without
    // one.
    const uint32_t offered = policy.callback ? policy.initial_mode : mode;
    // The developer switch drives the pad without a source, so it connects
    // the pad as start-up does.
    sio_set_pad_connected(0, p.source != 0 || dev_any_input_enabled());
    sio_set_pad_analog(0, offered == 1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(0, policy.callback ? int(policy.config_capable) : mode != 2);
}

void update_controller_rumble() {
    PlayerInput& p = pad_input_state().g_players[0];
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    uint8_t* mem = p.rumble_memory;
    const bool changed = !mem[kValid] || mem[kSmall] != small || mem[kLarge] != large;
    if (p.gamepad) {
        int rc = 0;
        bool sent = false;
        if (small || large) {
            // The large motor's 0 to 255 is spread over 16 bits (128 becomes 32896, 255 becomes
            // 65535), while the small one is only on or off. Each command lasts 100 ms, so it is
            // sent again on every call while a motor runs and dies out by itself if the calls
            // stop.
            rc = sdlc_rumble_gamepad(p.gamepad, uint16_t(large * 257), small ? 65535 : 0, 100);
            // A stop is sent once, on the change to zero; a first update with both motors at rest
            // sends nothing.
            sent = true;
        } else if (changed && mem[kValid]) {
            rc = sdlc_rumble_gamepad(p.gamepad, 0, 0, 0);
            sent = true;
        }
        if (sent && rc != 0 && !mem[kRejectionLogged]) {
            std::fprintf(stderr, "brantovex runtime: controller for slot %d rejected rumble: %s\n",
                         1, sdlc_error());
            mem[kRejectionLogged] = 1;
        }
        if (changed && rumble_trace())
            std::printf("brantovex rumble: slot=%d small=%u large=%u\n", 1, unsigned(small),
                        unsigned(large));
    }
    mem[kSmall] = small;
    mem[kLarge] = large;
    mem[kValid] = 1;
}

void set_up_player_one_pad(std::string_view source_text, uint32_t mode, int32_t p1_deadzone,
                           int global_deadzone, const char* argv0) {
    PadInputState& st = pad_input_state();
    PlayerInput& p = st.g_players[0];
    const size_t b = source_text.find_first_not_of(" \t\r\n\v\f");
    const size_t e = source_text.find_last_not_of(" \t\r\n\v\f");
    const std::string_view text =
        b == std::string_view::npos ? std::string_view() : source_text.substr(b, e - b + 1);
    std::string lower(text);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Zeroing all 40 bytes and copying at most 39 of them keeps the text terminated.
    std::memset(p.device_guid, 0, sizeof p.device_guid);
    p.mode = mode;
    if (lower.empty() || lower == "none") {
        p.source = 0;
    } else if (lower == "keyboard") {
        p.source = 1;
    } else {
        p.source = 2;
        if (lower != "auto" && lower != "gamepad" && lower != "controller")
            std::memcpy(p.device_guid, text.data(), std::min(text.size(), size_t(39)));
    }
    // Stored as given, perhaps negative for "not set"; input_bringup turns it into a usable value.
    p.deadzone = p1_deadzone;
    st.bringup_argv0 = argv0 ? argv0 : "";
    st.bringup_global_deadzone = global_deadzone;
    if (psx_netplay_active()) return;
    sio_set_pad_connected(0, p.source != 0 || dev_any_input_enabled());
    const uint32_t m = effective_player_mode_for_sio(p, 0);
    sio_set_pad_analog(0, m == 1, 128, 128, 128, 128);
    sio_set_pad_config_capable(0, m != 2);
}

// The deadzones are assigned after input.ini is loaded, and the gamepad is opened last. With a
// global value of -1 and a player value of 8000, controller_deadzone is first 3277, the player
// keeps 8000, and controller_deadzone then becomes 8000 too.
void input_bringup() {
    PadInputState& st = pad_input_state();
    PlayerInput& p = st.g_players[0];
    load_input_config(st.bringup_argv0.empty() ? nullptr : st.bringup_argv0.c_str());
    const int global = st.bringup_global_deadzone;
    controller_deadzone = global < 0 ? 3277 : clamp_deadzone(global);
    p.deadzone = p.deadzone < 0 ? controller_deadzone : clamp_deadzone(p.deadzone);
    controller_deadzone = p.deadzone;
    refresh_player_devices();
}
