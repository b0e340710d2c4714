/* What save states, rewind and the self-check tell the frontend: a slot
 * saved or loaded (is_load 0/1, slot 0..11, ok 0/1) or refused with a text,
 * the machine put back from a slot or a rewind snapshot, the self-check's
 * snapshot loaded, and short on-screen messages; and what they ask of it:
 * the keys the player bound to the save-state menu and the rewind panel,
 * which the two name on screen. The notices do real work without a window
 * too (mods re-applied, audio resynchronised), so the frontend fills the
 * record where the program and the runner start. A field nobody filled does
 * nothing. Emulation thread only. */
#ifndef BRANTOVEX_STATE_SAVESTATE_NOTICES_H
#define BRANTOVEX_STATE_SAVESTATE_NOTICES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SavestateNotices {
    void (*slot_done)(int is_load, int slot, int ok);
    void (*slot_refused)(int is_load, int slot, const char* text);
    void (*state_loaded)(void);
    void (*snapshot_loaded)(void);
    void (*message)(const char* text, int ms);
    /* The key's label into buf, always terminated; empty shows the default
     * key (F7 for the menu, F8 for rewind). */
    void (*menu_key_label)(char* buf, size_t size);
    void (*rewind_key_label)(char* buf, size_t size);
} SavestateNotices;

extern SavestateNotices g_savestate_notices;

/* Fields left NULL keep what is in force. */
void savestate_attach_notices(const SavestateNotices* notices);

#ifdef __cplusplus
}
#endif

#endif
