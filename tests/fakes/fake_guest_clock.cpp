// The guest clock as a plain variable a test sets.
#include "runtime/core/cycles.h"

uint64_t psx_cycle_count;
uint32_t g_psx_clock_events_moved;
uint64_t g_psx_port_lazy_until;
uint64_t g_psx_port_horizon;
uint32_t g_psx_clock_asks;
uint32_t g_psx_port_write_moves_nothing;

extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }
