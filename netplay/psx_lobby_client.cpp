/*
 * Gives the lobby interface fixed answers, so code that calls it runs with no server behind it.
 * Requests fail at once, counts are zero, and what the setters receive is dropped, so no getter
 * can later reflect it. The file keeps no writable state, which means that no call prepares for
 * another and order does not matter. The few functions that do more fill the caller's buffers,
 * read one environment variable or range-check a seat number.
 */
#include "netplay/psx_lobby_client.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A loopback placeholder: there is no lobby server, and nothing connects.
const char* const kBuiltInLobbyUrl = "ws://127.0.0.1/lobby";

// The getters hand these arrays out as untyped pointers, so a reader that lays a record over one
// must stay within 64 bytes and must not write through it.
const uint8_t k_join_info[64] = {};
const uint8_t k_match_caps[64] = {};
const uint8_t k_turn_credentials[64] = {};
const uint8_t k_bios_offer[64] = {};
const uint8_t k_memcard_offer[64] = {};

// Shared refusal for the calls that report an error text. snprintf cuts the message to the buffer
// and terminates it: the whole text needs 31 bytes, and a capacity of 8 yields "this bu". A null
// buffer or zero capacity skips the text, but the result is still -1.
int no_lobby_client(char* error, size_t capacity) {
    if (error && capacity > 0) std::snprintf(error, capacity, "this build has no lobby client");
    return -1;
}

}  // namespace

extern "C" {

/* Do nothing. */
void psx_lobby_disconnect(void) {}
void psx_lobby_set_display_name(const char*) {}
// Pumping changes nothing, so a loop that pumps until psx_lobby_connected turns true would not
// end.
void psx_lobby_pump(void) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char*, const char*) {}
void psx_lobby_set_disc_fp(const char*) {}
void psx_lobby_set_max_slots(int) {}
void psx_lobby_set_relay_host_pref(int) {}
void psx_lobby_host_relay_release_port(void) {}
void psx_lobby_set_allow_spectators(int) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int) {}
// Both values are dropped; psx_lobby_bios_offer goes on returning the same constant record.
void psx_lobby_set_bios_offer(const char*, uint32_t) {}
void psx_lobby_set_memcard_offer(int, int) {}
void psx_lobby_automatch_refuse_local(void) {}
void psx_lobby_seat_swap_clear(void) {}
void psx_lobby_chat_clear(void) {}
void psx_lobby_set_last_error(const char*) {}
void psx_lobby_clear_launch_pending(void) {}

