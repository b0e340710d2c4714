// Seam of rewind and the determinism self-check, which are not in this tree
// yet: nothing is configured, nothing is recorded.
// Delete this file when they arrive.
#include "state/savestate.h"

#include "runtime/core/clock_neighbours.h"
#include "runtime/core/runloop_neighbours.h"
#include "runtime/dispatch/fntrace_neighbours.h"

extern "C" {
void psx_rewind_set_enabled(int) {}
void psx_rewind_set_depth(int) {}
void psx_rewind_set_interval(int) {}
void psx_rewind_configure(uint32_t, uint32_t) {}
void psx_rewind_shutdown(void) {}
void psx_selfcheck_init(CPUState*, uint32_t, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
void psx_selfcheck_poll(CPUState*, uint32_t) {}
void psx_rewind_poll(CPUState*, uint32_t) {}
// No rewind browser: nothing to draw.
int psx_rewind_needs_present(void) { return 0; }
int psx_rewind_overlay_image(const uint32_t** px, int* w, int* h) {
    *px = nullptr;
    *w = *h = 0;
    return 0;
}
float psx_rewind_slide(void) { return 0.0f; }
}
