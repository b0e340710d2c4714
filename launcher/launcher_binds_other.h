// The binding branches of the other consoles' profiles (and of a model
// without a profile). This program only ever selects the PlayStation
// profile, and those consoles' binding stores are not part of it yet: each
// branch answers nothing, so their rows stay as the model holds them.
#pragma once

#include <cstdint>

struct LauncherModel;

void launcher_binds_other_load(LauncherModel* model, const char* keybinds_path);
void launcher_binds_other_refresh(LauncherModel* model, int player);
void launcher_binds_other_set_button_slot(LauncherModel* model, int player, int input, int slot,
                                          int32_t code);
void launcher_binds_other_set_field(LauncherModel* model, int player, int input, int a, int b,
                                    int c);
void launcher_binds_other_set_pad_button(LauncherModel* model, int player, int input, int kind,
                                         int code, int direction);
void launcher_binds_other_reset_player(LauncherModel* model, int player);
