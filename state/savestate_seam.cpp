// Seam of the save slots, rewind and the determinism self-check, which are
// not in this tree yet: nothing is configured, every load is refused.
// Delete this file when they arrive.
#include "state/savestate.h"

#include "runtime/core/clock_neighbours.h"
#include "runtime/core/runloop_neighbours.h"
#include "runtime/dispatch/fntrace_neighbours.h"

extern "C" {
void savestate_set_disc_scope(int) {}
void savestate_configure(const char*, uint32_t, uint32_t, const char*, uint32_t) {}
int savestate_request_load(int) { return 0; }
void psx_selfcheck_init(CPUState*, uint32_t, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
void savestate_poll(CPUState*, uint32_t) {}
void psx_selfcheck_poll(CPUState*, uint32_t) {}
// No save-state menu: nothing to draw.
int psx_savestate_menu_needs_present(void) { return 0; }
int psx_savestate_menu_overlay_image(const uint32_t** px, int* w, int* h) {
    *px = nullptr;
    *w = *h = 0;
    return 0;
}
}
