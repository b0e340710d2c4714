// The digital/analog pad in port 1: its byte protocol, configuration mode,
// motors, and the host's setters and getters.
#include <cstring>
#include <initializer_list>

#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_internal.h"

using namespace sio_detail;

namespace {

// Settings from the configuration: the pad's reset leaves them as they are.
struct PadSettings {
    // With this set, 0x43 always answers zeros and cannot enter configuration, 0x44 and 0x4F go
    // unanswered, and 0x45, 0x46, 0x47, 0x4C and 0x4D answer outside configuration mode.
    bool g_pad_legacy_cfg = false;
    bool sio_multitap_analog_hack = false;  // stored only
};
PadSettings s_settings;

// Replies of commands 0x46-0x4C, indexed by command - 0x46.
const uint8_t kConstantReplies[7][8] = {
    {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A},
    {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00},
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00},
};

void zero_motors() {
    g_sio.pad_rumble_small = 0;
    g_sio.pad_rumble_large = 0;
}

// Length restarts at zero and counts up with each byte. Nothing checks it against pad_response,
// which holds 8 bytes, so a caller may pass at most eight.
void set_reply(std::initializer_list<uint8_t> bytes) {
    g_sio.pad_response_len = 0;
    for (uint8_t b : bytes) g_sio.pad_response[g_sio.pad_response_len++] = b;
}

void reply_config_zeros() { set_reply({0xF3, 0x5A, 0, 0, 0, 0, 0, 0}); }

// Builds a 4-byte reply, or 8 bytes with sticks. Buttons go out low byte first. The stick pairs
// are swapped against storage: pad_stick holds lx, ly, rx, ry, while the reply carries rx, ry, lx,
// ly.
void reply_buttons(uint8_t id, bool with_sticks) {
    const uint8_t b0 = uint8_t(g_sio.pad_buttons), b1 = uint8_t(g_sio.pad_buttons >> 8);
    if (with_sticks)
        set_reply({id, 0x5A, b0, b1, g_sio.pad_stick[2], g_sio.pad_stick[3], g_sio.pad_stick[0],
                   g_sio.pad_stick[1]});
    else
        set_reply({id, 0x5A, b0, b1});
}

// Configuration mode wins over the analog flag, so an analog pad being configured reports 0xF3 and
// not 0x73.
uint8_t current_id() { return g_sio.pad_in_config ? 0xF3 : g_sio.pad_analog ? 0x73 : 0x41; }

// Prepares the reply to a command byte; false when the pad does not answer.
bool prepare_reply(uint8_t cmd) {
    const bool legacy = s_settings.g_pad_legacy_cfg;
    // The poll is handled ahead of the pad_supports_config test, so a pad without configuration
    // commands still answers it. In configuration mode even a digital pad sends the long form with
    // sticks.
    if (cmd == 0x42) {
        if (!g_sio.pad_analog && !g_sio.pad_in_config)
            reply_buttons(0x41, false);
        else
            reply_buttons(current_id(), true);
        return true;
    }
    if (!g_sio.pad_supports_config) return false;
    switch (cmd) {
        case 0x43:
            // Outside configuration 0x43 reads like a poll. The reply is built from the mode in
            // force now; the parameter that changes the mode arrives later, in apply_parameter.
            if (legacy || g_sio.pad_in_config)
                reply_config_zeros();
            else if (!g_sio.pad_analog)
                reply_buttons(0x41, false);
            else
                reply_buttons(0x73, true);
            return true;
        case 0x44:
            if (legacy || !g_sio.pad_in_config) return false;
            reply_config_zeros();
            return true;
        case 0x45:
            if (!legacy && !g_sio.pad_in_config) return false;
            set_reply(
                {0xF3, 0x5A, 0x03, uint8_t(g_sio.pad_analog ? 1 : 0), 0x01, 0x02, 0x01, 0x00});
            return true;
        case 0x46:
        case 0x47:
        case 0x4C:
            if (!legacy && !g_sio.pad_in_config) return false;
            // The first row belongs to 0x46, so 0x47 takes row 1 and 0x4C row 6.
            std::memcpy(g_sio.pad_response, kConstantReplies[cmd - 0x46], 8);
            g_sio.pad_response_len = 8;
            return true;
        case 0x4D:
            if (legacy) {
                reply_config_zeros();
                return true;
            }
            if (!g_sio.pad_in_config) return false;
            // The reply holds a copy of the old map. apply_parameter overwrites the map while
            // these bytes go out, and the copy keeps the new values out of this reply.
            set_reply({0xF3, 0x5A, g_sio.pad_rumble_map[0], g_sio.pad_rumble_map[1],
                       g_sio.pad_rumble_map[2], g_sio.pad_rumble_map[3], g_sio.pad_rumble_map[4],
                       g_sio.pad_rumble_map[5]});
            return true;
        case 0x4F:
            if (legacy || !g_sio.pad_in_config) return false;
            reply_config_zeros();
            return true;
        default:
            return false;
    }
}

