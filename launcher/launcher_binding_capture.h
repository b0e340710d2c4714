// The binding capture state machine of the controller page and the hotkey
// panel: key and gamepad captures of a player's input, map-all through the
// PlayStation inputs, host-shortcut, hotkey and camera captures, and storing
// what a shortcut capture caught. The launcher's event loop feeds a running
// capture and calls the binding controller with the result. Launcher main
// thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

// The PlayStation inputs in the order map-all walks them.
extern const int kPsxGamepadBindOrder[24];

// Key capture of input i of config_player (slot 0, or 1 when asked).
void launcher_model_begin_capture(LauncherModel* model, int i);
void launcher_model_begin_capture_slot(LauncherModel* model, int i, int slot);
// Gamepad capture of input i; an i out of range switches a running capture
// to the gamepad.
void launcher_model_begin_pad_capture(LauncherModel* model, int i);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
// Key (pad 0) or gamepad (pad 1) capture of host shortcut i.
void launcher_model_begin_assist_capture(LauncherModel* model, int i, int pad);
void launcher_model_set_captured_key(LauncherModel* model, uint32_t code);
void launcher_model_set_captured_pad(LauncherModel* model, uint32_t code);
// Ends a button capture and map-all; hotkey and camera captures go on.
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int k);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int k);
void launcher_model_cancel_camera_capture(LauncherModel* model);
