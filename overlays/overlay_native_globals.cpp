// The two globals of native overlay code that the runtime core reads (the
// bus flushes a library's pending cycles before each store; the safe point
// and scheduler ask for the call-unit depth). An object of their own, so
// that a program linking the core pulls in nothing else of the loader.
#include "overlays/overlay_loader.h"

extern "C" {
void (*g_overlay_flush_pending_cycles)(void);
int32_t g_call_unit_depth;
}
