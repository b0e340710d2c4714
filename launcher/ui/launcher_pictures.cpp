// The panels' pictures: none is loaded until the frame loop loads them.
#include "launcher/ui/launcher_pictures.h"

LauncherTexture g_boxart{};
LauncherTexture g_memcard{};
LauncherTexture g_verdict_ok{}, g_verdict_warn{}, g_verdict_bad{}, g_verdict_none{};
LauncherTexture g_tpak{}, g_cart{};
