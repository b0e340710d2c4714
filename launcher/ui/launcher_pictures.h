// The pictures the dashboard panels draw; a texture with id 0 is not loaded
// and its panel draws the blank box or placeholder instead.
#ifndef BRANTOVEX_LAUNCHER_UI_LAUNCHER_PICTURES_H
#define BRANTOVEX_LAUNCHER_UI_LAUNCHER_PICTURES_H

#include "launcher/platform/launcher_platform.h"

extern LauncherTexture g_boxart;
extern LauncherTexture g_memcard;
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
extern LauncherTexture g_tpak, g_cart;

#endif
