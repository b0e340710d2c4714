// The widescreen site decisions as the interpreter sees them with no site
// configured: the interpreter's flag stays 0 and every lookup misses.
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_sites.h"

extern "C" {

uint32_t g_ws_sites_live;
uint32_t g_ws_site_filter[128];

int psx_ws_is_cull_bias_site(uint32_t) { return 0; }
int psx_ws_is_cull_bias_lower_site(uint32_t) { return 0; }
int psx_ws_is_cull_range_site(uint32_t) { return 0; }
int psx_ws_is_cull_slti_site(uint32_t) { return 0; }
int psx_ws_is_cull_slti_lower_site(uint32_t) { return 0; }
int psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
int psx_ws_is_cull_vxrange_site(uint32_t) { return 0; }
int psx_ws_is_cull_depth_site(uint32_t) { return 0; }
int psx_ws_is_cull_plane_nx_site(uint32_t) { return 0; }
int psx_ws_is_cull_xclip_load_site(uint32_t) { return 0; }
int psx_ws_is_cull_bltz_site(uint32_t) { return 0; }
int psx_ws_is_cull_bgez_site(uint32_t) { return 0; }
int psx_ws_is_cull_branch_keep_site(uint32_t) { return 0; }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t) { return 0; }
int psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) { return 0; }
int psx_ws_clip_edge_width(void) { return 320; }
int psx_ws_cull_slti(int32_t value, int32_t bound) { return value < bound; }
int psx_ws_cull_slti_lower(int32_t value, uint32_t word) { return value < int16_t(word); }
int psx_ws_cull_vxrange(int32_t value, uint32_t immediate) {
    return uint32_t(uint16_t(value)) < uint32_t(int16_t(immediate));
}
int psx_ws_cull_bltz(int32_t value) { return value < 0; }
int psx_ws_cull_bgez(int32_t value) { return value >= 0; }
int32_t psx_ws_xclip_bound(int32_t loaded) { return loaded; }
int32_t psx_ws_clip_edge_x(int32_t loaded, int32_t) { return loaded; }
int32_t psx_ws_screen_x_bound(int32_t edge) { return edge; }
int32_t psx_ws_player_x_bound(int32_t bound) { return bound; }
int32_t psx_ws_depth_bound(int32_t bound) { return bound; }
int32_t psx_ws_plane_nx(int32_t nx) { return nx; }
int psx_ws_cull_keep_site(uint32_t, uint32_t, int, int*) { return 0; }
int psx_ws_masked_reject_site(uint32_t, uint32_t, int32_t, int taken) { return taken; }
int psx_ws_cull_scale_site(uint32_t, uint32_t, int32_t, int32_t, int*) { return 0; }
int psx_ws_angle_site(uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_nclip_branch(uint32_t, uint32_t, int32_t, int taken) { return taken; }
int psx_ws_x_margin(void) { return 0; }
int psx_ws_activation_margin(void) { return 0; }

}  // extern "C"
