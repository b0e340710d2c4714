/* Interrupt controller (I_STAT/I_MASK live in memory.h), CAUSE.IP2, the
 * VBLANK schedule and the SPU sample event. */
#ifndef BRANTOVEX_RUNTIME_CORE_INTERRUPTS_H
#define BRANTOVEX_RUNTIME_CORE_INTERRUPTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_vblank_cycles;

void psx_irq_raise(uint32_t line, uint32_t source_tag);
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t* cause);
void interrupts_init(void);
void interrupts_service_scheduled_events(void);
void interrupts_advance_cycles(uint32_t n);
uint32_t interrupts_cycles_to_vblank(void);
uint32_t cycles_to_next_event(void);

#ifdef __cplusplus
}
#endif

#endif
