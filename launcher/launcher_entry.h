/* The launcher's three entry calls, over the records it shares with its host
 * (config/launcher_records.h). */
#ifndef BRANTOVEX_LAUNCHER_LAUNCHER_ENTRY_H
#define BRANTOVEX_LAUNCHER_LAUNCHER_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#include "config/launcher_records.h"
#include "netplay/netplay_callbacks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One launcher run. Results: 0 launch (out_path holds the disc to start),
 * 1 quit, 2 no window (nothing changed), 3 start the rebuilt program (see
 * tarvo_launcher_relaunch_exe). Only `settings` is written; `reserved` is not
 * read; out_path may be null or out_size 0. */
int tarvo_launcher_run_window(const char* window_title, TarvoLauncherCSettings* settings,
                              const TarvoLauncherCConfig* config, const char* reserved,
                              const char* initial_path, char* out_path, size_t out_size);
/* Non-zero: closing the launcher window leaves SDL initialised for the game. */
void tarvo_launcher_set_preserve_sdl(int preserve);
/* 1 with the executable the last run (result 3) asked to start, cut to
 * `size`; 0 when buf is null, size is 0 or no path is remembered. */
int tarvo_launcher_relaunch_exe(char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
