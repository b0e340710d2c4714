/* Word stores from translated code to a port-page address the translator
 * knew (0x1F801000-0x1F801FFF, word-aligned, in KUSEG, KSEG0 or KSEG1): one
 * piece for the usual case, the context's store callback for anything else,
 * with the same cycles, write queue, device sync and device effect. Plain C:
 * the runtime header of generated code includes it. */
#ifndef BRANTOVEX_RUNTIME_CORE_PORT_STORE_H
#define BRANTOVEX_RUNTIME_CORE_PORT_STORE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GP0, which uploads and drawing commands reach word by word. Each store's
 * arguments come in the order its usual road hands them on (GP0's word to
 * the port, another port's address and word to the page), so that the road
 * moves no register. */
void psx_port_store_gp0(uint32_t value, CPUState* cpu, uint32_t address);
/* Any other register of the page. */
void psx_port_store_known_word(uint32_t address, uint32_t value, CPUState* cpu);

/* The store by its address, a constant where the translator calls it, so
 * that the tests fold away: any address that is no such port goes to the
 * context's callback. */
static inline void psx_port_store_word(CPUState* cpu, uint32_t address, uint32_t value) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (phys - 0x1F801000u >= 0x1000u || address >= 0xC0000000u || (address & 3u) != 0)
        cpu->write32(address, value);
    else if (phys == 0x1F801810u)
        psx_port_store_gp0(value, cpu, address);
    else
        psx_port_store_known_word(address, value, cpu);
}

#ifdef __cplusplus
}
#endif

#endif
