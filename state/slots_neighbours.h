/* What the save slots call in their neighbours: the frontend's callbacks,
 * the CD-ROM's post-load boost, and mods. The
 * frontend answers through a seam until it is built. */
#ifndef BRANTOVEX_STATE_SLOTS_NEIGHBOURS_H
#define BRANTOVEX_STATE_SLOTS_NEIGHBOURS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* op: 0 save, 1 load. */
void psx_frontend_on_savestate_notify(int op, int slot, int ok);
void psx_frontend_on_savestate_refused(int op, int slot, const char* text);
void psx_frontend_on_savestate_loaded(void);
void cdrom_accelerate_after_savestate(void);
int psx_mod_function_entry_active(void);

#ifdef __cplusplus
}
#endif

#endif
