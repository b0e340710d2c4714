// The NES keyboard bindings: four players (0-3) of eight keys (up, down,
// left, right, a, b, start, select), the light-gun (zapper) options and
// twelve camera keys, in a keybinds file of the NES runner's layout. Single
// keys are changed in place through the INI key writer, so comments and the
// runner's gamepad sections stay. Every operation but the zapper setter
// loads the store on first use. Launcher main thread only.
#pragma once

// Defaults, then the file: camera keys it lacks are added to its [camera]
// section; a missing file is written whole.
void tui_nes_binds_init(const char* path);
int tui_nes_binds_get(const char* path, int player, int input);
void tui_nes_binds_set(const char* path, int player, int input, int code);
void tui_nes_binds_reset(const char* path, int player);
void tui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void tui_nes_zapper_set(const char* path, int mouse, int crosshair);
// Camera keys 0-11: look up/down/left/right, roll left/right, zoom in/out,
// sprite smaller/larger, reset, toggle.
int tui_nes_camera_bind_get(const char* path, int key);
void tui_nes_camera_bind_set(const char* path, int key, int code);
void tui_nes_camera_bind_reset(const char* path);
