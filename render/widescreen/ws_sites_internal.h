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

// The kinds of site listed at one address, one bit per table.
enum SiteKind : uint32_t {
    kBias = 1u << 0,
    kBiasLower = 1u << 1,
    kRange = 1u << 2,
    kSlti = 1u << 3,
    kSltiLower = 1u << 4,
    kNegsub = 1u << 5,
    kVxrange = 1u << 6,
    kDepth = 1u << 7,
    kPlaneNx = 1u << 8,
    kXclipLoad = 1u << 9,
    kBltz = 1u << 10,
    kBgez = 1u << 11,
    kBranchKeep = 1u << 12,
    kClipEdgeXLoad = 1u << 13,
    kMaskedReject = 1u << 14,
    kCullKeep = 1u << 15,
    kCullScale = 1u << 16,
    kAngle = 1u << 17,
    kSignedBound = 1u << 18,
    kNclip = 1u << 19,
    kAspectCone = 1u << 20,
    kBackdrop = 1u << 21,
};

// Every kind of site at pc, found in one index of all tables (rebuilt
// whenever a table changes); 0 when none lists pc.
uint32_t site_kinds(uint32_t pc);
// Rebuilds the index and the interpreter's flag after a table changed.
void refresh_site_index();

// The aspect-cone sites' addresses (ws_cone_cull.cpp), for the index.
int32_t aspect_cone_site_count();
uint32_t aspect_cone_site_address(int32_t i);

}  // namespace ws_sites
