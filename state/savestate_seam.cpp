// Seam of the determinism self-check, which is not in this tree yet:
// nothing is recorded and no check runs. Delete this file when it arrives.
#include "state/savestate.h"

#include "runtime/core/cpu_state.h"

extern "C" {
void psx_selfcheck_init(CPUState*, uint32_t, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
void psx_selfcheck_poll(CPUState*, uint32_t) {}
}
