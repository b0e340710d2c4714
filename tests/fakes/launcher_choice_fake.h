// A stand-in for the launcher window: it answers PLAY at once with the
// display aspect a test chose, as a player who picked it in Settings does,
// and from then on notes the size of the last window SDL showed.
#pragma once

#include <stddef.h>

#include "launcher/launcher_entry.h"

struct LauncherChoiceFake {
    int display_aspect = 0;  // the record's value: 0 4:3, 1 16:9, 2 21:9
    int calls = 0;
    int window_w = 0, window_h = 0;  // the game window as it was shown
};

extern LauncherChoiceFake g_launcher_choice_fake;

int launcher_choice_fake_run_window(const char* window_title, TarvoLauncherCSettings* settings,
                                    const TarvoLauncherCConfig* config, const char* reserved,
                                    const char* initial_path, char* out_path, size_t out_size);
