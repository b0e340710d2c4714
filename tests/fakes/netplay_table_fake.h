// A network-play callback table backed by plain records, for the launcher's
// network-play pages: tests set what the "server" reports and read back what
// the pages asked of it. Entries may be nulled to play a host without them.
#pragma once

#include <string>
#include <vector>

#include "netplay/netplay_callbacks.h"

struct NetplayTableFake {
    // What the host reports.
    int connected = 0, connecting = 0;
    std::vector<NetplayLobbyRow> rows;
    std::vector<NetplayMember> members;
    std::vector<std::string> host_addresses;  // asked by index; past the end is a refusal
    std::string local_address;
    std::string last_error, automatch_error, lobby_url;
    int join_result = 0, create_result = 0, take_launch_result = 1;
    std::string create_endpoint;  // written back by create when set
    TarvoLauncherCNetplayLaunch launch{};
    int is_host = 0, in_lobby = 1, room_max_players = 0;
    int spectators_offered = 0, max_spectators = 0, spectator_base = 0;
    int lobby_kind = 0, lobby_kinds_offered = 0;
    int input_delay = 4, input_prediction = 6, rollback = 1;
    int signin_offered = 0, signin_state = 3;
    std::string signin_name, signin_error;
    int name_rejected = 0, report_result = 0, automatch_result = 0;
    int automatch_available = 1, automatch_state = 0, automatch_pool = 0, automatch_secs = 0;
    std::vector<NetplayRuleset> rulesets;
    int missing = 0, missing_before_start = 0, start_result = 0;
    int move_result = 0, move_self_result = 0, swap_request_result = 0, host_may_spectate = 0;
    int swap_incoming = 0, swap_slot = 0;
    std::string swap_name;
    std::vector<NetplayChatMessage> chat;
    int chat_send_result = 0;

    // What the pages asked.
    int connect_calls = 0, request_list_calls = 0, clear_error_calls = 0, launch_taken_calls = 0;
    std::string display_name_sent, lobby_url_sent;
    std::vector<std::string> blocks_sent;
    std::string join_row_id, join_bind, join_password, create_name, create_endpoint_in;
    int start_signin_calls = 0;
    int create_lan = -1, create_size = -1;
    std::vector<int> delays_set, predictions_set, swap_answers;
    std::vector<std::pair<int, int>> moves;
    std::vector<int> self_moves, swap_requests, kicks;
    std::vector<std::string> chat_sent;
    std::string report_reason, report_id;
    std::vector<std::string> automatch_queued;
    int automatch_cancels = 0;
    int leave_calls = 0, start_calls = 0, rollback_set = -1, mods_ready = -1;
};

// A member record: id "id-" and the name, latency not measured.
NetplayMember netplay_fake_member(int slot, const char* name, int host = 0, int you = 0);

// Fills every entry the pages use, with `fake` as the user value.
void netplay_table_fake_fill(TarvoLauncherCNetplayCallbacks* table, NetplayTableFake* fake);
