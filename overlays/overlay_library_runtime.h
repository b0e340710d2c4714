/* What an overlay library's generated C file includes: the runtime helpers
 * of translated routines over the overlay table. They sit with the dispatch
 * layer, since a BIOS module library is built over them too. */
#ifndef BRANTOVEX_OVERLAYS_OVERLAY_LIBRARY_RUNTIME_H
#define BRANTOVEX_OVERLAYS_OVERLAY_LIBRARY_RUNTIME_H

#include "runtime/dispatch/library_runtime.h"

#endif
