// The launcher's network-play front end: the mode page (view 8), the online
// page (view 3), the lobby room (view 7), their dialogs and the routines they
// share. Everything reaches the outside only through the model's callback
// table; every entry point returns at once unless network play is offered
// and a table is present. Launcher thread only.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

struct ImGuiInputTextCallbackData;

// Shared routines.
const char* np_effective_name(const LauncherModel* model);
void np_connect_and_list(LauncherModel* model);
void np_refresh_host_ip(LauncherModel* model);
void np_ingest_last_error(LauncherModel* model, TarvoLauncherCNetplayCallbacks* table);
void np_automatch_queue(LauncherModel* model, const char* ruleset_id);
void np_push_blocks(LauncherModel* model);
void np_join_selected(LauncherModel* model);
// Reserves a guest UDP port and joins `row`; false (with the status line
// set) when no port is free, else `*result` is the host's answer (0 joined,
// -2 wrong password, -3 no LAN lobby there) and a join is recorded.
bool np_join_row(LauncherModel* model, const NetplayLobbyRow& row, const char* password,
                 int* result);
void np_try_launch(LauncherModel* model);
// 0 written, -1 when the folder or file cannot be written (the old file
// stays).
int np_save_network_settings(LauncherModel* model);
// Reads "saves/netplay/network settings" once per run, then refreshes the
// addresses.
void np_load_network_settings(LauncherModel* model);

// The host dialog's "Create Lobby": whether it is enabled, and the press.
bool np_host_port_valid(const char* port);
bool np_host_create_enabled(const LauncherModel* model);
void np_host_create(LauncherModel* model);
// "Save" in the player dialog; true when the dialog closes.
bool np_player_save(LauncherModel* model);
// "Send Report"; true when sent.
bool np_report_send(LauncherModel* model);

// Drawing.
bool np_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* text,
                  float width, bool online);
void np_draw_country_flag(const LauncherTheme* theme, const char* code);
void np_player_menu(LauncherModel* model, const LauncherTheme* theme, const char* account_id,
                    const char* name, const char* message_id);
void np_copyable_readonly_input(const char* id, char* text, size_t capacity,
                                const LauncherTheme* theme);
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby(LauncherModel* model, const LauncherTheme* theme);
// Every network-play dialog, in the frame's order.
void draw_netplay_modals(LauncherModel* model, const LauncherTheme* theme);

// The launcher shell's network-play parts: the sign-in page (view 9), the
// header's name button (views 3 and 8) and lobby summary (view 7), the view
// that follows the host's lobby, and the Network Settings, Join Lobby, Join
// Direct and "Ignored & Blocked" dialogs with their actions.
void draw_netplay_signin_page(LauncherModel* model, const LauncherTheme* theme);
void np_header_name_button(LauncherModel* model);
void np_header_lobby_summary(const LauncherModel* model, const LauncherTheme* theme, float right);
void np_follow_lobby(LauncherModel* model);
void draw_network_settings_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_join_lobby_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_join_direct_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_moderation_modal(LauncherModel* model, const LauncherTheme* theme);
// The online page's footer row at (x, y), `width` wide, and its actions:
// Host Lobby, Network Settings, Refresh, Join Direct and automatch (queue,
// pick a queue, or leave the queue), with the automatch button's tooltip.
void draw_netplay_online_footer(LauncherModel* model, float x, float y, float width);
void np_footer_host(LauncherModel* model);
void np_footer_network_settings(LauncherModel* model);
void np_footer_refresh(LauncherModel* model);
void np_footer_join_direct(LauncherModel* model);
void np_automatch_press(LauncherModel* model);
const char* np_automatch_tooltip(const LauncherModel* model);
// The lobby room's footer and its actions: leaving, whether the host's PLAY
// is enabled (else why not), and starting the match with the input delay and
// prediction taken from the highest ping of the seated players.
void draw_netplay_room_footer(LauncherModel* model, const LauncherTheme* theme, float x, float y,
                              float width);
void np_lobby_leave(LauncherModel* model);
bool np_lobby_play_enabled(LauncherModel* model, const char** why);
void np_lobby_start(LauncherModel* model);
int np_match_input_delay(int ping_ms, bool rollback);
int np_match_prediction(int delay);
// Forgets the room the player was in.
void np_clear_lobby(LauncherModel* model);
// "Save" of Network Settings; false (nothing changed) for an empty address.
bool np_network_settings_save(LauncherModel* model);
// "Join" of Join Lobby with the selected row; true when joined.
bool np_join_lobby_with_password(LauncherModel* model);
// "Join Direct"; whether it is enabled, and the press (true when joined).
bool np_join_direct_enabled(const LauncherModel* model);
bool np_join_direct(LauncherModel* model);
// The header's lobby summary: "Mods: vanilla match", "Mods: %s",
// "Mods: %s +%d more", or "LOBBY" without a mods provider.
void np_lobby_mods_summary(const LauncherModel* model, char* out, size_t size);

// Internal to the pages: the "Your display" combo, whether the guard lets a
// page draw, and a centred modal shown while `*flag` is set (0 width sizes
// it to its content); closing clears the flag.
bool np_offered(const LauncherModel* model);
void np_display_combo(LauncherModel* model);
bool np_begin_dialog(const char* title, uint8_t* flag, float width);
// A text field's filter that lets only decimal digits through.
int np_digits_only(ImGuiInputTextCallbackData* data);
