// The launcher library's generic keyboard store: two players' keys for a
// pad of up to 16 buttons, in a keybinds.ini of its own layout ([player1],
// [player2], one SDL key name per button). The binding controller uses it
// for consoles it has no store of their own for. Launcher main thread only.
#pragma once

#include <cstdint>
#include <string_view>

// Binds the store to keybinds.ini in the folder of path ("keybinds.ini"
// for a null path or one without a folder); reads it, or writes the
// current tables when it cannot be read.
void tarvoui_keybinds_init(const char* path);
void tarvoui_keybinds_save();
// The two players' rows of 16 SDL scancodes (0 unbound).
const int (*tarvoui_keybinds_get())[16];
int tarvoui_keybinds_button_count();
const char* tarvoui_keybinds_button_name(int i);
// Player 2 when player is 2, player 1 otherwise.
int tarvoui_keybinds_get_button(int player, int i);
void tarvoui_keybinds_set_button(int player, int i, int code);
void tarvoui_keybinds_reset_player(int player);
// A key name as the keybinds files take it: SDL's scancode name, else a
// short alias ("enter", "lshift", "esc"...); 0 for an empty or unknown name.
int tarvoui_keybinds_code_from_name(std::string_view value);

// The player's held buttons as an active-high word: bit 0 upward r, l, x,
// a, right, left, down, up, start, select, y, b.
uint32_t tarvoui_keybinds_read_player(const uint8_t* keystate, int player);
