// The dashboard's game panel: box art or the drawn placeholder card, the
// verdict block and the chosen file, the browse button, the built-in
// browser's button after a desktop picker failure, the BIOS warning and the
// background job's error.
#ifndef BRANTOVEX_LAUNCHER_UI_LAUNCHER_GAME_PANEL_H
#define BRANTOVEX_LAUNCHER_UI_LAUNCHER_GAME_PANEL_H

#include <cstddef>

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill_height);
// The art height for `available` pixels of height: the rest after the
// panel's other rows, kept within 248..368.
float game_panel_art_height(const LauncherModel* model, float available);
// The browse button's label and the picker's title for the current disc.
void game_panel_browse_label(const LauncherModel* model, char* out, size_t size);
void game_panel_pick_title(const LauncherModel* model, char* out, size_t size);

#endif
