/* When native overlay code lets the guest's interrupts in: the two check
 * points of the callback table, the pump after each native call, the
 * switches that thin out, delay or skip those checks, and their counters.
 * A check inside a call unit is always skipped; the six PSX_OVERLAY_IRQ_
 * switches are off by default. Main thread only. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_IRQ_H
#define BRANTOVEX_OVERLAYS_OVERLAY_IRQ_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void overlay_ci_wrapper(CPUState* cpu);
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t pc);
void overlay_post_dispatch_irq_pump(CPUState* cpu);

int overlay_loader_set_irq_suppress(int on, uint32_t ratelimit);
void overlay_loader_get_irq_suppress(int* flag, uint32_t* ratelimit, uint64_t* suppressed);
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* suppressed, uint64_t* none,
                                     uint64_t* sr, uint64_t* delivered, uint64_t* enter);
int32_t overlay_loader_call_unit_depth(void);
int overlay_unit_defer_enabled(void);

/* What a shadow run saves and puts back: the suppress flag (swapped for
 * the given one, the old one answered) and the two suppress counters. */
int overlay_irq_swap_suppress(int on);
void overlay_irq_suppress_counters(uint32_t* callcount, uint64_t* suppressed);
void overlay_irq_set_suppress_counters(uint32_t callcount, uint64_t suppressed);

/* Reads the six PSX_OVERLAY_IRQ_ switches (part of the loader's start). */
void overlay_irq_configure_from_env(void);
/* Back to power-on: every switch off, every counter 0. */
void overlay_irq_reset(void);
/* The budget and the last check, for the pump and its tests. */
void overlay_irq_set_budget(uint32_t cycles);
void overlay_irq_set_flags(int cdrom_only, int defer_cdrom, int post_pump);

#ifdef __cplusplus
}
#endif

#endif