// A parameter byte received while reply byte k goes out.
void apply_parameter(uint8_t cmd, uint32_t k, uint8_t byte) {
    const bool legacy = s_settings.g_pad_legacy_cfg;
    // Reply bytes 2 to 7 line up with map entries 0 to 5. A digital poll's reply is 4 bytes long,
    // so it ends after k = 3 and reaches entries 0 and 1 alone; the 8-byte form reaches all six.
    if (cmd == 0x42 && k >= 2 && k <= 7) {
        // The map entry picks the motor: 0x00 the small one, 0x01 the large one, other values such
        // as the initial 0xFF neither. With a map starting 0x00, 0x01, the byte at k = 2 drives
        // the small motor and the byte at k = 3 the large.
        if (g_sio.pad_rumble_map[k - 2] == 0x00) g_sio.pad_rumble_small = byte;
        if (g_sio.pad_rumble_map[k - 2] == 0x01) g_sio.pad_rumble_large = byte;
    } else if (cmd == 0x4D && k >= 2 && k <= 7) {
        g_sio.pad_rumble_map[k - 2] = byte;
    } else if (cmd == 0x43 && !legacy && k == 2) {
        // A value other than 0x01 leaves configuration mode.
        g_sio.pad_in_config = byte == 0x01;
    } else if (cmd == 0x44 && !legacy && k == 2) {
        g_sio.pad_analog = byte == 0x01;
        // The guest has just chosen a mode itself, so a host request still waiting is dropped and
        // cannot undo it at the next exchange.
        g_sio.pad_type_req = -1;
    } else if (cmd == 0x44 && !legacy && k == 3) {
        // Values other than 0x02 and 0x03 leave the lock as it was.
        if (byte == 0x03) g_sio.analog_mode_locked = true;
        if (byte == 0x02) g_sio.analog_mode_locked = false;
    }
}

void leave_config() { g_sio.pad_in_config = false; }

}  // namespace

