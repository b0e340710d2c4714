// The pad pictures stay unloaded until the launcher's picture loader is in
// this tree: the player cards then draw their blank box.
#include "launcher/ui/controller_views.h"

LauncherTexture g_pad{}, g_pad_analog{}, g_pad_digital{};
