/* The host's high-resolution performance counter. */
#ifndef BRANTOVEX_PLATFORM_PERF_COUNTER_H
#define BRANTOVEX_PLATFORM_PERF_COUNTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ticks of a monotonic counter with an arbitrary origin. */
uint64_t psx_perf_counter(void);
/* Ticks per second of psx_perf_counter. */
uint64_t psx_perf_frequency(void);

#ifdef __cplusplus
}
#endif

#endif