namespace sio_detail {

// Resets the position in the exchange and nothing else: mode, motor map, motor levels and
// connection survive. The port calls it when a selection ends and on a control reset.
void pad_protocol_idle() {
    g_sio.pad_state = 0;
    g_sio.pad_current_cmd = 0;
    g_sio.pad_response_idx = 0;
    g_sio.pad_response_len = 0;
}

// The pad comes up disconnected, so it answers no address byte until the host connects it.
void pad_init() {
    pad_protocol_idle();
    std::memset(g_sio.pad_response, 0, sizeof g_sio.pad_response);
    g_sio.pad_active_logical = 0;
    g_sio.pad_connected = 0;
    g_sio.pad_buttons = 0xFFFF;
    std::memset(g_sio.pad_stick, 0x80, sizeof g_sio.pad_stick);
    g_sio.pad_analog = false;
    g_sio.pad_in_config = false;
    g_sio.analog_mode_locked = false;
    g_sio.pad_supports_config = true;
    g_sio.pad_type_req = -1;
    std::memset(g_sio.pad_rumble_map, 0xFF, sizeof g_sio.pad_rumble_map);
    zero_motors();
}

// A three-step machine: the address byte, the command byte, then one reply byte for each byte
// received. Replies go through reply(), whose acknowledge tells the port that the pad expects
// another byte.
void pad_process_byte(uint8_t byte) {
    switch (g_sio.pad_state) {
        case 0:
            // A type change asked for by the host lands here, between exchanges, so that the ID
            // and length of a reply under way cannot change. It stays pending while the pad is in
            // configuration mode or the guest has locked the mode.
            if (g_sio.pad_type_req >= 0 && !g_sio.pad_in_config && !g_sio.analog_mode_locked) {
                g_sio.pad_analog = g_sio.pad_type_req == 1;
                g_sio.pad_type_req = -1;
            }
            if (byte == 0x01 && (g_sio.selected_slot == 0 || g_sio.selected_slot == 1) &&
                (g_sio.pad_connected & (1u << g_sio.selected_slot))) {
                g_sio.pad_active_logical = g_sio.selected_slot;
                g_sio.pad_state = 1;
                reply(0xFF, true);
            } else {
                reply(0xFF, false);
            }
            return;
        case 1:
            g_sio.pad_current_cmd = byte;
            // Reply byte 0 goes out with the command itself, so the data step starts at index 1.
            g_sio.pad_response_idx = 1;
            if (g_sio.pad_active_logical != 0 || !(g_sio.pad_connected & 1u) ||
                !prepare_reply(byte)) {
                pad_protocol_idle();
                reply(0xFF, false);
                return;
            }
            g_sio.pad_state = 2;
            reply(g_sio.pad_response[0], true);
            return;
        default: {
            const uint32_t k = g_sio.pad_response_idx;
            // Parameters take effect as they arrive, but the reply was fixed at the command byte,
            // so they cannot alter the bytes still to go out.
            apply_parameter(g_sio.pad_current_cmd, k, byte);
            // Replies built here are 4 or 8 bytes long and finish in the branch below; this one
            // catches an index already at or past the length.
            if (k >= g_sio.pad_response_len) {
                pad_protocol_idle();
                reply(0xFF, false);
                return;
            }
            const uint8_t out = g_sio.pad_response[k];
            g_sio.pad_response_idx = k + 1;
            // The last byte goes out unacknowledged, which marks the end of the exchange. For an
            // 8-byte reply that is k = 7: the index becomes 8, equals the length, and the pad
            // returns to waiting for an address.
            if (g_sio.pad_response_idx == g_sio.pad_response_len) {
                pad_protocol_idle();
                reply(out, false);
            } else {
                reply(out, true);
            }
            return;
        }
    }
}

}  // namespace sio_detail

