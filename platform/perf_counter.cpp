/*
 * Reports CLOCK_MONOTONIC as one nanosecond count, so the frequency is a constant billion per
 * second.
 */
#include "platform/perf_counter.h"

#include <time.h>

extern "C" uint64_t psx_perf_counter(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

extern "C" uint64_t psx_perf_frequency(void) { return 1000000000u; }
