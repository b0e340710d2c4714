// Seam of the lockstep recorder, which is not built yet: nothing is
// recorded, so there is nothing to hold back. Replace with the recorder's
// own entries when it arrives.
#include "runtime/dispatch/lockstep_suppress.h"

extern "C" void ls_suppress_begin(void) {}
extern "C" void ls_suppress_end(void) {}
