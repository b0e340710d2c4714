/* What the save slots tell the frontend: a save or load finished or was
 * refused, and a state was loaded. Main thread only. */
#ifndef BRANTOVEX_HOST_FRONTEND_SAVESTATE_H
#define BRANTOVEX_HOST_FRONTEND_SAVESTATE_H

#ifdef __cplusplus
extern "C" {
#endif

/* op: 0 save, 1 load. */
void psx_frontend_on_savestate_notify(int op, int slot, int ok);
void psx_frontend_on_savestate_refused(int op, int slot, const char* text);
void psx_frontend_on_savestate_loaded(void);

#ifdef __cplusplus
}
#endif

#endif
