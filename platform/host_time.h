/* Host clock and precise sleeps. */
#ifndef BRANTOVEX_PLATFORM_HOST_TIME_H
#define BRANTOVEX_PLATFORM_HOST_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds of a monotonic clock with an arbitrary origin. */
uint64_t psx_host_mono_ms(void);
/* Sleeps ms milliseconds (0 returns at once, longer than 1,000,000 is clamped). */
void psx_host_sleep_ms(uint32_t ms);
/* Sleeps us microseconds. */
void psx_host_sleep_micros(uint32_t us);

#ifdef __cplusplus
}
#endif

#endif
