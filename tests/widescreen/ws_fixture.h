// The widescreen layer over the real GPU and software renderer: each test
// starts from the layer's start values, a blank GPU and a 320 x 240 display
// at VRAM (0, 0), at frame 1000.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "diagnostics/debug_globals.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

inline void ws_display(uint32_t width_code, uint32_t x = 0) {
    // 0 gives 256 pixels, 1 gives 320, 3 gives 640; bit 4 is 24-bit colour.
    gpu_write_gp1(0x08000000u | width_code);
    gpu_write_gp1(0x06000000u | 3168u << 12 | 608u);
    gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
    gpu_write_gp1(0x05000000u | x);
    gpu_write_gp1(0x03000000u);
}

inline void ws_reset_layer() {
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_activation_guard_pixels(0);
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    gpu_ws_set_gte_game_mode(0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_precise_nclip(0);
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_netplay_local_viewport(0, 0);
    gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
    g_gpu_ws.ws_view_camera_addr = 0;
    std::memset(ws_tags, 0, sizeof ws_tags);
    std::memset(g_gpu_ws_tags.ws_primitive_roles, 0, sizeof g_gpu_ws_tags.ws_primitive_roles);
    for (WsPacketTag* t : {g_gpu_ws_tags.ws_hud_anchor_tags, g_gpu_ws_tags.ws_background_tags,
                           g_gpu_ws_tags.ws_reveal_clear_tags, g_gpu_ws_tags.ws_screen_mask_tags})
        std::memset(t, 0, sizeof(WsPacketTag) * 4096);
    std::memset(g_gpu_ws_tags.ws_repeat_rect_tags, 0, sizeof g_gpu_ws_tags.ws_repeat_rect_tags);
    std::memset(g_gpu_ws_tags.ws_radial_screen_mask_tags, 0,
                sizeof g_gpu_ws_tags.ws_radial_screen_mask_tags);
    ws_hud_tag_stats = WsTagStats{};
    ws_background_tag_stats = WsTagStats{};
    g_gpu_ws_tags.ws_background_tags_used = 0;
}

class WsTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_frame_count = 1000;
        gr_set_backend(0);
        gpu_init();
        std::memset(memory_get_ram_ptr(), 0, memory_get_ram_bytes());
        ws_display(1);
        ws_reset_layer();
    }
    void TearDown() override {
        ws_reset_layer();
        s_frame_count = 0;
    }
    // Moves the frame clock as the frontend does at each vertical blank.
    static void at_frame(uint64_t f) { s_frame_count = f; }
};
