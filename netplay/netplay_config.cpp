/*
 * Builds one flat record in layers that overwrite each other: the defaults clear it and set base
 * values, the environment changes fields whose variables hold text, and a launcher's launch
 * replaces the match values. The defaults must run first, since they erase whatever the record
 * held. The launch leaves transport alone, so a choice made through the environment survives it.
 */
#include "netplay/netplay_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set and non-empty; the value, else null.
const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != 0 ? v : nullptr;
}

void env_int(const char* name, int32_t& field) {
    // Text that does not begin with a number parses as 0, so "abc" stores 0 rather than keeping
    // the old value, and "12x" stores 12.
    if (const char* v = env_text(name)) field = int32_t(std::atoi(v));
}

// Turns a flag on only: a value starting with '0' leaves it as it was.
void env_flag_on(const char* name, int32_t& field) {
    // Just the first character counts: "01" leaves the flag alone, while "no" turns it on.
    if (const char* v = env_text(name); v != nullptr && v[0] != '0') field = 1;
}

// Sets a flag either way.
void env_flag(const char* name, int32_t& field) {
    if (const char* v = env_text(name)) field = v[0] != '0' ? 1 : 0;
}

bool is(const char* v, const char* a, const char* b) {
    return std::strcmp(v, a) == 0 || std::strcmp(v, b) == 0;
}

}  // namespace

// The size is fixed here, so field must have room for 64 bytes; text must not overlap it.
extern "C" void psx_netplay_config_copy_address(char* field, const char* text) {
    std::snprintf(field, 64, "%s", text != nullptr ? text : "");
}

extern "C" void psx_netplay_config_defaults(PsxNetplayConfig* c) {
    if (c == nullptr) return;
    // Must come before the assignments below; it is what leaves peer empty and transport and mode
    // at 0.
    std::memset(c, 0, sizeof *c);
    c->slots = 2;
    c->input_player = -1;
    c->delay = 2;
    c->prediction = 4;
    c->session_id = 1;
    std::memcpy(c->bind, "0.0.0.0:7777", sizeof "0.0.0.0:7777");
}

extern "C" void psx_netplay_apply_env(PsxNetplayConfig* c) {
    if (c == nullptr) return;
    env_flag_on("PSX_NETPLAY", c->enabled);
    env_int("PSX_NET_SLOT", c->slot);
    env_int("PSX_NET_SLOTS", c->slots);
    env_int("PSX_NET_INPUT_PLAYER", c->input_player);
    env_int("PSX_NET_DELAY", c->delay);
    env_int("PSX_NET_PREDICTION", c->prediction);
    // Parsed as base 10, so "0x10" stops at the x and gives 0.
    if (const char* v = env_text("PSX_NET_SESSION_ID"))
        c->session_id = uint32_t(std::strtoul(v, nullptr, 10));
    if (const char* v = env_text("PSX_NET_BIND")) psx_netplay_config_copy_address(c->bind, v);
    if (const char* v = env_text("PSX_NET_PEER")) psx_netplay_config_copy_address(c->peer, v);
    if (const char* v = env_text("PSX_NET_TRANSPORT")) {
        // The match is exact: "Ice" leaves transport as it was.
        if (is(v, "ice", "ICE"))
            c->transport = 1;
        else if (is(v, "lan", "LAN"))
            c->transport = 2;
    }
    env_flag_on("PSX_NET_FORCE_TURN", c->force_turn);
    if (const char* v = env_text("PSX_NET_MODE")) {
        if (is(v, "rollback", "rb"))
            c->mode = 1;
        else if (is(v, "delay", "delay-sync"))
            c->mode = 0;
    }
    env_flag("PSX_NET_GUEST_MEMCARD", c->guest_memcard);
    env_flag("PSX_NET_HOST_SPECTATES", c->host_spectates);
}

extern "C" void psx_netplay_config_apply_launch(PsxNetplayConfig* c,
                                                const TarvoLauncherCNetplayLaunch* l) {
    if (c == nullptr || l == nullptr) return;
    const auto bit = [](int32_t v) { return int32_t(v != 0); };
    c->enabled = 1;
    c->slot = l->slot;
    c->aux_flag_1 = bit(l->aux_flag_1);
    c->aux_value = l->aux_value;
    c->host_spectates = bit(l->host_spectates);
    c->seat_map_valid = bit(l->seat_map_valid);
    // Tests the flag normalised just above, so that line must stay first; without a valid map all
    // nine seats become -1, whatever the launch holds.
    for (int i = 0; i < 9; ++i) c->seat_map[i] = c->seat_map_valid ? l->seat_map[i] : -1;
    c->slots = 1 + c->host_spectates;
    c->aux_slots = l->aux_slots > 0 ? l->aux_slots : c->slots;
    c->mask = l->mask;
    c->input_player = l->input_player;
    c->delay = l->delay;
    c->prediction = l->prediction;
    c->aux_flag_2 = bit(l->aux_flag_2);
    c->aux_flag_3 = bit(l->aux_flag_3);
    c->force_turn = bit(l->force_turn);
    c->mode = bit(l->mode);
    c->guest_memcard = bit(l->guest_memcard);
    c->session_id = l->session_id;
    char text[64];
    // The precision ends the read after 63 bytes, so a full field needs no terminator there; the
    // copy below reads up to one, which text always has.
    std::snprintf(text, sizeof text, "%.*s", 63, l->bind);
    psx_netplay_config_copy_address(c->bind, text);
    std::snprintf(text, sizeof text, "%.*s", 63, l->peer);
    psx_netplay_config_copy_address(c->peer, text);
    std::printf(
        "brantovex: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n",
        c->slot, c->slots, unsigned(c->mask), c->bind, c->peer, c->session_id);
    std::fflush(stdout);
}
