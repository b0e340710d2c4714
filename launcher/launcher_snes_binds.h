// The Super Nintendo gamepad layouts in config.ini: [GamepadMap] holds one
// list of 12 elements per player ("Controls", "ControlsP2"), and each
// remembered pad has a "Controller.<guid>" section with its own list,
// deadzone and name. Writes go through the INI key writer, so every other
// line of config.ini stays. The model operations do nothing unless the
// profile id is "snes"; players are 1-2 unless said otherwise. Launcher main
// thread only.
#pragma once

struct LauncherModel;
struct LauncherGamepadInfo;

// Element lists in config order: Up, Down, Left, Right, Select, Start, A, B,
// X, Y, L, R; empty entries are unbound.
using SnesPadList = char[12][48];
extern const int kSnesUiToGamepadConfig[12];

// Player index 0-1: the defaults, then the file's list over them.
void snes_gamepad_read_config_order(int player_index, SnesPadList list);
void snes_gamepad_write_config_order(int player_index, const SnesPadList list);
void snes_gamepad_reset_player(int player_index);
// A key of the pad's Controller section: 1 when present and non-empty.
int snes_profile_get(const char* guid, const char* key, char* buf, int size);
// An element's text as the rows show it (31 characters).
void snes_gamepad_label(const char* element, char* buf, int size);
// A captured control on a row (Up, Down, Left, Right, A, B, X, Y, L, R,
// Start, Select): kind 1 SDL buttons 0-14, kind 2 the triggers (axes 4 and
// 5) pushed positive, kind 0 clears; anything else changes nothing.
void snes_gamepad_set_button(LauncherModel* model, int player, int row, int kind, int code,
                             int direction);

int launcher_binds_snes_profile_exists(LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
// With the connected pads (null or 0: none): a gamepad player without a pad
// takes the first one the other player does not use, then each gamepad
// player's pad name comes from its profile or the connected pad.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepadInfo* pads,
                                           int count);
