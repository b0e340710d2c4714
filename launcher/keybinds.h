/* The input bindings as the frontend reads them: the keyboard's pad word,
 * stick keys and d-pad test of a player, and the host hotkeys. Not built yet;
 * launcher/keybinds_seam.cpp answers "nothing held". Main thread only. */
#ifndef BRANTOVEX_LAUNCHER_KEYBINDS_H
#define BRANTOVEX_LAUNCHER_KEYBINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Active-low pad word of keyboard player 1..5; -1 (nothing held) otherwise. */
int psx_keybinds_pad_word(const uint8_t* keystate, int player);
/* Held stick keys of the player push bytes of sticks[4] (lx, ly, rx, ry) to
 * 0 or 255; other bytes untouched. */
void psx_keybinds_sticks(const uint8_t* keystate, int player, uint8_t* sticks);
/* 1 while a d-pad key of the player is held. */
int psx_keybinds_dpad_active(const uint8_t* keystate, int player);
/* keybinds.ini beside the program, written with defaults when missing. */
void psx_keybinds_init(const char* argv0);
/* Host hotkey actions 0..9 against a key event or the held keys. */
int host_keymap_match_event(int action, uint32_t key, uint32_t scancode, uint16_t modifiers);
int host_keymap_down(int action, const uint8_t* keystate, uint16_t modifiers);

#ifdef __cplusplus
}
#endif

#endif
