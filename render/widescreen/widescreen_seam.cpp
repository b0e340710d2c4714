// Seam of the GTE's projection squeeze, which arrives with the
// precision-geometry hooks: until then every aspect projects as 4:3.
#include "runtime/core/gte_services.h"

extern "C" void gte_set_display_aspect(int, int) {}
