// Once per frame (twice with low-latency input): player 1's keyboard and
// gamepads into the pad of SIO port 1, with the mod's mode policy, the input
// guard after a state load and the developer switch that lets every
// connected gamepad drive the pad.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/bindings/psx_keybinds.h"
#include "host/input/pad_input.h"
#include "runtime/devices/sio/sio.h"
#include "state/selfcheck.h"

extern "C" {
// Stick settings of the pad; start-up fills them from the settings.
int controller_deadzone = 3277, controller_anti_deadzone = 0;
}

namespace {

constexpr int kMaxJoysticks = 16;

// The 32-bit count wraps after about 49.7 days, which the input guard's comparisons allow for.
uint32_t sdl_ticks32() { return uint32_t(sdlc_ticks()); }

uint16_t keyboard_word(const uint8_t* keys) { return uint16_t(psx_keybinds_pad_word(keys, 1)); }

// A stand-in record for a connected gamepad that is not player 1's.
PlayerInput transient_player(int32_t id) {
    PlayerInput p;
    p.source = 2;
    sdlc_joystick_guid_text(id, p.device_guid, sizeof p.device_guid);
    return p;
}

// Visits every connected gamepad, opening those not open yet (they stay
// open); stops early when fn returns true and reports that.
template <class Fn>
bool any_connected_gamepad(Fn fn) {
    int32_t ids[kMaxJoysticks];
    const int n = sdlc_joystick_ids(ids, kMaxJoysticks);
    for (int i = 0; i < n; i++) {
        if (ids[i] < 0 || !sdlc_is_gamepad(ids[i])) continue;
        // Asking for an open handle first avoids opening the same gamepad again on every frame.
        SDL_Gamepad* gp = sdlc_gamepad_from_id(ids[i]);
        if (!gp) gp = sdlc_open_gamepad(ids[i]);
        if (gp && fn(ids[i], gp)) return true;
    }
    return false;
}

// Measures a circular deadzone. The sum is taken in double because two axes at -32768 give
// 2147483648, one more than a 32-bit int holds.
bool left_stick_beyond(SDL_Gamepad* gp, int deadzone) {
    const double x = sdlc_gamepad_axis(gp, 0), y = sdlc_gamepad_axis(gp, 1);
    return std::sqrt(x * x + y * y) > double(deadzone);
}

// Something the player may still hold from the overlay or menu that armed
// the guard: Return, keypad Enter, Space, L, a keyboard pad key or any
// gamepad button.
bool anything_held(const uint8_t* keys) {
    if (keys && (keys[40] || keys[88] || keys[44] || keys[15])) return true;
    if (keyboard_word(keys) != 0xFFFF) return true;
    return any_connected_gamepad([](int32_t, SDL_Gamepad* gp) {
        // Buttons are read directly, not through a controller map, so an unmapped button also
        // counts; sticks and triggers are axes and do not.
        for (int b = 0; b <= 25; b++)
            if (sdlc_gamepad_button(gp, b)) return true;
        return false;
    });
}

// True while the guard keeps the pad released.
bool input_guard_holds(PadInputState& st, const uint8_t* keys) {
    // A maximum of 0 means the guard is not armed, whatever the minimum says.
    if (st.g_savestate_input_guard_max_until == 0) return false;
    const uint32_t now = st.ticks ? st.ticks() : sdl_ticks32();
    // The signed difference stays right when the tick count wraps: with the limit at 0xFFFFFFF0
    // and the clock at 5 the result is 21, so the limit has passed.
    const bool past_max = int32_t(now - st.g_savestate_input_guard_max_until) >= 0;
    const bool past_min = int32_t(now - st.g_savestate_input_guard_min_until) >= 0;
    // Before the minimum the pad stays released in any case, between the two times it does so
    // while something is held, and from the maximum on the guard ends even if a key is still down.
    // Clearing both times disarms it until it is armed again.
    if (past_max || (past_min && !anything_held(keys))) {
        st.g_savestate_input_guard_min_until = st.g_savestate_input_guard_max_until = 0;
        return false;
    }
    return true;
}

// Calls the policy without a null test, so callers check for a callback first. An answer other
// than 1 or 2 is logged and the mode passed in stands.
uint32_t policy_answer(uint32_t mode, const ControllerPolicyQuery& q) {
    const uint32_t answer = pad_input_state().g_mod_controller_policy.callback(&q);
    if (answer == 1 || answer == 2) return answer;
    std::fprintf(stderr, "brantovex: mod controller policy returned invalid mode %u (player %u)\n",
                 answer, 1u);
    return mode;
}

void hand_off(uint16_t word, const uint8_t s[4], bool analog) {
    // Without multitap analog the pad may not offer configuration, even when a mod policy asked
    // for analog. This is renewed on every hand-off because other code sets the flag from the mode
    // or policy alone.
    if (sio_pad_on_multitap(0) && !sio_get_multitap_analog()) sio_set_pad_config_capable(0, 0);
    sio_set_pad_state_slot(0, word);
    sio_set_pad_sticks(0, s[0], s[1], s[2], s[3]);
    sio_request_pad_type(0, analog ? 1 : 0);
    psx_selfcheck_note_pad(0, word, s[0], s[1], s[2], s[3], analog ? 1 : 0);
}

}  // namespace

