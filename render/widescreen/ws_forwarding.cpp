/*
 * Passes a game's widescreen configuration to the widescreen layer's setters, one option or table
 * at a time. Flat site lists go over as pointer and count; record tables are first split into
 * parallel arrays, or copied into the setter's record type, in vectors local to a helper. Those
 * vectors are refilled or destroyed after the call, so a setter can rely on the pointers only
 * while it runs. ws_forward_game_config attaches the GPU hooks, then sets the options and calls
 * the helpers; forward_sites in turn runs forward_clamps and forward_aspect_cone.
 */
#include "render/widescreen/ws_forwarding.h"

#include <vector>

#include "render/widescreen/draw_distance_clamp.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_cone_cull.h"
#include "render/widescreen/ws_sites.h"
#include "render/widescreen/ws_gpu_hooks.h"

namespace {

// Gives a list's length as the int the setters are passed. An empty list gives 0, and its data()
// may then be null, so the count decides whether the pointer may be read.
template <typename T>
int count(const std::vector<T>& v) {
    return int(v.size());
}

void forward_clamps(const BrantovexV4::GameConfig& c) {
    std::vector<DrawDistanceClampRecord> sites;
    // The fields are matched by position, so this order has to follow the member order of
    // DrawDistanceClampRecord.
    for (const auto& s : c.draw_distance_clamps)
        sites.push_back({s.address, s.expected, s.reg, s.max});
    psx_draw_distance_set_clamp_sites(sites.data(), count(sites));
}

// The aspect-cone records split into parallel lists, with the queues.
void forward_aspect_cone(const BrantovexV4::GameConfig& c) {
    std::vector<uint32_t> addr, expected, thresholds;
    std::vector<uint8_t> object, x, z, y, guard;
    // Each pass appends to all eight lists, so index i describes the same site in each of them and
    // count(addr) holds for all. A conditional push to just one list would shift its later entries
    // onto the wrong sites.
    for (const auto& s : c.widescreen_aspect_cone_sites) {
        addr.push_back(s.address);
        expected.push_back(s.expected);
        thresholds.push_back(uint32_t(s.cosine_threshold));
        // The register casts keep the low 8 bits only: 31 stays 31, but -1 would arrive as 255.
        object.push_back(uint8_t(s.object_reg));
        x.push_back(uint8_t(s.x_reg));
        z.push_back(uint8_t(s.z_reg));
        y.push_back(uint8_t(s.y_reg));
        // Stored as a byte 0 or 1 because a vector<bool> is packed and has no data() pointer to
        // hand over.
        guard.push_back(s.queue_guard ? 1 : 0);
    }
    // Only the capacities are copied, to get uint32_t elements; the count addresses and type masks
    // go straight from the configuration. Index k means the same queue in all three arrays.
    uint32_t capacities[3];
    for (int k = 0; k < 3; k++)
        capacities[k] = uint32_t(c.widescreen_aspect_cone_queue_capacities[k]);
    gpu_ws_set_aspect_cone(
        addr.data(), expected.data(), thresholds.data(), object.data(), x.data(), z.data(),
        y.data(), guard.data(), count(addr), c.widescreen_aspect_cone_forward_addr,
        c.widescreen_aspect_cone_object_type_offset, c.widescreen_aspect_cone_hysteresis_pixels,
        c.widescreen_aspect_cone_queue_reserve, c.widescreen_aspect_cone_queue_count_addrs,
        capacities, c.widescreen_aspect_cone_queue_type_masks);
}

// The site lists, the keyed records split into parallel lists, and the
// clip edge: the configured width, else the first screen-width immediate.
void forward_sites(const BrantovexV4::GameConfig& c) {
    gpu_ws_set_explicit_cull_sites(
        c.widescreen_cull_bias_sites.data(), count(c.widescreen_cull_bias_sites),
        c.widescreen_cull_slti_sites.data(), count(c.widescreen_cull_slti_sites),
        c.widescreen_cull_range_sites.data(), count(c.widescreen_cull_range_sites));
    gpu_ws_set_slti_lower_cull_sites(c.widescreen_cull_slti_lower_sites.data(),
                                     count(c.widescreen_cull_slti_lower_sites));
    gpu_ws_set_bias_lower_cull_sites(c.widescreen_cull_bias_lower_sites.data(),
                                     count(c.widescreen_cull_bias_lower_sites));
    gpu_ws_set_negsub_cull_sites(c.widescreen_cull_negsub_sites.data(),
                                 count(c.widescreen_cull_negsub_sites));
    gpu_ws_set_vxrange_cull_sites(c.widescreen_cull_vxrange_sites.data(),
                                  count(c.widescreen_cull_vxrange_sites));
    gpu_ws_set_depth_cull_sites(c.widescreen_cull_depth_sites.data(),
                                count(c.widescreen_cull_depth_sites));
    gpu_ws_set_plane_nx_sites(c.widescreen_cull_plane_nx_sites.data(),
                              count(c.widescreen_cull_plane_nx_sites));
    gpu_ws_set_xclip_load_sites(c.widescreen_cull_xclip_load_sites.data(),
                                count(c.widescreen_cull_xclip_load_sites));
    gpu_ws_set_branch_cull_sites(
        c.widescreen_cull_bltz_sites.data(), count(c.widescreen_cull_bltz_sites),
        c.widescreen_cull_bgez_sites.data(), count(c.widescreen_cull_bgez_sites),
        c.widescreen_cull_branch_keep_sites.data(), count(c.widescreen_cull_branch_keep_sites));
    // A configured width wins, then the first screen-width immediate, then 320. With width 0 and
    // immediates {368, 384} the edge is 368; with no immediates, or a first one of 0, it is 320.
    int edge = c.widescreen_cull_clip_edge_width;
    if (edge == 0 && !c.widescreen_cull_screen_w_imms.empty())
        edge = int(c.widescreen_cull_screen_w_imms.front());
    gpu_ws_set_clip_edge_x_load_sites(c.widescreen_cull_clip_edge_x_load_sites.data(),
                                      count(c.widescreen_cull_clip_edge_x_load_sites),
                                      edge != 0 ? edge : 320);

    std::vector<uint32_t> addr, expected, extra;
    std::vector<int32_t> values;
    // Empties all four scratch lists between tables. Without it the next table would start with
    // the previous one's entries, and count(addr) would include them.
    auto reset = [&] {
        addr.clear();
        expected.clear();
        extra.clear();
        values.clear();
    };
    for (const auto& k : c.widescreen_cull_keep) {
        addr.push_back(k.address);
        expected.push_back(k.expected);
        values.push_back(k.result);
    }
    gpu_ws_set_cull_keep_sites(addr.data(), expected.data(), values.data(), count(addr));
    reset();
    for (const auto& m : c.widescreen_cull_masked_reject) {
        addr.push_back(m.address);
        expected.push_back(m.expected);
        extra.push_back(m.reject_mask);
    }
    gpu_ws_set_masked_reject_sites(addr.data(), expected.data(), extra.data(), count(addr));
    reset();
    // Here the extra list carries the operand and the values list the signed half extent; in the
    // masked-reject table above, extra held the reject mask.
    for (const auto& s : c.widescreen_cull_scale) {
        addr.push_back(s.address);
        expected.push_back(s.expected);
        extra.push_back(uint32_t(s.operand));
        values.push_back(s.half_extent);
    }
    gpu_ws_set_cull_scale_sites(addr.data(), expected.data(), extra.data(), values.data(),
                                count(addr));
    reset();
    // Needs just the address and the expected word, so extra and values stay empty after the reset
    // and are not passed.
    for (const auto& a : c.widescreen_cull_angle) {
        addr.push_back(a.address);
        expected.push_back(a.expected);
    }
    gpu_ws_set_angle_sites(addr.data(), expected.data(), count(addr));
    forward_clamps(c);
    forward_aspect_cone(c);

    const auto& w = c.widescreen_cull_screen_w_imms;
    const auto& h = c.widescreen_cull_screen_h_imms;
    // Skipped only when both lists are empty, which leaves the setter's earlier state alone. If
    // one list has entries, the other is passed with count 0.
    if (!w.empty() || !h.empty()) {
        // The range constructor converts element by element to int32_t, so wi and hi keep the
        // lengths of w and h and the counts below fit them.
        const std::vector<int32_t> wi(w.begin(), w.end()), hi(h.begin(), h.end());
        gpu_ws_set_cull_imms(wi.data(), count(w), hi.data(), count(h));
    }
}

void forward_signed_x_bounds(const BrantovexV4::GameConfig& c) {
    std::vector<uint32_t> addr, expected;
    for (const auto& s : c.widescreen_signed_x_bounds) {
        addr.push_back(s.address);
        expected.push_back(s.expected);
    }
    gpu_ws_set_signed_x_bound_sites(addr.data(), expected.data(), count(addr));
}

}  // namespace

