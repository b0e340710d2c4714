/* What the block-exit gate of translated code reads: generated/psx_runtime.h
 * calls the interrupt check only when this word, a pending line that SR lets
 * interrupt, a software line, a render pass or the idle-skip switch asks for
 * it. Every other exit is quiet and only counts in g_psx_quiet_exits, as the
 * check itself counts it, so the periodic maintenance runs at the same exits. */
#ifndef BRANTOVEX_RUNTIME_CORE_EXIT_GATE_H
#define BRANTOVEX_RUNTIME_CORE_EXIT_GATE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_exit_attention;
extern uint64_t g_psx_quiet_exits;
#define PSX_QUIET_EXIT_MAINTENANCE_MASK 0x3FFFu

void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
