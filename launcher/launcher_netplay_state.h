// The launcher model's network-play state: what the mode, online and room
// pages and their dialogs keep between frames. Zero-filled with the model;
// the player's own name lives in the settings record (player_name).
#pragma once

#include <cstdint>

#include "netplay/netplay_callbacks.h"

struct LauncherNetplayState {
    char name_edit[64];  // the name being edited in the player dialog
    char lobby_url[256];
    char host_lobby_name[96];
    char host_password[64];
    char join_password[64];
    char advertised_ip[64];
    char preferred_ip[64];
    char port[16];
    NetplayHostAddress host_ips[8];
    int32_t host_ip_count;
    int32_t mode;            // 1 LAN / Direct IP, 2 online
    int32_t selected_lobby;  // -1 none
    uint8_t list_requested;
    char status[160];
    uint8_t in_lan_room;
    char lan_room_address[96];
    int32_t host_room_size;
    int32_t joined_room_size;
    uint8_t rollback;
    int32_t input_delay;
    int32_t input_prediction;
    uint8_t player_dialog_open, name_prompt_shown, host_dialog_open, join_password_prompt,
        moderation_open, report_open, automatch_open, match_found_shown;
    uint8_t network_settings_open, join_direct_open;
    char direct_host[64];
    char direct_port[16];
    char direct_password[64];
    double signin_page_since;  // launcher seconds the sign-in page started waiting; 0 none
    char name_error[128];
    char lobby_name_error[128];
    char create_error[160];
    char report_message_id[40];
    char report_sender[64];
    int32_t report_reason;
    char report_note[512];
    char report_error[160];
    uint8_t settings_file_read;
    double signin_check_since;  // launcher seconds; 0 while not checking
    char blocks_sent[10496];
    uint8_t blocks_were_connected;
    // The room.
    char chat_input[256];
    int32_t chat_last_seq;
    uint8_t chat_refocus;
    char server_chat_input[256];
    int32_t server_chat_last_seq;
    uint8_t server_chat_refocus;
    uint8_t lobby_settings_open;
    uint8_t lobby_mods_open;
    uint8_t lobby_settings_synced;
    uint8_t manual_input_delay, manual_input_prediction;
    uint8_t room_flag_a, room_flag_b;
    uint8_t public_ip_asked;
    char public_ip[64];
    uint8_t swap_dialog_open;
    char swap_name[64];
    int32_t swap_slot;
    double s_swap_decline_until;  // launcher seconds; lives for the run
};
