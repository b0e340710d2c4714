// Stand-ins for what the OpenGL renderer's native-wide drawing reads from
// the widescreen layer, for programs that link the renderer without it: no
// flat backdrop, no full composition, the phase settings at their start
// values.
#include <stdint.h>

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/gpu/gpu_ws_hooks.h"

extern "C" {
int32_t g_ws_bd_phase_thresh = 24, g_ws_bd_phase_mode = 1;
int32_t g_ws_tex_edge_pct = 0;
int gpu_ws_nw_flat_backdrop_enabled(void) { return 0; }
int gpu_ws_background_requires_full_composite(void) { return 0; }
// The backdrop test: whatever the GPU's hooks record holds.
int psx_ws_prim_in_backdrop(void) { return g_gpu_ws_hooks.psx_ws_prim_in_backdrop(); }
// The debug gate's per-frame counters stay with the widescreen services.
void psx_ws_dbg_gate_frame_snapshot(void) {}
}
