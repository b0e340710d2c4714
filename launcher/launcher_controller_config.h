// A player's input settings as the controller page edits them: the input
// source and the pad it is tied to, pad modes, deadzones, the mouse and gyro
// options and the source label; the reset of bindings to the factory copy;
// the short name tables of the views. Players are counted from 0 here; a pad
// instance id of -1 means no pad (SDL2 numbers pads from 0). Launcher main
// thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

// src 0 none, 1 keyboard (both forget the pad), 2 gamepad pad_id with its
// name ("Gamepad" when null) and GUID (empty when null).
void launcher_model_set_source(LauncherModel* model, int player, int src, int32_t pad_id,
                               const char* name, const char* guid);
void launcher_model_cycle_player_src(LauncherModel* model, int player);
void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode);
// The number of inputs the player binds (0..24).
int launcher_model_active_button_count(const LauncherModel* model, int player);
void launcher_model_set_deadzone(LauncherModel* model, int player, int pct);
void launcher_model_deadzone_delta(LauncherModel* model, int player, int d);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float s);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int i, int input);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float s);
// "None", "Keyboard", "Keyboard + Mouse", the pad's name or GUID, "Gamepad".
const char* launcher_model_player_src_label(const LauncherModel* model, int player);

void launcher_model_reset_player_bindings(LauncherModel* model, int player);
void launcher_model_reset_assist_bindings(LauncherModel* model);

// "?" outside the tables.
const char* launcher_button_name(int i);
const char* launcher_hotkey_name(int i);
