// What the MDEC uses of its neighbours, for tests that link it alone: the
// guest clock, which a test sets by hand.
#include <cstdint>

extern "C" {
uint64_t psx_cycle_count = 0;
}
