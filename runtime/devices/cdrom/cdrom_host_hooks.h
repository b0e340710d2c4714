/* What the CD-ROM controller asks of network play and the save slots above
 * it. The owners fill the record from static initialisers in the files that
 * answer; a field nobody fills answers as with no network session (no
 * bisection log) and no save slots to tell, so no call tests a pointer. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_CDROM_HOST_HOOKS_H
#define BRANTOVEX_RUNTIME_DEVICES_CDROM_HOST_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CdromHostHooks {
    /* Network play asks for the bisection log of commands. */
    int (*bisect_active)(void);
    /* Its simulation tick and whether it is re-simulating, for that log. */
    uint32_t (*sim_tick)(void);
    int (*resimulating)(void);
    /* The disc now selected, for the save slots' names (0: a single disc). */
    void (*disc_scope)(int disc);
} CdromHostHooks;

extern CdromHostHooks g_cdrom_host_hooks;

/* Fields left NULL keep what is there. */
void cdrom_attach_host_hooks(const CdromHostHooks* hooks);

#ifdef __cplusplus
}
#endif

#endif
