/* The two ways the run loop enters guest code. The dispatch layer defines
 * them over the active BIOS backend; the core only calls them, so it links
 * with dispatch as one group and never sees a backend. */
#ifndef BRANTOVEX_RUNTIME_CORE_DISPATCH_ENTRY_H
#define BRANTOVEX_RUNTIME_CORE_DISPATCH_ENTRY_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs guest code from pc until it leaves the dispatcher. */
void psx_dispatch(CPUState* cpu, uint32_t pc);
/* Runs a guest call at pc that returns to return_address. */
void psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t return_address);

#ifdef __cplusplus
}
#endif

#endif
