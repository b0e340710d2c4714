// The Genesis bindings: keyboard keys and gamepad elements of the twelve
// buttons (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode) of up to
// four players (0-3), mirrored into the "[input.pN]" sections of the
// Genesis runtime's settings file, whose other lines stay untouched. Every
// function but the init loads the store on first use. Launcher main thread
// only.
#pragma once

// Defaults, then the file; returns 0.
int tui_genesis_binds_init(const char* path);
// SDL scancode, 0 unbound or out of range.
int tui_genesis_binds_get_key(const char* path, int player, int button);
// Kind 0 none, 1 SDL gamepad button, 2 axis (direction -1 or +1); zeros out
// of range; null outputs are skipped.
void tui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* index,
                               int* direction);
// Each setter and the reset rewrite that player's section.
void tui_genesis_binds_set_key(const char* path, int player, int button, int scancode);
void tui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int index,
                               int direction);
void tui_genesis_binds_reset(const char* path, int player);
