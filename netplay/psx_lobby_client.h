/* The lobby client of the network-play engine, which is not part of this
 * build: never connected, in no room, nothing queued; every request is
 * refused and the BIOS agreement always names the open BIOS. */
#ifndef BRANTOVEX_NETPLAY_PSX_LOBBY_CLIENT_H
#define BRANTOVEX_NETPLAY_PSX_LOBBY_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#include "netplay/netplay_callbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Do nothing. */
void psx_lobby_disconnect(void);
void psx_lobby_set_display_name(const char* name);
void psx_lobby_pump(void);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char* serial, const char* title);
void psx_lobby_set_disc_fp(const char* fingerprint);
void psx_lobby_set_max_slots(int slots);
void psx_lobby_set_relay_host_pref(int on);
void psx_lobby_host_relay_release_port(void);
void psx_lobby_set_allow_spectators(int on);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int on);
void psx_lobby_set_bios_offer(const char* token, uint32_t crc);
void psx_lobby_set_memcard_offer(int available, int bring);
void psx_lobby_automatch_refuse_local(void);
void psx_lobby_seat_swap_clear(void);
void psx_lobby_chat_clear(void);
void psx_lobby_set_last_error(const char* key);
void psx_lobby_clear_launch_pending(void);

/* Return 0: false, none, a zero count. */
int psx_lobby_connected(void);
int psx_lobby_connecting(void);
int psx_lobby_list_count(void);
int psx_lobby_list_get(int index, NetplayLobbyRow* row);
int psx_lobby_online_count(void);
int psx_lobby_online_get(int index, NetplayOnlinePlayer* player);
int psx_lobby_relay_host_pref(void);
int psx_lobby_host_relay_status(void);
int psx_lobby_allow_spectators_pref(void);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_member_count(void);
int psx_lobby_member_get(int index, NetplayMember* member);
int psx_lobby_server_chat_count(void);
int psx_lobby_server_chat_get(int index, NetplayChatMessage* message);
int psx_lobby_member_is_host(int index);
int psx_lobby_poll_signal(char* buf, size_t capacity);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_automatch_available(void);
int psx_lobby_automatch_ruleset_count(void);
int psx_lobby_automatch_ruleset_get(int index, NetplayRuleset* ruleset);
int psx_lobby_automatch_state(void);
int psx_lobby_automatch_queued_secs(void);
int psx_lobby_automatch_pool(void);
int psx_lobby_automatch_found_get(NetplayMatchOffer* offer);
int psx_lobby_automatch_room(void);
int psx_lobby_seat_swap_incoming(char* name, size_t capacity, int* slot);
int psx_lobby_seat_swap_outgoing(void);
int psx_lobby_chat_count(void);
int psx_lobby_chat_get(int index, NetplayChatMessage* message);
int psx_lobby_handoff_active(void);
int psx_lobby_launch_pending(void);

/* Return -1: refused, no slot. */
int psx_lobby_connect(const char* url);
int psx_lobby_create(const char* name, const char* password, int max_players);
int psx_lobby_join(const char* lobby_id, const char* password);
int psx_lobby_leave(void);
int psx_lobby_kick(int slot);
int psx_lobby_spectator_slot(void);
int psx_lobby_local_wire_slot(void);
int psx_lobby_move_member(int from_slot, int to_slot);
int psx_lobby_set_match_caps(const void* caps);
int psx_lobby_member_latency_ms(int index);
int psx_lobby_send_server_chat(const char* text);
int psx_lobby_send_signal(const char* to, const char* text);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_set_ready(int ready);
int psx_lobby_send_chat(const char* text);
int psx_lobby_report_chat(const char* message_id, const char* reason, const char* note);
int psx_lobby_set_blocks(const char* ids);
int psx_lobby_automatch_request_rulesets(void);
int psx_lobby_automatch_queue(const char* ruleset_id);
int psx_lobby_automatch_cancel(void);
int psx_lobby_automatch_accept(int accept);
int psx_lobby_seat_move_self(int slot);
int psx_lobby_seat_swap_request(int slot);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_request_start(void);
int psx_lobby_ready_message(char* buf, size_t capacity);
int psx_lobby_start_message(char* buf, size_t capacity);
/* Other results. */
/* PSX_NET_LOBBY_URL when set and non-empty, else the built-in endpoint. */
const char* psx_lobby_default_url(void);
const char* psx_lobby_display_name(void);    /* "" */
const char* psx_lobby_player_id(void);       /* "" */
const char* psx_lobby_host_player_id(void);  /* "" */
const char* psx_lobby_disc_fp(void);         /* "": set_disc_fp keeps nothing */
const char* psx_lobby_automatch_error(void); /* "" */
const char* psx_lobby_game_version(void);
int psx_lobby_spectator_slot_base(void); /* 64 */
int psx_lobby_seat_valid(uint32_t seat); /* below 8 */
/* Static all-zero records that nothing writes. */
const void* psx_lobby_join_info(void);
const void* psx_lobby_match_caps(void);
const void* psx_lobby_turn_credentials(void);
const void* psx_lobby_bios_offer(void);
const void* psx_lobby_memcard_offer(void);
/* -1 for a null token or a capacity below 9; else "openbios", 0 and an
 * empty text (each written when given) and 0. */
int psx_lobby_settle_session_bios(char* token, size_t capacity, int32_t* crc, char* text,
                                  size_t text_capacity);
/* Both write "this build has no lobby client" into the error buffer when
 * given and return -1. */
int psx_lobby_replay_room(const char* input, char* error, size_t capacity);
int psx_lobby_ingest_record(const char* input, char* error, size_t capacity);
/* The out text becomes empty when given; returns 0. */
int psx_lobby_json_str(const char* json, const char* key, char* out, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
