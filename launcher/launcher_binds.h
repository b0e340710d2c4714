// The launcher's binding controller: binds the active console's binding
// stores to their files when the launcher opens, fills the label rows the
// controller and hotkey pages draw, and carries out every binding edit,
// which the stores write at once. Players are numbered 1-8; inputs 0-23 in
// the launcher's order; hotkey rows 0-17 in kHotkeyKey order. Launcher main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;

// The hotkeys of config.ini's [KeyMap] the launcher edits, and the texts it
// shows for keys the file does not name (empty: no default).
extern const char* const kHotkeyKey[18];
extern const char* const kHotkeyDef[18];

// Binds the stores (keybinds.ini, input.ini beside it, config.ini for the
// hotkeys; the texts are borrowed for the whole run) and fills every row.
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* model);
void reload_player_display(LauncherModel* model, int player);
// Keyboard slot 0 primary, 1 alternate; code 0 unbinds.
void launcher_binds_set_button_slot(LauncherModel* model, int player, int input, int slot,
                                    int32_t code);
void launcher_binds_set_button(LauncherModel* model, int player, int input, int32_t code);
void launcher_binds_set_field(LauncherModel* model, int player, int input, int a, int b, int c);
// Kind 1 an SDL gamepad button, 2 an axis in the direction's sign, else
// unbound; for the player's pad (nothing without a pad GUID).
void launcher_binds_set_pad_button(LauncherModel* model, int player, int input, int kind, int code,
                                   int direction);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
// The player's pad rows when the player has a pad, else its keyboard.
void launcher_binds_reset_player(LauncherModel* model, int player);
// One hotkey chord (SDL key code 0: none) written to [KeyMap].
void launcher_binds_set_hotkey(LauncherModel* model, int row, int32_t key, uint16_t modifiers);

// A keyboard binding code as the rows show it: "(unbound)" for 0, "Mouse1"
// to "Mouse5" for 513-517, else SDL's key name.
void launcher_binds_key_text(int32_t code, char (&out)[32]);

// The files launcher_binds_load bound ("keybinds.ini" and "config.ini" when
// none was given), and input.ini beside keybinds.ini.
const char* launcher_binds_keybinds_path();
const char* launcher_binds_config_path();
void launcher_binds_input_path(char* buf, size_t size);
