/* Pieces of the bus shared with the I/O dispatch and the render-pass stores
 * of the mod arenas. Internal to runtime/core. */
#ifndef BRANTOVEX_RUNTIME_CORE_BUS_INTERNAL_H
#define BRANTOVEX_RUNTIME_CORE_BUS_INTERNAL_H

#include <stdint.h>

#include "runtime/core/quiet_store.h" /* g_psx_sr_ptr */

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a CPU store now goes to the isolated cache: SR registered with bit
 * 16 set, no host write and no DMA in progress. */
int psx_bus_cache_isolated(void);

/* What an isolated store does instead of reaching memory: the lockstep
 * unreplayable mark, the instruction cache tags, and the scratchpad when the
 * cache control word selects it. */
void psx_bus_isolated_store(uint32_t address, uint32_t value, uint32_t width);

/* 1 when the active BIOS image is the retail SCPH-1001 image. */
int psx_bus_bios_is_scph1001(void);

/* Little-endian RAM word at a masked offset, wrapping inside the active RAM. */
uint32_t psx_bus_ram_word(uint32_t offset);

/* Little-endian BIOS ROM word at an offset below 524,284. */
uint32_t psx_bus_rom_word(uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif
