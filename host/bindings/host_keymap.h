/* The host hotkeys of the running game: the [KeyMap] section of config.ini
 * read once at start-up, then key events and held keys matched against the
 * ten actions. Main thread only. */
#ifndef BRANTOVEX_HOST_BINDINGS_HOST_KEYMAP_H
#define BRANTOVEX_HOST_BINDINGS_HOST_KEYMAP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The host hotkey actions. */
typedef enum HostKeymapAction {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO = 1,
    HOST_KEY_VOLUME_UP = 2,
    HOST_KEY_VOLUME_DOWN = 3,
    HOST_KEY_DISPLAY_PERF = 4,
    HOST_KEY_REWIND = 5,
    HOST_KEY_SAVE_STATE_MENU = 6,
    HOST_KEY_SCANLINES = 7,
    HOST_KEY_TURBO_TOGGLE = 8,
    HOST_KEY_CAPTURE_MARK = 9
} HostKeymapAction;

/* Reads [KeyMap] of the file (null: none); actions it does not name get
 * their default chords. */
void host_keymap_load(const char* path);
/* 1 when the key event (SDL key code, scancode, modifier state) fires a
 * chord of the action; modifier groups must match exactly. */
int host_keymap_match_event(int action, uint32_t key, uint32_t scancode, uint16_t modifiers);
/* The same on key codes alone. */
int host_keymap_match(int action, uint32_t key, uint16_t modifiers);
/* 1 while a chord of the action is held in SDL's keyboard state array. */
int host_keymap_down(int action, const uint8_t* keystate, uint16_t modifiers);
/* Short label of the action's first chord ("Alt+RETURN") into buf, always
 * terminated; returns buf (an empty constant for a null buf or size 0). */
const char* host_keymap_label(int action, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