// Built on first use, so the controller map has its 24 named entries before any caller can reach
// it.
PadInputState& pad_input_state() {
    static PadInputState s = [] {
        PadInputState init;
        init.controller_map = controller_map_blank();
        return init;
    }();
    return s;
}

bool dev_any_input_enabled() {
    // The answer is kept in the pad state, where -1 means not read yet; putting -1 back makes the
    // next call read the variable again. Surrounding blanks and case do not matter, so " On "
    // enables it.
    int& cached = pad_input_state().dev_any_input_cached;
    if (cached < 0) {
        const char* v = std::getenv("PSX_DEV_INPUT");
        std::string t = v ? v : "";
        const size_t b = t.find_first_not_of(" \t\r\n\v\f");
        const size_t e = t.find_last_not_of(" \t\r\n\v\f");
        t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
        for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
        cached = (t == "1" || t == "true" || t == "yes" || t == "on") ? 1 : 0;
    }
    return cached == 1;
}

// A multitap without analog forces digital, whatever mode the player chose.
uint32_t effective_player_mode_for_sio(const PlayerInput& player, int port) {
    return (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) ? 2 : player.mode;
}

uint32_t controller_policy_resolve_mode(uint32_t mode, PadSources sources,
                                        const PlayerInput& player, uint16_t buttons,
                                        const uint8_t sticks[4]) {
    if (!pad_input_state().g_mod_controller_policy.callback) return mode;
    ControllerPolicyQuery q;
    // The policy sees only 1 or 2, so any other mode is presented as analog; without a valid
    // answer the caller still gets its original mode back.
    q.mode = q.mode_again = mode == 2 ? 2 : 1;
    q.buttons = buttons;
    for (int i = 0; i < 4; i++) q.sticks[i] = sticks[i];
    const bool own_gamepad = sources.player && player.source == 2;
    if (own_gamepad && player.gamepad) {
        // A player deadzone below 1 falls back to the shared one.
        q.left_stick_moved = left_stick_beyond(
            player.gamepad, player.deadzone >= 1 ? player.deadzone : controller_deadzone);
    } else if (sources.any_gamepad) {
        q.left_stick_moved = any_connected_gamepad(
            [](int32_t, SDL_Gamepad* gp) { return left_stick_beyond(gp, controller_deadzone); });
    }
    if (own_gamepad) {
        q.dpad_active = controller_mapped_dpad_active(player, player.gamepad, player.deadzone);
    } else if (sources.any_gamepad) {
        q.dpad_active = any_connected_gamepad([](int32_t id, SDL_Gamepad* gp) {
            return controller_mapped_dpad_active(transient_player(id), gp, controller_deadzone);
        });
    } else if (sources.keyboard) {
        q.dpad_active = psx_keybinds_dpad_active(sdlc_keyboard_state(), 1) ? 1 : 0;
    }
    return policy_answer(mode, q);
}

// When there is nothing to sample, the SIO pad keeps the state it had.
void sample_pad_into_sio() {
    uint16_t word = 0xFFFF;
    uint8_t sticks[4];
    bool analog = false;
    if (sample_player_one_pad(&word, sticks, &analog)) hand_off(word, sticks, analog);
}

