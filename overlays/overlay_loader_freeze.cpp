// Seam of the overlay loader's freeze, its own object so that programs
// needing only these names do not pull in the rest of the overlay seam.
// Nothing is loaded here, so a freeze only has to be remembered.
#include "overlays/overlays.h"

namespace {
int s_load_frozen;
}

extern "C" {
void overlay_loader_set_load_freeze(int on) { s_load_frozen = on ? 1 : 0; }
int overlay_loader_load_frozen(void) { return s_load_frozen; }
int overlay_loader_registered_count(void) { return 0; }
void overlay_loader_clear_lazy_miss(void) {}
}
