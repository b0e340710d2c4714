/*
 * Every hook returns at once and ignores its arguments; the total stays 0, and a get returns 0
 * without writing the caller's record.
 */
#include "diagnostics/starvation_ring.h"

extern "C" void starvation_ring_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
extern "C" void starvation_watchdog_heartbeat(void) {}
extern "C" void starvation_watchdog_check(void) {}
extern "C" void starvation_ring_reset(void) {}
extern "C" void starvation_ring_dump(void) {}
extern "C" void starvation_ring_pc_sample(void) {}
extern "C" uint64_t starvation_ring_total(void) { return 0; }
extern "C" int starvation_ring_get(uint64_t, StarvationRecord*) { return 0; }
