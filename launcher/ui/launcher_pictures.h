// The pictures the dashboard panels draw; a texture with id 0 is not loaded
// and its panel draws the blank box or placeholder instead.
#ifndef BRANTOVEX_LAUNCHER_UI_LAUNCHER_PICTURES_H
#define BRANTOVEX_LAUNCHER_UI_LAUNCHER_PICTURES_H

#include "launcher/platform/launcher_platform.h"

extern LauncherTexture g_boxart;
extern LauncherTexture g_memcard;
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
extern LauncherTexture g_tpak;
// The cartridge pictures: empty, red, blue, yellow, green.
extern LauncherTexture g_cart[5];
extern LauncherTexture g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark;

struct LauncherModel;
// Loads every picture for a launcher run (a missing file leaves its slot at
// zero), and releases them when the run ends.
void launcher_pictures_load(const LauncherModel* model);
void launcher_pictures_free();

#endif
