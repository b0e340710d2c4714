// The guest clock reader the SPU's CD-audio path calls, over the clock
// variable the MDEC fake already defines, for the sample game's tests.
#include <cstdint>

extern "C" uint64_t psx_cycle_count;

extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }
