/* Root counters 0-2 (0x1F801100-0x1F80112F) and the NTSC/PAL video timing. */
#ifndef BRANTOVEX_RUNTIME_CORE_TIMERS_H
#define BRANTOVEX_RUNTIME_CORE_TIMERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void timers_init(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t interrupt_mask);
int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal(void);

#ifdef __cplusplus
}
#endif

#endif