extern "C" {

void sio_set_pad_state_slot(int port, int buttons) {
    if (port == 0) g_sio.pad_buttons = uint16_t(buttons);
}
void sio_set_pad_state(int buttons) { g_sio.pad_buttons = uint16_t(buttons); }

void sio_set_pad_sticks(int port, int lx, int ly, int rx, int ry) {
    if (port != 0) return;
    g_sio.pad_stick[0] = uint8_t(lx);
    g_sio.pad_stick[1] = uint8_t(ly);
    g_sio.pad_stick[2] = uint8_t(rx);
    g_sio.pad_stick[3] = uint8_t(ry);
}

// Takes effect at once, even in configuration mode or with the mode locked, and discards a waiting
// type request.
void sio_set_pad_analog(int port, int analog, int lx, int ly, int rx, int ry) {
    if (port != 0) return;
    sio_set_pad_sticks(port, lx, ly, rx, ry);
    g_sio.pad_analog = analog != 0;
    g_sio.pad_type_req = -1;
}

// Leaves a request for pad_process_byte to apply. Asking for the current mode cancels an earlier
// request: on a digital pad, analog followed by digital before the next exchange changes nothing.
void sio_request_pad_type(int port, int analog) {
    if (port != 0) return;
    if (g_sio.pad_analog == (analog != 0))
        g_sio.pad_type_req = -1;
    else
        g_sio.pad_type_req = analog ? 1 : 0;
}

void sio_set_pad_connected(int port, int connected) {
    if (port != 0) return;
    if (connected) {
        g_sio.pad_connected |= 1u;
    } else {
        g_sio.pad_connected &= uint8_t(~1u);
        // Motor levels change only through poll parameters, which an unplugged pad no longer
        // receives, so they are cleared here.
        zero_motors();
    }
}

void sio_connect_pad(int port) {
    if (port == 0) g_sio.pad_connected |= 1u;
}

void sio_set_pad_config_capable(int port, int capable) {
    if (port != 0) return;
    g_sio.pad_supports_config = capable != 0;
    if (!g_sio.pad_supports_config) {
        // Without configuration commands the guest could no longer send the 0x43 that ends the
        // mode, and the pad would go on reporting 0xF3.
        leave_config();
        zero_motors();
    }
}

void sio_set_legacy_cfg(int flag) {
    // Done for either value of the flag: under the legacy setting 0x43 no longer changes the mode,
    // so a pad left in configuration would stay there.
    leave_config();
    s_settings.g_pad_legacy_cfg = flag != 0;
}
int sio_get_legacy_cfg(void) { return s_settings.g_pad_legacy_cfg ? 1 : 0; }

// Returns the small motor's level. Ports other than 0 and an unplugged pad read as 0, and either
// output pointer may be null.
uint8_t sio_get_pad_rumble(int port, uint8_t* small_out, uint8_t* large_out) {
    const bool live = port == 0 && (g_sio.pad_connected & 1u);
    const uint8_t s = live ? g_sio.pad_rumble_small : 0, l = live ? g_sio.pad_rumble_large : 0;
    if (small_out) *small_out = s;
    if (large_out) *large_out = l;
    return s;
}

uint16_t sio_get_pad_buttons(void) { return g_sio.pad_buttons; }
uint16_t sio_get_pad_buttons_slot(int port) { return port == 0 ? g_sio.pad_buttons : 0xFFFF; }
int sio_get_pad_connected(int port) { return port == 0 ? (g_sio.pad_connected & 1) : 0; }
int sio_get_pad_analog(int port) { return port == 0 && g_sio.pad_analog ? 1 : 0; }

void sio_get_pad_sticks(int port, uint8_t* out4) {
    if (!out4) return;
    // Other ports report centred sticks, matching the 0xFFFF that sio_get_pad_buttons_slot gives
    // for them.
    if (port == 0)
        std::memcpy(out4, g_sio.pad_stick, 4);
    else
        std::memset(out4, 0x80, 4);
}

// No multitap is emulated: the setters ignore their argument and the getters report 0.
void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
void sio_set_multitap_analog(int flag) { s_settings.sio_multitap_analog_hack = flag != 0; }
int sio_get_multitap_analog(void) { return s_settings.sio_multitap_analog_hack ? 1 : 0; }

}  // extern "C"

namespace sio_detail {

// The pad as network play expects it at the start of a session.
void pad_canonicalize() {
    pad_protocol_idle();
    g_sio.pad_active_logical = 0;
    std::memset(g_sio.pad_response, 0, sizeof g_sio.pad_response);
    // Unlike pad_init, this leaves the pad plugged in. Only bit 0 is set; other connection bits
    // keep their value.
    g_sio.pad_connected |= 1u;
    g_sio.pad_analog = false;
    g_sio.pad_type_req = -1;
    std::memset(g_sio.pad_stick, 0x80, sizeof g_sio.pad_stick);
    g_sio.pad_buttons = 0xFFFF;
    g_sio.pad_supports_config = true;
    g_sio.pad_in_config = false;
    g_sio.analog_mode_locked = false;
    std::memset(g_sio.pad_rumble_map, 0xFF, sizeof g_sio.pad_rumble_map);
    zero_motors();
}

}  // namespace sio_detail
