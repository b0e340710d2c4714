// The widescreen sites and draw-distance clamps as the interpreter sees them
// with none configured: the interpreter's flags stay 0 and every instruction
// keeps its result.
#include "render/widescreen/draw_distance_clamp.h"
#include "render/widescreen/ws_sites.h"

extern "C" {

uint32_t g_ws_sites_live;
uint32_t g_ws_site_filter[2048];

uint32_t psx_ws_site_result(uint32_t, uint32_t, const uint32_t*, uint32_t plain) { return plain; }
int psx_ws_site_branch(uint32_t, uint32_t, const uint32_t*, int taken) { return taken; }
uint32_t psx_ws_site_load(uint32_t, uint32_t, uint32_t loaded) { return loaded; }
uint32_t psx_ws_site_store(uint32_t, uint32_t, uint32_t value) { return value; }

int32_t g_psx_draw_distance_clamp_live;
const DrawDistanceClampRecord* psx_draw_distance_clamp_find(uint32_t, uint32_t) { return nullptr; }

}  // extern "C"
