// The guest clock as a plain variable a test sets.
#include "runtime/core/cycles.h"

uint64_t psx_cycle_count;

extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }
