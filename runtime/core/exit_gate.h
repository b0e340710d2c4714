/* What the block-exit gate of translated code reads: generated/psx_runtime.h
 * calls the interrupt check only when this word, a pending line that SR lets
 * interrupt, a software line, a render pass or the idle-skip switch asks for
 * it. Every other exit is quiet and only counts in g_psx_quiet_exits, as the
 * check itself counts it, so the periodic maintenance runs at the same exits. */
#ifndef BRANTOVEX_RUNTIME_CORE_EXIT_GATE_H
#define BRANTOVEX_RUNTIME_CORE_EXIT_GATE_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_exit_attention;
extern uint64_t g_psx_quiet_exits;
#define PSX_QUIET_EXIT_MAINTENANCE_MASK 0x3FFFu

void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);

/* True when the check at this point would only count the exit; counts
 * nothing. Pending lines count only while SR lets them interrupt. */
static inline int psx_exit_gate_quiet(const CPUState* cpu) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t lines = (sr & 0x401u) == 0x401u ? (i_stat & i_mask) : 0u;
    const uint32_t wants = g_psx_exit_attention | lines | g_psx_render_pass_active |
                           (uint32_t)g_idle_skip_enabled |
                           (cpu->cop0[PSX_COP0_CAUSE] & sr & 0x300u);
    return wants == 0 && ((g_psx_quiet_exits + 1) & PSX_QUIET_EXIT_MAINTENANCE_MASK) != 0;
}

/* The gate's usual case tested without SR: no line pending at all, no
 * software line, and `extra` (a flag of the caller's next step) 0. True
 * counts the quiet exit; false says nothing, and the caller makes the
 * exact test. */
static inline int psx_exit_gate_pass_loose(const CPUState* cpu, uint32_t extra) {
    const uint32_t loose = g_psx_exit_attention | (i_stat & i_mask) | g_psx_render_pass_active |
                           (uint32_t)g_idle_skip_enabled | (cpu->cop0[PSX_COP0_CAUSE] & 0x300u) |
                           extra;
    if (loose != 0) return 0;
    const uint64_t next = g_psx_quiet_exits + 1;
    if ((next & PSX_QUIET_EXIT_MAINTENANCE_MASK) == 0) return 0;
    g_psx_quiet_exits = next;
    return 1;
}

/* True when the check at this point would only count the exit, which is
 * then counted here; false when the runtime's check must run. */
static inline int psx_exit_gate_pass(const CPUState* cpu) {
    if (!psx_exit_gate_quiet(cpu)) return 0;
    g_psx_quiet_exits++;
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif
