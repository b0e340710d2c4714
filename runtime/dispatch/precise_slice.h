/* Precise block slicing: translated blocks cut into slices so that an
 * interrupt lands on the exact instruction. The translated routines call
 * psx_slice_block_impl (runtime/dispatch/dispatch.h) at every block entry
 * while g_psx_precise_slice is set. The counters and the last exit are read
 * by the start-up's report. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_PRECISE_SLICE_H
#define BRANTOVEX_RUNTIME_DISPATCH_PRECISE_SLICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads "PSX_PRECISE_SLICE" into g_psx_precise_slice and answers it;
 * "PSX_PRECISE_ALWAYS" and "PSX_PRECISE_MARGIN" are read again at the next
 * slice request. */
int psx_precise_slice_init_from_env(void);
/* Sets g_psx_precise_slice and the block-exit gate's bit for it; the one
 * way to write the switch. */
void psx_precise_slice_set(int32_t on);
extern uint64_t g_slice_fired, g_slice_irq_taken;
/* The last slice: whether an interrupt was deliverable at entry, the block
 * and its first word, and the last delivery (address, I_STAT, I_MASK, SR). */
extern uint32_t g_slice_entry_deliverable, g_slice_last_block, g_slice_last_first_pc,
    g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask,
    g_slice_last_sr;
/* Its exit: address, reason (0 none, 1 dispatchable address, 2 unsupported
 * instruction, 3 bail, 4 instruction limit), instructions run, and whether
 * the exit followed a delivery or a transfer, can be dispatched, is dirty,
 * lies in the game's text. */
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable,
    g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want;

#ifdef __cplusplus
}
#endif

#endif
