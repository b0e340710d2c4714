/* The precision-geometry hooks that native overlay code reaches through
 * the runtime's callback table, and the exact normal-clip sign. */
#ifndef BRANTOVEX_RUNTIME_CORE_PRECISION_HOOKS_H
#define BRANTOVEX_RUNTIME_CORE_PRECISION_HOOKS_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_pgxp_load(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_alu(CPUState* ctx, uint32_t insn, uint32_t rs_value, uint32_t rt_value);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t insn, uint32_t rs_value, uint32_t rt_value);
void psx_pgxp_cop2(CPUState* ctx, uint32_t insn, uint32_t value);
/* The sign of an NCLIP result the guest branches on. */
int32_t gte_nclip_exact_sign(int32_t native, uint32_t site);

#ifdef __cplusplus
}
#endif

#endif
