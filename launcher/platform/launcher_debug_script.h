/* The launcher's automation script: `ZIR_SCRIPT` holds commands separated by
 * ';', run one a frame (views, player, capture, size, click, key, text, wait,
 * shot, quit). A script always ends the launcher run. */
#ifndef BRANTOVEX_LAUNCHER_PLATFORM_LAUNCHER_DEBUG_SCRIPT_H
#define BRANTOVEX_LAUNCHER_PLATFORM_LAUNCHER_DEBUG_SCRIPT_H

#include "launcher/platform/launcher_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the script changes in the launcher model: its `action` and
 * `config_player` fields and its view and capture calls. The launcher shell
 * fills it from its model; null hooks are skipped. */
typedef struct LauncherDebugModel {
    void* model;
    int32_t* action;        /* 2 quits the launcher run */
    int32_t* config_player; /* 0..7 */
    void (*set_view)(void* model, int view);
    void (*clear_lobby_connected)(void* model);
    void (*begin_capture)(void* model, int button);
    void (*begin_hk_capture)(void* model, int hotkey);
} LauncherDebugModel;

enum { LAUNCHER_DEBUG_MAX_COMMANDS = 64 };

void launcher_debug_init(void);
int launcher_debug_active(void);
void launcher_debug_step(LauncherPlatform* p, const LauncherDebugModel* model);

#ifdef __cplusplus
}
#endif

#endif
