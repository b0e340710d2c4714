// What the wide pass reads from the widescreen layer, which has no header
// of its own yet: the backdrop stretch switches (changed only by the debug
// server) and the test of the packet being executed.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_ws_bd_stretch_on;   // initially 1
extern int32_t g_ws_bd_stretch_pct;  // 0 or less: stretch to the whole wide width
// Nonzero when the GP0 packet being executed is a tagged backdrop primitive.
int psx_ws_prim_in_backdrop(void);

#ifdef __cplusplus
}
#endif
