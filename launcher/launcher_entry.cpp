// The launcher's entry calls beside the window run: SDL kept for the game,
// and the executable a rebuild asked for.
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"

#include <cstring>

namespace {
// Whether closing the window keeps SDL for the game; the run hands it to the
// platform layer when it opens the window.
int g_preserve_sdl = 0;
}  // namespace

char g_last_relaunch_exe[512];

int launcher_preserve_sdl() { return g_preserve_sdl; }

extern "C" {

void tarvo_launcher_set_preserve_sdl(int preserve) { g_preserve_sdl = preserve != 0; }

int tarvo_launcher_relaunch_exe(char* buf, size_t size) {
    if (!buf || size == 0 || !g_last_relaunch_exe[0]) return 0;
    const size_t n = strnlen(g_last_relaunch_exe, sizeof g_last_relaunch_exe - 1);
    const size_t take = n < size - 1 ? n : size - 1;
    memcpy(buf, g_last_relaunch_exe, take);
    buf[take] = 0;
    return 1;
}
}
