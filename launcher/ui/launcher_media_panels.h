// The media side of the dashboard: the disc verdict block (also drawn by the
// setup wizard), the save panel with its memory-card slots, and the sizing
// rules they follow.
#ifndef BRANTOVEX_LAUNCHER_UI_LAUNCHER_MEDIA_PANELS_H
#define BRANTOVEX_LAUNCHER_UI_LAUNCHER_MEDIA_PANELS_H

#include <cstddef>
#include <cstdint>

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int k);

// The cartridge profiles' rows, never shown with the PlayStation: the title
// password and battery save row, the pak kind combo of a port, the ROM
// patch block of the Mods page and the MSU-1 offer of the game panel.
bool launcher_password_offered(const LauncherModel* model);
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
void pak_kind_picker(LauncherModel* model, int port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int port);
void draw_rom_patch(LauncherModel* model, const LauncherTheme& theme);
bool msu1_offer_shown(const LauncherModel* model);
void draw_msu1_offer(LauncherModel* model, const LauncherTheme& theme);

// Cards side by side in a row `width` wide: 1 stacks them.
int memcard_cards_per_row(float width, float gap_small, int slots);
// The name under a card: the file name of `path` (cut to 39 characters), or
// "Memory Card" and the slot number when there is none.
void memcard_card_name(const char* path, int k, char* out, size_t size);
// Used blocks of a used-block mask (bits 0 to 14).
int memcard_used_count(uint32_t mask);
// The headline of the verdict block; *colour is 0 text_dim, 1 ok, 2 warning,
// 3 the fixed red.
const char* verdict_headline(const LauncherModel* model, int* colour);

#endif
