// What the wide pass reads from the widescreen layer, which has no header
// of its own yet: the backdrop stretch switches (changed only by the debug
// server) and the test of the packet being executed.
#pragma once

#include <stdint.h>

#include "runtime/gpu/gpu_ws_inputs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Nonzero when the GP0 packet being executed is a tagged backdrop primitive.
int psx_ws_prim_in_backdrop(void);

#ifdef __cplusplus
}
#endif
