// The launcher's network-play front end: the mode page (view 8), the online
// page (view 3), the lobby room (view 7), their dialogs and the routines they
// share. Everything reaches the outside only through the model's callback
// table; every entry point returns at once unless network play is offered
// and a table is present. Launcher thread only.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

// Shared routines.
const char* np_effective_name(const LauncherModel* model);
void np_connect_and_list(LauncherModel* model);
void np_refresh_host_ip(LauncherModel* model);
void np_ingest_last_error(LauncherModel* model, TarvoLauncherCNetplayCallbacks* table);
void np_automatch_queue(LauncherModel* model, const char* ruleset_id);
void np_push_blocks(LauncherModel* model);
void np_join_selected(LauncherModel* model);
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
// The player, host, automatch and report dialogs, in the frame's order.
void draw_netplay_modals(LauncherModel* model, const LauncherTheme* theme);

// Internal to the pages: the "Your display" combo, and whether the guard
// lets a page draw.
bool np_offered(const LauncherModel* model);
void np_display_combo(LauncherModel* model);
