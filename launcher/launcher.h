/* The launcher model and the input bindings as the program start-up sees
 * them (boot timing, hotkeys). Not built yet; launcher/launcher_seam.cpp
 * answers for them (no boot timing report, default hotkeys). */
#ifndef BRANTOVEX_LAUNCHER_LAUNCHER_H
#define BRANTOVEX_LAUNCHER_LAUNCHER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void launcher_boot_timing_mark(const char* name);
void host_keymap_load(const char* config_ini);
/* Host hotkey actions 0..9 against a key event or the held keys. */
int host_keymap_match_event(int action, uint32_t key, uint32_t scancode, uint16_t modifiers);
int host_keymap_down(int action, const uint8_t* keystate, uint16_t modifiers);
/* Short label of a hotkey action ("Ctrl+F7"); empty when unbound. */
int host_keymap_label(int action, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
