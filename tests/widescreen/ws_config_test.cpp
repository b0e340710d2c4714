// The frontend's configuration, the cull margin and the native-wide
// geometry at a 320-pixel display.
#include "ws_fixture.h"

namespace {

using WsConfig = WsTest;

int native_yes() { return 1; }

TEST_F(WsConfig, SqueezeRatioAndMargin) {
    struct Case {
        int num, den, mode, guard;
        int32_t xnum, xden;
        int margin;
    };
    gpu_ws_set_full_2d(1);  // a gameplay frame, presented wide
    const Case cases[] = {
        {16, 9, 1, 0, 3, 4, 53},   // (160 + 1) / 3
        {16, 9, 1, 10, 3, 4, 63},  // plus the guard
        {0, 0, 1, 10, 1, 1, 0},    // no aspect: 4:3
        {4, 3, 2, 10, 1, 1, 0},    // native wide at 4:3
        {21, 9, 1, 0, 4, 7, 120},  // (480 + 2) / 4
        {16, 9, 2, 0, 1, 1, 53},   // native wide: the offset
        {16, 9, 2, 10, 1, 1, 63},
        {5, 4, 1, 0, 16, 15, -9},  // narrower than 4:3: (-160 + 8) / 16, toward zero
    };
    for (const Case& c : cases) {
        gpu_ws_set_cull_guard_pixels(c.guard);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(g_gpu_ws.ws_xnum, c.xnum) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(g_gpu_ws.ws_xden, c.xden) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.num << ":" << c.den << " mode " << c.mode;
    }
    gpu_ws_configure(0, 0, 0, 0, 1);
    EXPECT_EQ(g_gpu_ws.ws_cfg_num, 4);
    EXPECT_EQ(g_gpu_ws.ws_cfg_den, 3);
}

TEST_F(WsConfig, OverridesGuardsAndTheCameraDoubling) {
    gpu_ws_set_cull_guard_pixels(10);
    gpu_ws_set_activation_guard_pixels(7);
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(psx_ws_activation_margin(), 70);
    g_gpu_ws.ws_view_camera_addr = 0x80001000u;
    EXPECT_EQ(psx_ws_x_margin(), 116);  // 2 x 53 + 10
    g_gpu_ws.ws_view_camera_addr = 0;
    gpu_ws_set_margin_override(20);
    EXPECT_EQ(psx_ws_x_margin(), 20);  // no guard on an override
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_activation_margin(), 0);
}

// A native scene zeroes the squeeze margin but not the native-wide one,
// which follows the configuration whatever the scene.
TEST_F(WsConfig, NativePredicateZeroesOnlyTheSqueezeMargin) {
    gpu_ws_set_native_scene_predicate(native_yes);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(ws_nw_extra(), 0);
    EXPECT_EQ(ws_nw_offset(), 0);
    EXPECT_EQ(gpu_ws_configured_x_reveal(), 53);
}

// A squeezed frame shown as native 4:3 (no gameplay seen) has no margin.
TEST_F(WsConfig, SqueezeMarginFollowsTheNativeDecision) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    gpu_ws_set_full_2d(0);
    ws_last_tag_stamp = 0;
    EXPECT_EQ(psx_ws_x_margin(), 0);
}

TEST_F(WsConfig, NativeWideGeometryAtA320PixelDisplay) {
    gpu_ws_set_full_2d(1);  // every frame a world frame
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(ws_disp_w(), 320u);
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(ws_nw_offset(), 53);
    EXPECT_EQ(ws_nw_extra(), 106);
    EXPECT_EQ(ws_nw_present_width(), 426);
    EXPECT_EQ(ws_native_wide_active(), 1);
    gpu_ws_configure(21, 9, 0, 0, 2);
    EXPECT_EQ(ws_nw_offset(), 120);
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(ws_nw_configured_offset(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
    // Squeeze mode has no native-wide canvas.
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_nw_configured_offset(), 0);
    EXPECT_EQ(ws_nw_extra(), 0);
    EXPECT_EQ(ws_native_wide_active(), 0);
}

// The backend receives the wide canvas and draws into the wide surface of
// the shown frame buffer; the dump is as wide as the presented picture.
TEST_F(WsConfig, HandsTheCanvasToTheSoftwareBackend) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
    static uint32_t pixels[1024 * 512];
    int w = 0, h = 0;
    ASSERT_GT(gr_wide_dump_full(pixels, 1024 * 512, &w, &h, 0), 0);
    EXPECT_EQ(w, 426);
}

}  // namespace
