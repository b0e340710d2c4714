/* The precision-geometry hooks that native overlay code reaches through
 * the runtime's callback table, and the exact normal-clip sign. */
#ifndef BRANTOVEX_RUNTIME_CORE_PRECISION_HOOKS_H
#define BRANTOVEX_RUNTIME_CORE_PRECISION_HOOKS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called after the instruction with the values it moved: a load or store
 * its address and value, a GTE transfer the value moved and (LWC2, SWC2)
 * the address, an ALU instruction its result and two sources (for shifts
 * the value shifted and the amount), MULT and DIV the new HI and LO. */
void psx_pgxp_load(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_alu(CPUState* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t insn, uint32_t hi, uint32_t lo);
void psx_pgxp_cop2(CPUState* ctx, uint32_t insn, uint32_t value, uint32_t address);
/* The sign of an NCLIP result the guest branches on. */
int32_t gte_nclip_exact_sign(int32_t native, uint32_t site);

#ifdef __cplusplus
}
#endif

#endif
