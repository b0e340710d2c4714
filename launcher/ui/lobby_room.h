// The lobby room (view 7): its snapshot of seats and spectators, and the
// room's actions (settings synchronisation, seat moves and swaps) apart from
// their drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"

struct LobbySnapshot {
    NetplayMember seats[8];
    uint8_t seat_taken[8];
    NetplayMember spectators[4];
    uint8_t spectator_taken[4];
    int max_seats;
    int max_spectators;
    int spectator_base;
    int seated;
    int waiting;
    char waiting_names[160];
    uint8_t is_host;
    uint8_t linked;
};

struct LobbySeatView {
    const NetplayMember* members;
    const uint8_t* taken;
    int rows;
    int first_slot;  // 0 for players, the spectator base for spectators
    bool spectator;
    const char* prefix;  // "P" or "S"
};

// One mod of the room's plan, as `plan_get` fills it.
struct LobbyModPlanRow {
    char id[96];
    char version[32];
    char title[64];
    int32_t installed;
    char status[96];
    int32_t built_in;
    char host_runs[192];  // lines of what the host runs
    uint8_t reserved[4];  // the room fills 492 bytes
};
static_assert(sizeof(LobbyModPlanRow) == 492, "a plan row is 492 bytes");

void np_lobby_snapshot(LauncherModel* model, TarvoLauncherCNetplayCallbacks* table,
                       LobbySnapshot* snapshot);

// Reads the room's match settings into the model, clamped to the fields'
// ranges.
void np_lobby_sync_settings(LauncherModel* model);
// The settings fields: clamp and hand to the room.
void np_lobby_set_input_delay(LauncherModel* model, int frames);
void np_lobby_set_input_prediction(LauncherModel* model, int frames);

// An incoming seat swap: true when the dialog is to be shown; inside the
// decline window the request is refused at once. `now` is in seconds.
bool np_lobby_poll_swap(LauncherModel* model, double now);
// The dialog's answer; keeping one's seat starts a 30-second decline window.
void np_lobby_answer_swap(LauncherModel* model, bool accept, double now);

// Drops the row of slot `dragged` on row `row` of `view`.
void np_lobby_drop(LauncherModel* model, const LobbySnapshot& snapshot, const LobbySeatView& view,
                   int row, int dragged);

// The Lobby Mods dialog's operations. The host switches a listed feature
// (false with the provider's reason in the room's status line); a guest's
// plan rows are those `plan_get` gives, less installed ones the provider
// does not list; downloads start through the room (false with the reason).
bool np_lobby_mod_enable(LauncherModel* model, const TarvoLauncherCModFeature& feature, bool on);
std::vector<LobbyModPlanRow> np_lobby_plan_rows(LauncherModel* model);
// A plan row's line after its title: the version, why it is missing and
// whether it is built in.
std::string np_lobby_plan_row_text(LauncherModel* model, int index, const LobbyModPlanRow& row);
bool np_lobby_download_one(LauncherModel* model, int index, const LobbyModPlanRow& row);
bool np_lobby_download_all(LauncherModel* model);

// Drawing (inside a frame): one seat row of a table, and the room's dialogs
// (Lobby Settings, seat swap, Lobby Mods).
void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme* theme,
                         TarvoLauncherCNetplayCallbacks* table, const LobbySnapshot& snapshot,
                         const LobbySeatView& view, int row, bool is_host);
void draw_lobby_dialogs(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby_mods_dialog(LauncherModel* model, const LauncherTheme* theme);
