// The site tables, shared by the lookups (ws_sites.cpp) and the decisions
// (ws_decisions.cpp). Internal to render/widescreen.
#pragma once

#include <stdint.h>

namespace ws_sites {

// A sorted list of up to 256 29-bit addresses.
struct SiteList {
    int32_t n = 0;
    uint32_t items[256] = {};
    bool has(uint32_t pc) const;
};

struct MaskedRejectSite {
    uint32_t address, expected, reject_mask;
};
struct CullKeepSite {
    uint32_t address, expected, result;
};
struct CullScaleSite {
    uint32_t address, expected, operand;  // operand 1: rt, 0: rs
    int32_t half_extent;
};
struct AngleSite {
    uint32_t address, expected;
};
struct NclipSite {
    uint32_t address, word;
};

extern SiteList ws_explicit_bias_sites, ws_explicit_bias_lower_sites, ws_explicit_range_sites,
    ws_explicit_slti_sites, ws_explicit_slti_lower_sites, ws_explicit_negsub_sites,
    ws_explicit_vxrange_sites, ws_explicit_depth_sites, ws_explicit_plane_nx_sites,
    ws_explicit_xclip_load_sites, ws_explicit_bltz_sites, ws_explicit_bgez_sites,
    ws_explicit_branch_keep_sites, ws_explicit_clip_edge_x_load_sites;
extern int32_t ws_clip_edge_width;
extern MaskedRejectSite ws_masked_reject_sites[256];
extern int32_t ws_masked_reject_n;
extern CullKeepSite ws_cull_keep_sites[256];
extern int32_t ws_cull_keep_n;
extern CullScaleSite ws_cull_scale_sites[256];
extern int32_t ws_cull_scale_n;
extern AngleSite ws_angle_sites[256];
extern int32_t ws_angle_n;
extern uint32_t ws_signed_bound_addr[64], ws_signed_bound_expected[64];
extern int32_t ws_signed_bound_count;
extern NclipSite ws_nclip_sites[256];
extern uint8_t ws_nclip_previous[256];
extern int32_t ws_nclip_site_count;
extern uint32_t ws_backdrop_sites[16];
extern int32_t ws_backdrop_site_n;
extern int32_t ws_cull_w_imms[8], ws_cull_w_n, ws_cull_h_imms[8], ws_cull_h_n;
extern uint64_t ws_nclip_rescues;

}  // namespace ws_sites
