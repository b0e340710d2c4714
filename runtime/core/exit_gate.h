/* What the block-exit gate of translated code reads: generated/psx_runtime.h
 * calls the interrupt check only when a pending line that SR lets interrupt,
 * a software line, a render pass, the idle-skip switch or the safe point's
 * own state asks for it. Every other exit is quiet and only counts in
 * g_psx_quiet_exits, as the check itself counts it, so the periodic
 * maintenance runs at the same exits.
 *
 * The usual case reads one word and CAUSE: g_psx_exit_attention holds a bit
 * for each input but the software lines, kept by the writer of the input,
 * plus the precise slicer's switch. CAUSE stays read here: it is written by
 * MTC0 and by every whole-CPU restore. A bit set without need only sends the exit to the exact
 * test; a bit missing would skip a check, so every writer of an input keeps it. */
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

/* The bits of g_psx_exit_attention and who keeps them. */
enum {
    PSX_ATTEND_EXCEPTION = 1u,       /* safe point: in an exception */
    PSX_ATTEND_DEFERRED_SWITCH = 2u, /* safe point: a thread switch waits */
    PSX_ATTEND_SUPPRESS_RECORD = 4u, /* safe point: lockstep recording held */
    PSX_ATTEND_RENDER_PASS = 8u,     /* cycles: a render pass runs */
    PSX_ATTEND_IDLE_SKIP = 16u,      /* idle skip: switch on or not yet read */
    PSX_ATTEND_SLICER = 32u,         /* precise slicer on */
    PSX_ATTEND_LINES = 64u,          /* interrupts: i_stat & i_mask != 0 */
};
#define PSX_ATTEND_SAFE_POINT \
    (PSX_ATTEND_EXCEPTION | PSX_ATTEND_DEFERRED_SWITCH | PSX_ATTEND_SUPPRESS_RECORD)

static inline void psx_exit_attention_put(uint32_t bits, int on) {
    g_psx_exit_attention = on ? (g_psx_exit_attention | bits) : (g_psx_exit_attention & ~bits);
}

/* For every writer of i_stat or i_mask, after the write. */
static inline void psx_exit_attention_note_lines(void) {
    psx_exit_attention_put(PSX_ATTEND_LINES, (i_stat & i_mask) != 0);
}

void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);

/* True when the check at this point would only count the exit; counts
 * nothing. Pending lines count only while SR lets them interrupt. */
static inline int psx_exit_gate_quiet(const CPUState* cpu) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t lines = (sr & 0x401u) == 0x401u ? (i_stat & i_mask) : 0u;
    const uint32_t wants = (g_psx_exit_attention & PSX_ATTEND_SAFE_POINT) | lines |
                           g_psx_render_pass_active | (uint32_t)g_idle_skip_enabled |
                           (cpu->cop0[PSX_COP0_CAUSE] & sr & 0x300u);
    return wants == 0 && ((g_psx_quiet_exits + 1) & PSX_QUIET_EXIT_MAINTENANCE_MASK) != 0;
}

/* The gate's usual case tested without SR: nothing in the attention word
 * (so no line pending at all and the precise slicer off) and no software
 * line. True counts the quiet exit; false says nothing, and the caller
 * makes the exact test. */
static inline int psx_exit_gate_pass_loose(const CPUState* cpu) {
    if ((g_psx_exit_attention | (cpu->cop0[PSX_COP0_CAUSE] & 0x300u)) != 0) return 0;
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
