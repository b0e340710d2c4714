/* The game side of keybinds.ini: keyboard keys and mouse buttons on the 24
 * inputs of a DualShock pad, a primary and an alternate binding per input
 * for players 1-5. The frontend starts it once and asks for player 1's pad
 * word, stick bytes and d-pad every frame. Main thread only.
 *
 * A binding code is 0 (unbound), 1-511 (an SDL scancode, held while the
 * keyboard state array's entry is non-zero) or 513-517 (mouse buttons 1-5);
 * any other code is never held. */
#ifndef BRANTOVEX_HOST_BINDINGS_PSX_KEYBINDS_H
#define BRANTOVEX_HOST_BINDINGS_PSX_KEYBINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One player's 24 binding codes, in input order. */
typedef struct PsxKeybindRow {
    int32_t up, down, left, right;
    int32_t cross, circle, square, triangle;
    int32_t l1, r1, l2, r2, l3, r3;
    int32_t start, select;
    int32_t ls_up, ls_down, ls_left, ls_right;
    int32_t rs_up, rs_down, rs_left, rs_right;
} PsxKeybindRow;

/* keybinds.ini beside the program (path: the program's own path): read, or
 * written with the current bindings when it does not exist. */
void psx_keybinds_init(const char* path);

/* Active-low pad word of player 1-5 (upper 16 bits 1); -1 for another
 * player or a null key state. */
int psx_keybinds_pad_word(const uint8_t* keystate, int player);
/* Held stick keys push bytes of sticks[4] (left X, left Y, right X, right
 * Y) to 0 or 255 (right and down win); other bytes are left as they are. */
void psx_keybinds_sticks(const uint8_t* keystate, int player, uint8_t* sticks);
/* 1 while a d-pad binding of the player is held. */
int psx_keybinds_dpad_active(const uint8_t* keystate, int player);

/* The inputs: 24; key name ("cross") and label ("Cross (X)"), "?" past 23. */
int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int index);
const char* psx_keybinds_button_label(int index);
/* The five players' primary rows. */
const PsxKeybindRow* psx_keybinds_get(void);
int psx_keybinds_get_button(int player, int index);
int psx_keybinds_get_button_alt(int player, int index);
/* Bind an input; a non-zero code first leaves the player's other slots. */
void psx_keybinds_set_button(int player, int index, int code);
void psx_keybinds_set_button_alt(int player, int index, int code);
/* Default primaries, no alternates. */
void psx_keybinds_reset_player(int player);
/* Writes keybinds.ini ("keybinds.ini" when init never ran). */
void psx_keybinds_save(void);

#ifdef __cplusplus
}
#endif

#endif
