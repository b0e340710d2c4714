/* Save states, rewind and the determinism self-check: what the program
 * start-up configures. Not built yet; state/savestate_seam.cpp answers for
 * it (nothing configured, every load refused). */
#ifndef BRANTOVEX_STATE_SAVESTATE_H
#define BRANTOVEX_STATE_SAVESTATE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void savestate_set_disc_scope(int disc);
void savestate_configure(const char* folder, uint32_t bios_checksum, uint32_t entry,
                         const char* bios_token, uint32_t openbios_wordsum);
int savestate_request_load(int slot);
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(int depth);
void psx_rewind_set_interval(int interval);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry);
void psx_rewind_shutdown(void);
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry);

#ifdef __cplusplus
}
#endif

#endif
