// What start-up calls in the layers above it: the launcher window and its
// relaunch path, and the reports' crash handlers and freeze watchdog. The
// program's entry fills the record before it runs start-up; start-up skips
// an empty slot (a launcher that is not there does not run).
#pragma once

#include <stddef.h>

#include "config/launcher_records.h"

struct StartupUpperServices {
    int (*install_crash_handlers)(void);
    int (*start_freeze_heartbeat)(const char* backend);
    void (*launcher_set_preserve_sdl)(int preserve);
    int (*launcher_run_window)(const char* window_title, TarvoLauncherCSettings* settings,
                               const TarvoLauncherCConfig* config, const char* reserved,
                               const char* initial_path, char* out_path, size_t out_size);
    int (*launcher_relaunch_exe)(char* buf, size_t size);
};

extern StartupUpperServices g_startup_upper;
