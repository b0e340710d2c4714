// Seam of the widescreen composition steps that are not built yet: every
// step leaves primitives as they are, the automatic UI grouping finds
// nothing and the backdrop, camera view and precise-triangle hooks are idle.
// Each name goes when its step is built.
#include <algorithm>

#include "runtime/core/gte_services.h"
#include "runtime/gpu/gpu.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/gpu_widescreen.h"
#include "render/widescreen/list_prepass.h"

extern "C" {

psx_projection_command_fn g_psx_projection_command;

// The GTE's projection squeeze arrives with its precision-geometry hooks;
// until then every aspect projects as 4:3.
void gte_set_display_aspect(int, int) {}

}  // extern "C"
