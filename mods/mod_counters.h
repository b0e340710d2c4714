/* Named counters that plugins and runtime modules add to, kept in order of
 * first use for the debug server's report, and the guest VBlank count they
 * are stamped with. Main thread only; never reset. */
#ifndef BRANTOVEX_MODS_MOD_COUNTERS_H
#define BRANTOVEX_MODS_MOD_COUNTERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_MOD_COUNTER_CAPACITY = 128 };

/* `name` must outlive the counters (a string constant): it is not copied.
 * Amounts under names that find no free entry go to the overflow. */
void psx_mod_counter_add(const char* name, uint32_t amount);
/* Copies up to `capacity` counters; returns the number in use. */
int psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* vblanks, int capacity,
                              uint64_t* overflow);
/* One more guest VBlank. */
void mod_counters_note_vblank(void);
uint64_t mod_counters_vblanks(void);

#ifdef __cplusplus
}
#endif

#endif