// Reads the buttons twice: once to let the policy settle the mode, then again in that mode for the
// result. The outputs are written only when it returns true.
bool sample_player_one_pad(uint16_t* word_out, uint8_t sticks[4], bool* analog_out) {
    PadInputState& st = pad_input_state();
    const PlayerInput& p = st.g_players[0];
    const bool dev = dev_any_input_enabled();
    if (!dev && p.source == 0) return false;
    const PadSources sources{uint8_t(p.source != 0), 1, uint8_t(dev)};
    const uint8_t* keys = sdlc_keyboard_state();
    std::memset(sticks, 0x80, 4);
    uint32_t mode = effective_player_mode_for_sio(p, 0);
    const ControllerMap& map = controller_map_for(p);

    uint16_t buttons = 0xFFFF;
    // This pass also supplies the player's stick values for the final result. It runs in digital
    // mode too when a policy exists, since the policy may switch to analog and then needs them.
    // Without it, player 1's gamepad sticks would stay centred.
    if (mode == 1 || st.g_mod_controller_policy.callback) {
        if (p.source == 1) {
            psx_keybinds_sticks(keys, 1, sticks);
            buttons = keyboard_word(keys);
        } else if (p.source == 2) {
            if (p.gamepad) pad_sticks_for(p, sticks);
            buttons = controller_pad_buttons(map, p.gamepad, true, p.deadzone);
        }
    }
    const bool analog = controller_policy_resolve_mode(mode, sources, p, buttons, sticks) == 1;

    uint16_t word = 0xFFFF;
    // The guard is tested after the policy was asked, so the policy still gets its call each frame
    // and the resolved mode is reported even while the pad is kept released.
    if (input_guard_holds(st, keys)) {
        std::memset(sticks, 0x80, 4);
    } else {
        if (p.source == 1)
            word = keyboard_word(keys);
        else if (p.source == 2)
            word = controller_pad_buttons(map, p.gamepad, analog, p.deadzone);
        // Pad words are active-low, so AND merges presses: 0xFFFE and 0xFFF7 give 0xFFF6. The
        // keyboard thereby works alongside a gamepad source.
        word &= keyboard_word(keys);
        if (dev) {
            any_connected_gamepad([&word, analog](int32_t id, SDL_Gamepad* gp) {
                word &= controller_pad_buttons(controller_map_for(transient_player(id)), gp, analog,
                                               controller_deadzone);
                // Returning false keeps the visit going through all gamepads. Player 1's own is
                // among them, but merging the same press twice changes nothing.
                return false;
            });
        }
        if (!analog) {
            std::memset(sticks, 0x80, 4);
        } else {
            psx_keybinds_sticks(keys, 1, sticks);
            if (dev) {
                // Any gamepad off centre drives the sticks; a later one wins.
                any_connected_gamepad([&sticks](int32_t, SDL_Gamepad* gp) {
                    // Axes 0 and 1 are the left stick, 2 and 3 the right, in the same order as the
                    // sticks array. A pair is replaced as a whole, so one stick never mixes two
                    // gamepads.
                    for (int axis = 0; axis < 4; axis += 2) {
                        uint8_t x, y;
                        psx_stick_to_dualshock(sdlc_gamepad_axis(gp, axis),
                                               sdlc_gamepad_axis(gp, axis + 1), controller_deadzone,
                                               controller_anti_deadzone, &x, &y);
                        if (x != 0x80 || y != 0x80) {
                            sticks[axis] = x;
                            sticks[axis + 1] = y;
                        }
                    }
                    return false;
                });
            }
        }
    }
    *word_out = word;
    *analog_out = analog;
    return true;
}

uint32_t pad_word_mode(uint16_t word) {
    PadInputState& st = pad_input_state();
    const PlayerInput& p = st.g_players[0];
    // Unlike effective_player_mode_for_sio, this does not look at the multitap.
    uint32_t mode = (p.source == 0 && dev_any_input_enabled()) ? 1 : p.mode;
    if (st.g_mod_controller_policy.callback) {
        ControllerPolicyQuery q;
        q.mode = q.mode_again = mode == 2 ? 2 : 1;
        // The four d-pad bits are 0x00F0 and read 1 when released. For 0xFFEF the masked value is
        // 0x00E0, so the d-pad counts as active.
        q.dpad_active = (word & 0x00F0) != 0x00F0;
        q.buttons = word;
        mode = policy_answer(mode, q);
    }
    return mode;
}

void apply_input_override_to_sio(uint16_t word) {
    sio_set_pad_state_slot(0, word);
    const bool analog = pad_word_mode(word) == 1;
    uint8_t s[4] = {0x80, 0x80, 0x80, 0x80};
    // Bits are active-low, so 0xFFDF (right) gives 255 for the horizontal axis. Right wins over
    // left and down over up when both are pressed.
    if (analog) {
        // The d-pad drives the left stick.
        s[0] = !(word & 0x0020) ? 255 : !(word & 0x0080) ? 0 : 0x80;
        s[1] = !(word & 0x0040) ? 255 : !(word & 0x0010) ? 0 : 0x80;
    }
    sio_set_pad_sticks(0, s[0], s[1], 0x80, 0x80);
    sio_request_pad_type(0, analog ? 1 : 0);
    psx_selfcheck_note_pad(0, word, s[0], s[1], 0x80, 0x80, analog ? 1 : 0);
}