/* Return 0: false, none, a zero count. */
int psx_lobby_connected(void) { return 0; }
int psx_lobby_connecting(void) { return 0; }
int psx_lobby_list_count(void) { return 0; }
// The row is left untouched, as are the output records of the other getters in this group, so
// callers must test the result before they read one.
int psx_lobby_list_get(int, NetplayLobbyRow*) { return 0; }
int psx_lobby_online_count(void) { return 0; }
int psx_lobby_online_get(int, NetplayOnlinePlayer*) { return 0; }
int psx_lobby_relay_host_pref(void) { return 0; }
int psx_lobby_host_relay_status(void) { return 0; }
int psx_lobby_allow_spectators_pref(void) { return 0; }
int psx_lobby_allow_spectators(void) { return 0; }
int psx_lobby_max_spectators(void) { return 0; }
int psx_lobby_spectator_count(void) { return 0; }
int psx_lobby_local_is_spectator(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int psx_lobby_member_count(void) { return 0; }
int psx_lobby_member_get(int, NetplayMember*) { return 0; }
int psx_lobby_server_chat_count(void) { return 0; }
int psx_lobby_server_chat_get(int, NetplayChatMessage*) { return 0; }
int psx_lobby_member_is_host(int) { return 0; }
// The buffer is not even terminated here, so on 0 it must not be read as a string.
int psx_lobby_poll_signal(char*, size_t) { return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
int psx_lobby_automatch_available(void) { return 0; }
int psx_lobby_automatch_ruleset_count(void) { return 0; }
int psx_lobby_automatch_ruleset_get(int, NetplayRuleset*) { return 0; }
int psx_lobby_automatch_state(void) { return 0; }
int psx_lobby_automatch_queued_secs(void) { return 0; }
int psx_lobby_automatch_pool(void) { return 0; }
int psx_lobby_automatch_found_get(NetplayMatchOffer*) { return 0; }
int psx_lobby_automatch_room(void) { return 0; }
// Neither the name buffer nor the slot is written.
int psx_lobby_seat_swap_incoming(char*, size_t, int*) { return 0; }
int psx_lobby_seat_swap_outgoing(void) { return 0; }
int psx_lobby_chat_count(void) { return 0; }
int psx_lobby_chat_get(int, NetplayChatMessage*) { return 0; }
int psx_lobby_handoff_active(void) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }

/* Return -1: refused, no slot. */
int psx_lobby_connect(const char*) { return -1; }
int psx_lobby_create(const char*, const char*, int) { return -1; }
int psx_lobby_join(const char*, const char*) { return -1; }
int psx_lobby_leave(void) { return -1; }
int psx_lobby_kick(int) { return -1; }
// Seat 0 is valid for psx_lobby_seat_valid, so the absence of a slot needs a value outside the
// seat range.
int psx_lobby_spectator_slot(void) { return -1; }
int psx_lobby_local_wire_slot(void) { return -1; }
int psx_lobby_move_member(int, int) { return -1; }
int psx_lobby_set_match_caps(const void*) { return -1; }
// A zero would read as a measured latency of 0 ms.
int psx_lobby_member_latency_ms(int) { return -1; }
int psx_lobby_send_server_chat(const char*) { return -1; }
int psx_lobby_send_signal(const char*, const char*) { return -1; }
int psx_lobby_request_turn_credentials(void) { return -1; }
int psx_lobby_set_ready(int) { return -1; }
int psx_lobby_send_chat(const char*) { return -1; }
int psx_lobby_report_chat(const char*, const char*, const char*) { return -1; }
int psx_lobby_set_blocks(const char*) { return -1; }
int psx_lobby_automatch_request_rulesets(void) { return -1; }
int psx_lobby_automatch_queue(const char*) { return -1; }
int psx_lobby_automatch_cancel(void) { return -1; }
int psx_lobby_automatch_accept(int) { return -1; }
int psx_lobby_seat_move_self(int) { return -1; }
int psx_lobby_seat_swap_request(int) { return -1; }
int psx_lobby_seat_swap_respond(int) { return -1; }
int psx_lobby_request_start(void) { return -1; }
int psx_lobby_ready_message(char*, size_t) { return -1; }
int psx_lobby_start_message(char*, size_t) { return -1; }
/* Other results. */
const char* psx_lobby_default_url(void) {
    // The variable is read on every call, so a change shows up in the next one. The pointer may
    // lead into the environment itself: callers must not free it, and should copy the text if the
    // environment can change.
    const char* v = std::getenv("PSX_NET_LOBBY_URL");
    return v && v[0] ? v : kBuiltInLobbyUrl;
}

// The text getters return an empty string and not null, so callers can print or compare the result
// without a null test.
const char* psx_lobby_display_name(void) { return ""; }
const char* psx_lobby_player_id(void) { return ""; }
const char* psx_lobby_host_player_id(void) { return ""; }
const char* psx_lobby_disc_fp(void) { return ""; }
const char* psx_lobby_automatch_error(void) { return ""; }
const char* psx_lobby_game_version(void) { return "0.1.1-rhythm.3"; }
// 64 lies outside the 0 to 7 that psx_lobby_seat_valid accepts, so a slot counted up from here
// does not pass as a seat.
int psx_lobby_spectator_slot_base(void) { return 64; }
// The argument is unsigned, so a -1 converted on the way in becomes a huge number and fails too; 7
// gives 1 and 8 gives 0.
int psx_lobby_seat_valid(uint32_t seat) { return seat < 8 ? 1 : 0; }
const void* psx_lobby_join_info(void) { return k_join_info; }
const void* psx_lobby_match_caps(void) { return k_match_caps; }
const void* psx_lobby_turn_credentials(void) { return k_turn_credentials; }
const void* psx_lobby_bios_offer(void) { return k_bios_offer; }
const void* psx_lobby_memcard_offer(void) { return k_memcard_offer; }

int psx_lobby_settle_session_bios(char* token, size_t capacity, int32_t* crc, char* text,
                                  size_t text_capacity) {
    // "openbios" takes 8 characters and its terminator, hence 9. The test comes before any write,
    // so a refusal leaves crc and text as they were.
    if (!token || capacity < 9) return -1;
    std::snprintf(token, capacity, "openbios");
    if (crc) *crc = 0;
    if (text && text_capacity > 0) text[0] = 0;
    return 0;
}

int psx_lobby_replay_room(const char*, char* error, size_t capacity) {
    return no_lobby_client(error, capacity);
}

int psx_lobby_ingest_record(const char*, char* error, size_t capacity) {
    return no_lobby_client(error, capacity);
}

int psx_lobby_json_str(const char*, const char*, char* out, size_t capacity) {
    // Terminating the buffer lets a caller that ignores the result read an empty string in place
    // of stale bytes.
    if (out && capacity > 0) out[0] = 0;
    return 0;
}

}  // extern "C"
