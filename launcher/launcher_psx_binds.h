// The launcher's store of keybinds.ini: the PlayStation keyboard bindings of
// players 1-5 (indices 0-4), a primary and an alternate per input, in the
// launcher's input order (up, down, left, right, triangle, circle, cross,
// square, l1, l2, r1, r2, l3, r3, start, select, then the left and right
// stick directions). The file is read as the game reads it and rewritten
// whole, through a temporary file, after every change. Every operation
// loads the store from the path first when it was never loaded. Launcher
// main thread only.
#pragma once

#include <cstdint>

// Reads the file: defaults where a player binds nothing; a missing file, or
// one without any PlayStation-only key, becomes the defaults and is written.
void tui_psx_binds_init(const char* path);
// Slot 1 the alternate, any other the primary; 0 past player 4 or input 23.
int32_t tui_psx_binds_get_slot(const char* path, int player, int input, int slot);
// Sets a slot (the other slot of the input lets go of the same code) and
// rewrites the file; players past 4 are dropped.
void tui_psx_binds_set_slot(const char* path, int player, int input, int slot, int32_t code);
int32_t tui_psx_binds_get(const char* path, int player, int input);
void tui_psx_binds_set(const char* path, int player, int input, int32_t code);
void tui_psx_binds_save(const char* path);
// Default primaries, no alternates, then the file is rewritten.
void tui_psx_binds_reset(const char* path, int player);
// The writer: the launcher's header and players 1-5.
int psx_kb_write_ini(const char* path);
