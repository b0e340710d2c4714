#include "render/widescreen/ws_forwarding.h"

#include "render/widescreen/widescreen.h"

void ws_forward_game_config(const BrantovexV4::GameConfig& c) {
    gpu_ws_set_auto_ui_squash(c.widescreen_auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(c.widescreen_auto_ui_in_place);
    gpu_ws_set_full_2d(c.widescreen_full_2d);
    gpu_ws_bg2d_configure(int(c.widescreen_bg2d_layer_base), int(c.widescreen_bg2d_ring_base),
                          int(c.widescreen_bg2d_map_size_addr),
                          int(c.widescreen_bg2d_layer_stride_addr),
                          int(c.widescreen_bg2d_ring_cols), int(c.widescreen_bg2d_layer_count),
                          int(c.widescreen_bg2d_layer_struct_stride),
                          int(c.widescreen_bg2d_packet_cap));
    gpu_ws_set_gte_game_mode(c.widescreen_gte_game_mode);
    gpu_ws_set_precise_nclip(c.widescreen_precise_nclip);
    gpu_ws_set_gameplay_state_gate(c.widescreen_gameplay_state_addr,
                                   c.widescreen_gameplay_state_values.data(),
                                   int(c.widescreen_gameplay_state_values.size()));
    gpu_ws_set_nw_hud_corners(c.widescreen_nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(c.widescreen_nw_left_hud_packet_lo,
                                        c.widescreen_nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(c.widescreen_nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(c.widescreen_nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(c.widescreen_nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(c.widescreen_nw_textured_edges,
                                 c.widescreen_nw_textured_edge_scale);
    gpu_ws_set_clear_reveal(c.widescreen_clear_reveal);
    gpu_ws_set_cull_guard_pixels(c.widescreen_cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(c.widescreen_cull_activation_guard_pixels);
    gpu_ws_set_auto_hooks(c.widescreen_cull_auto_screen_x, c.widescreen_cull_auto_backdrop);
}
