// Seam of overlays and code generation (overlays), which are not in this
// tree yet: no capture, no background compiling.
// Delete this file when they arrive.
#include "overlays/overlays.h"

#include "overlays/overlay_loader.h"

extern "C" {
void autocompile_shutdown(void) {}
void overlay_loader_shadow_escape_fixup(uint64_t, uint32_t) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
}
