// The binding controller's branches for the other consoles' profiles (and
// for a model without a profile), chosen by the profile id: "n64" (input.cfg
// and input.ini), "nes" (its own keybinds layout, unless the host offers its
// shortcut actions), "genesis" (settings.ini), "gb"/"gbc" (runtime_prefs.ini),
// and the generic two-player keybinds.ini for "snes" (with its pads in
// config.ini), "gba" and any other. Each uses the keybinds path given to
// launcher_binds_load for its own file. This program only ever selects the
// PlayStation profile, so none of them is reached at start-up.
#pragma once

#include <cstdint>

struct LauncherModel;

void launcher_binds_other_load(LauncherModel* model, const char* keybinds_path);
void launcher_binds_other_refresh(LauncherModel* model, int player);
void launcher_binds_other_set_button_slot(LauncherModel* model, int player, int input, int slot,
                                          int32_t code);
// N64: device a (0 keyboard, 1 controller) gets kind b and code c in the
// input's first slot.
void launcher_binds_other_set_field(LauncherModel* model, int player, int input, int a, int b,
                                    int c);
void launcher_binds_other_set_pad_button(LauncherModel* model, int player, int input, int kind,
                                         int code, int direction);
void launcher_binds_other_reset_player(LauncherModel* model, int player);

// The keybinds path given to the last load, or the console's default file
// name when it was null or empty.
const char* launcher_binds_other_path(const char* fallback);

// The NES camera rows and the light-gun options (nothing unless the
// profile is "nes" and the host does not offer its shortcut actions; the
// zapper setter writes the keybinds file of the last load).
void launcher_binds_refresh_camera(LauncherModel* model);
void launcher_binds_set_camera(LauncherModel* model, int key, int32_t code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_set_zapper(int mouse, int crosshair);

// The N64 pad store's input.ini, beside the input.cfg of the last load.
struct LauncherN64PadPath {
    char text[1024];
    LauncherN64PadPath();
};

// N64 pad profiles in input.ini, for a player 1-8 with a pad GUID.
void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);
