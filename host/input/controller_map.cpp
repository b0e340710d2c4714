// Controller maps: SDL gamepad buttons and axes through a map into the
// PlayStation pad word and stick bytes, the radial stick conversion, and the
// frontend's pad hotkeys.
#include <cmath>
#include <cstring>

#include "host/input/pad_input.h"

namespace {

// An active entry clears `bit` in the pad word in either mode, and `second_bit` in digital mode
// only.
struct EntryDef {
    const char* name;
    uint16_t bit;
    uint16_t second_bit;
};

// The order is fixed: the kLsUp indexes, the default source list of input.ini and the up, down,
// left, right runs of stick_through_map depend on it. The ls_ entries borrow the d-pad bits as
// second bits; the rs_ entries have none and never change the pad word.
constexpr EntryDef kEntries[kPsxMapEntries] = {
    {"up", 0x0010, 0},    {"down", 0x0040, 0},    {"left", 0x0080, 0},    {"right", 0x0020, 0},
    {"cross", 0x4000, 0}, {"circle", 0x2000, 0},  {"square", 0x8000, 0},  {"triangle", 0x1000, 0},
    {"l1", 0x0400, 0},    {"r1", 0x0800, 0},      {"l2", 0x0100, 0},      {"r2", 0x0200, 0},
    {"l3", 0x0002, 0},    {"r3", 0x0004, 0},      {"start", 0x0008, 0},   {"select", 0x0001, 0},
    {"ls_up", 0, 0x0010}, {"ls_down", 0, 0x0040}, {"ls_left", 0, 0x0080}, {"ls_right", 0, 0x0020},
    {"rs_up", 0, 0},      {"rs_down", 0, 0},      {"rs_left", 0, 0},      {"rs_right", 0, 0},
};

// Entry indexes of the stick inputs (found by name once, they never move).
enum { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

int effective_threshold(int threshold) { return threshold > 0 ? threshold : controller_deadzone; }

int player_deadzone(const PlayerInput& player) {
    return player.deadzone >= 1 ? player.deadzone : controller_deadzone;
}

// Whether one source is active; analog mode leaves the four stick axes to
// the stick bytes (sticks_count lets them count anyway).
bool source_active(const MappedSource& s, SDL_Gamepad* gamepad, bool sticks_count, int t) {
    switch (s.kind) {
        case 1:
            return sdlc_gamepad_button(gamepad, int(s.code)) != 0;
        case 2:
        case 3: {
            // Codes 0 to 3 are the stick axes. Higher axes such as the triggers count in both
            // modes.
            if (!sticks_count && s.code <= 3) return false;
            const int v = sdlc_gamepad_axis(gamepad, int(s.code));
            // `v` is an int, so negating the lowest axis value -32768 cannot overflow.
            return s.kind == 2 ? v > t : v < -t;
        }
        default:
            return false;
    }
}

// One active source is enough; an entry with an empty list is never active.
bool entry_active(const PsxButtonMap& e, SDL_Gamepad* gamepad, bool sticks_count, int t) {
    for (const MappedSource& s : e.sources)
        if (source_active(s, gamepad, sticks_count, t)) return true;
    return false;
}

bool is_source(const PsxButtonMap& e, uint32_t kind, uint32_t code) {
    return e.sources.size() == 1 && e.sources[0].kind == kind && e.sources[0].code == code;
}

// One stick, either straight from its two axes or emulated from its four
// direction entries (0, 128 or 255 only).
void stick_through_map(const ControllerMap& map, SDL_Gamepad* gamepad, int up, int axis_x,
                       int deadzone, uint8_t* out_x, uint8_t* out_y) {
    const uint32_t ax = uint32_t(axis_x), ay = uint32_t(axis_x + 1);
    const PsxButtonMap &eu = map[size_t(up)], &ed = map[size_t(up + 1)], &el = map[size_t(up + 2)],
                       &er = map[size_t(up + 3)];
    // The analog path needs the plain wiring: up and left on the negative halves, down and right
    // on the positive halves of this stick's own axes. A single extra or different source on one
    // direction turns the whole stick to emulation.
    if (is_source(eu, 3, ay) && is_source(ed, 2, ay) && is_source(el, 3, ax) &&
        is_source(er, 2, ax)) {
        psx_stick_to_dualshock(sdlc_gamepad_axis(gamepad, int(ax)),
                               sdlc_gamepad_axis(gamepad, int(ay)), deadzone,
                               controller_anti_deadzone, out_x, out_y);
        return;
    }
    *out_x = *out_y = 0x80;
    if (!gamepad) return;
    // Stick axes must count here, hence `true`. The later write wins when opposite directions are
    // held: right over left, down over up.
    if (entry_active(el, gamepad, true, deadzone)) *out_x = 0;
    if (entry_active(er, gamepad, true, deadzone)) *out_x = 255;
    if (entry_active(eu, gamepad, true, deadzone)) *out_y = 0;
    if (entry_active(ed, gamepad, true, deadzone)) *out_y = 255;
}

}  // namespace

// Gives each entry its name and bits but no sources, so nothing is active until sources are
// assigned.
ControllerMap controller_map_blank() {
    ControllerMap map;
    for (int i = 0; i < kPsxMapEntries; i++)
        map[size_t(i)] =
            PsxButtonMap{kEntries[i].bit, kEntries[i].name, {}, kEntries[i].second_bit};
    return map;
}

// Returns a reference into the shared input state, not a copy. A player without a GUID, or with
// one that has no map of its own, gets the common map.
const ControllerMap& controller_map_for(const PlayerInput& player) {
    PadInputState& st = pad_input_state();
    if (player.device_guid[0]) {
        auto it = st.controller_maps_by_guid.find(std::string_view(player.device_guid));
        if (it != st.controller_maps_by_guid.end()) return it->second;
    }
    return st.controller_map;
}

// The pad word is active low: 0xFFFF means nothing pressed, and cross (0x4000) alone gives 0xBFFF.
// In digital mode ls_up clears 0x0010, the same bit as the d-pad's up.
uint16_t controller_pad_buttons(const ControllerMap& map, SDL_Gamepad* gamepad, bool analog,
                                int threshold) {
    if (!gamepad) return 0xFFFF;
    const int t = effective_threshold(threshold);
    uint16_t word = 0xFFFF;
    for (const PsxButtonMap& e : map) {
        if (!entry_active(e, gamepad, !analog, t)) continue;
        if (e.bit) word &= uint16_t(~e.bit);
        if (!analog && e.second_bit) word &= uint16_t(~e.second_bit);
    }
    return word;
}

bool controller_mapped_dpad_active(const PlayerInput& player, SDL_Gamepad* gamepad, int threshold) {
    if (!gamepad) return false;
    const int t = effective_threshold(threshold);
    // 0x00F0 covers the four d-pad bits. Stick entries have `bit` 0 and are passed over, and a
    // d-pad entry mapped to a stick axis does not count either.
    for (const PsxButtonMap& e : controller_map_for(player))
        if ((e.bit & 0x00F0) && entry_active(e, gamepad, false, t)) return true;
    return false;
}

// Fills left x, left y, right x, right y.
void pad_sticks_for(const PlayerInput& player, uint8_t out[4]) {
    const ControllerMap& map = controller_map_for(player);
    const int dz = player_deadzone(player);
    stick_through_map(map, player.gamepad, kLsUp, 0, dz, &out[0], &out[1]);
    stick_through_map(map, player.gamepad, kRsUp, 2, dz, &out[2], &out[3]);
}

// Scales both axes by one factor taken from the stick's distance to the centre, which keeps its
// direction. With deadzone 3277 and no anti-deadzone, x = 20000, y = 0 gives f = 0.567, a scaled
// 18581 and the byte (18581 + 32768) >> 8 = 200.
void psx_stick_to_dualshock(int x_in, int y_in, int deadzone, int anti_deadzone, uint8_t* out_x,
                            uint8_t* out_y) {
    *out_x = *out_y = 0x80;
    // Keeps the divisor 32767 - dz at 1 or more.
    if (deadzone > 32766) return;
    const double x = double(int16_t(x_in)), y = double(int16_t(y_in));
    const double dz = deadzone < 0 ? 0.0 : double(deadzone);
    const double m = std::sqrt(x * x + y * y);
    // Also catches a centred stick, since dz is at least 0, so the division by `m` below never
    // sees zero.
    if (dz >= m) return;
    double f = (std::fmin(m, 32767.0) - dz) / (32767.0 - dz);
    f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
    const double ad = anti_deadzone < 0 ? 0.0 : (anti_deadzone > 32767 ? 32767.0 : anti_deadzone);
    // Output starts at the anti-deadzone just outside the deadzone and reaches 32767 at full
    // deflection.
    const double k = (ad + (32767.0 - ad) * f) / m;
    // std::round takes halves away from zero.
    auto scaled = [k](double v) {
        const double r = std::round(v * k);
        const int i = r < -32768.0 ? -32768 : (r > 32767.0 ? 32767 : int(r));
        return uint8_t((i + 32768) >> 8);
    };
    *out_x = scaled(x);
    *out_y = scaled(y);
}

// Codes from 1000 up hold a button mask, all of which must be down: 1000 + 0x600 = 2536 needs
// buttons 9 and 10. Lower codes name one button or axis half and need button 4 held as well. Only
// the first player's gamepad is read.
bool hotkey_pad_binding_down(int code) {
    SDL_Gamepad* gp = pad_input_state().g_players[0].gamepad;
    if (!gp || code == 0) return false;
    if (code >= 1000) {
        const unsigned mask = unsigned(code - 1000);
        if (mask == 0) return false;
        for (int i = 0; i <= 25; i++)
            if ((mask >> i & 1u) && !sdlc_gamepad_button(gp, i)) return false;
        return true;
    }
    if (code < 1 || !sdlc_gamepad_button(gp, 4)) return false;
    if (code <= 26) return sdlc_gamepad_button(gp, code - 1) != 0;
    if (code >= 100 && code <= 111) {
        // Two codes per axis, the odd one for the positive half: 104 and 105 both give axis 2,
        // with 105 asking for v > 16000.
        const int axis = code / 2 - 50;
        const int v = sdlc_gamepad_axis(gp, axis);
        return (code & 1) ? v > 16000 : v < -16000;
    }
    return false;
}
