// Seam of the machine core's post-load cycle diagnostics switch, which the
// post-load probe turns on while it runs. Delete it when the core provides
// it.
#include "host/frontend/frontend_diag.h"

extern "C" {
uint32_t g_plp_cycle_diag;
}
