// Seam of the post-load probe's cycle diagnostics switch, which is not in
// this tree yet. Delete this file when the probe arrives.
#include "host/startup_neighbours.h"
#include "runtime/core/clock_neighbours.h"

extern "C" {
uint32_t g_plp_cycle_diag;
}