void ws_forward_game_config(const BrantovexV4::GameConfig& c) {
    ws_attach_gpu_hooks();
    gpu_ws_set_auto_ui_squash(c.widescreen_auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(c.widescreen_auto_ui_in_place);
    gpu_ws_set_full_2d(c.widescreen_full_2d);
    // An address with the top bit set, such as 0x80010000, becomes a negative int here; its 32
    // bits are unchanged, so a cast back to uint32_t restores it.
    gpu_ws_bg2d_configure(
        int(c.widescreen_bg2d_layer_base), int(c.widescreen_bg2d_ring_base),
        int(c.widescreen_bg2d_map_size_addr), int(c.widescreen_bg2d_layer_stride_addr),
        int(c.widescreen_bg2d_ring_cols), int(c.widescreen_bg2d_layer_count),
        int(c.widescreen_bg2d_layer_struct_stride), int(c.widescreen_bg2d_packet_cap));
    gpu_ws_set_gte_game_mode(c.widescreen_gte_game_mode);
    gpu_ws_set_precise_nclip(c.widescreen_precise_nclip);
    gpu_ws_set_gameplay_state_gate(c.widescreen_gameplay_state_addr,
                                   c.widescreen_gameplay_state_values.data(),
                                   int(c.widescreen_gameplay_state_values.size()));
    // With corners off, ws_nw_hud_shift still moves packets that have a HUD role, an explicit tag
    // or a source address in the range set next.
    gpu_ws_set_nw_hud_corners(c.widescreen_nw_hud_corners);
    // The range is half-open and its setter masks both ends with 0x1FFFFFFF, so 0x80100000 is kept
    // as 0x00100000. Equal ends match no packet.
    gpu_ws_set_nw_left_hud_packet_range(c.widescreen_nw_left_hud_packet_lo,
                                        c.widescreen_nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(c.widescreen_nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(c.widescreen_nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(c.widescreen_nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(c.widescreen_nw_textured_edges,
                                 c.widescreen_nw_textured_edge_scale);
    forward_signed_x_bounds(c);
    gpu_ws_set_clear_reveal(c.widescreen_clear_reveal);
    gpu_ws_set_cull_guard_pixels(c.widescreen_cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(c.widescreen_cull_activation_guard_pixels);
    forward_sites(c);
    gpu_ws_set_auto_hooks(c.widescreen_cull_auto_screen_x, c.widescreen_cull_auto_backdrop);
    // Unlike the site lists in forward_sites, an empty list is not passed on, so it does not clear
    // backdrop sites set earlier.
    if (!c.widescreen_backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(c.widescreen_backdrop_x_sites.data(),
                                  count(c.widescreen_backdrop_x_sites));
}
