/* Instruction cache model: tags and valid bits of the 4 KiB instruction
 * cache, used to charge fetch misses. Instruction bytes are never kept. */
#ifndef BRANTOVEX_RUNTIME_CORE_ICACHE_H
#define BRANTOVEX_RUNTIME_CORE_ICACHE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_ICACHE_ENTRIES 1024u

/* One tag word per cached instruction word, entry (a / 4) mod 1024: the line
 * address, the word's offset in the line in bits 2-3, bit 1 set when the
 * word is not valid. A fetch of a hits when its entry equals a. */
extern uint32_t g_psx_icache_tv[PSX_ICACHE_ENTRIES];
/* -1 not decided yet, 0 model off, 1 on ("PSX_ICACHE"). */
extern int g_psx_icache_active;

void psx_icache_reset(void);
void psx_icache_fetch(CPUState* cpu, uint32_t pc);
void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc);
void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc);
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value);
int psx_icache_enabled(void);

/* Shadow copy of the tags for replaying a stretch of guest execution from
 * the same cache state: idle -> recording -> replaying -> idle. */
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

#ifdef __cplusplus
}
#endif

#endif
