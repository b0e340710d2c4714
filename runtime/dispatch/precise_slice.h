/* Precise block slicing: translated blocks cut into slices so that an
 * interrupt lands on the exact instruction. Not built yet;
 * runtime/dispatch/dispatch_seam.cpp leaves it off. The counters and the
 * last exit are read by the start-up's report. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_PRECISE_SLICE_H
#define BRANTOVEX_RUNTIME_DISPATCH_PRECISE_SLICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_precise_slice_init_from_env(void);
extern uint64_t g_slice_fired, g_slice_irq_taken;
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable,
    g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want;

#ifdef __cplusplus
}
#endif

#endif
