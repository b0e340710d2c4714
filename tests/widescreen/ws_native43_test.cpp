// The native 4:3 decision in native-wide mode at 16:9: the automatic 3D
// latch, the movie test, the retained-scene hold and the split screen.
#include "runtime/core/cycles.h"
#include "runtime/devices/mdec/mdec_internal.h"
#include "ws_fixture.h"

namespace {

class WsNative : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        never_decoded_ = mdec_detail::mdec_last_color_decode_cycle;
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    void TearDown() override {
        mdec_detail::mdec_last_color_decode_cycle = never_decoded_;
        WsTest::TearDown();
    }
    int64_t never_decoded_ = 0;
    // Frame f with gameplay seen (a fresh sprite tag) and the stamps given
    // as frames before f (-1: long ago).
    static int frame(uint32_t f, int ovh_ago, int world3d_ago) {
        at_frame(f);
        ws_last_tag_stamp = f;
        ws_sust_ovh_stamp = ovh_ago < 0 ? f - 1000 : f - uint32_t(ovh_ago);
        ws_last_world3d_stamp = world3d_ago < 0 ? f - 1000 : f - uint32_t(world3d_ago);
        return gpu_ws_present_native_43();
    }
};

TEST_F(WsNative, AutomaticLatchOnSustainedOverhang) {
    EXPECT_EQ(frame(2000, 5, -1), 0);   // overhang 5 frames ago: a world scene
    EXPECT_EQ(frame(2003, 8, -1), 0);   // latched 3 frames ago
    EXPECT_EQ(frame(2007, 12, -1), 1);  // the latch lapsed
    EXPECT_EQ(frame(2008, 8, -1), 1);   // 8 frames ago latches nothing
}

TEST_F(WsNative, WorldScaleGteWorkKeepsButNeverStartsALatch) {
    EXPECT_EQ(frame(2000, -1, 1), 1);  // no latch: not 3D
    EXPECT_EQ(frame(2001, 0, -1), 0);  // latched
    for (uint32_t f = 2002; f < 2020; f++) EXPECT_EQ(frame(f, -1, 2), 0) << f;
    EXPECT_EQ(frame(2027, -1, -1), 1);  // 8 frames after the last confirmation
}

TEST_F(WsNative, FrameClockGoingBackClearsTheLatch) {
    EXPECT_EQ(frame(2000, 0, -1), 0);
    EXPECT_EQ(frame(2001, -1, -1), 0);
    EXPECT_EQ(frame(1990, -1, -1), 1);  // a state load went back
}

TEST_F(WsNative, NoGameplayIsNative43) {
    EXPECT_EQ(frame(2000, 0, 0), 0);
    ws_last_tag_stamp = 1990;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(ws_scene_latch[3], 0u);  // and the latch is gone
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);  // widescreen off: never asked
}

TEST_F(WsNative, MoviesAreNative43) {
    gpu_ws_set_full_2d(1);
    at_frame(2000);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    ws_display(0x11);                          // 24-bit colour, 320 wide
    EXPECT_EQ(gpu_ws_present_native_43(), 0);  // the answer holds for the frame
    at_frame(2001);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    ws_display(1);
    at_frame(2002);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    mdec_detail::mdec_last_color_decode_cycle = int64_t(psx_cycle_count);  // a picture just decoded
    at_frame(2003);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(ws_native_wide_active(), 0);
    EXPECT_EQ(ws_nw_offset(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
}

int s_retained_answer;
int retained() { return s_retained_answer; }

// A menu frame asks to keep its answer; while the same buffer is displayed
// the world frames that follow stay native 4:3; a flip ends the hold.
TEST_F(WsNative, RetainedHoldLastsWhileTheBufferIsShown) {
    psx_mod_set_retained_scene_predicate(retained);
    s_retained_answer = 1;
    at_frame(2000);
    ws_last_tag_stamp = 0;  // no gameplay: a menu, d = 1
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    gpu_ws_set_full_2d(1);  // world frames from here, d = 0
    s_retained_answer = 2;
    for (uint32_t f = 2001; f < 2005; f++) {
        at_frame(f);
        EXPECT_EQ(gpu_ws_present_native_43(), 1) << f;
    }
    gpu_write_gp1(0x05000000u | 320u);  // the other buffer
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_write_gp1(0x05000000u);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);  // the pending key was dropped
    s_retained_answer = 0;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

// A 640-pixel display whose two halves were drawn this frame, with the
// network-play viewport switched on by hand.
void split_640() {
    ws_display(3);
    for (uint32_t left : {0u, 320u}) {
        gpu_write_gp0(0xE3000000u | left);
        gpu_write_gp0(0xE4000000u | 239u << 10 | (left + 319u));
    }
    gpu_vblank_tick();
    gpu_ws_set_netplay_local_viewport(1, 0);
}

TEST_F(WsNative, SplitScreenHalvesAreWidenedEach) {
    gpu_ws_set_full_2d(1);
    split_640();
    EXPECT_EQ(ws_disp_w(), 320u);
    EXPECT_EQ(ws_nw_configured_offset(), 266);  // 533 / 2
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 852);
    EXPECT_EQ(ws_nw_present_width(), 852);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 0);
    gpu_write_gp0(0xE3000000u | 320u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 639u);
    uint32_t x = 99;
    EXPECT_EQ(ws_local_viewport_draw_target(&x), 1);  // its right edge reaches 852
    EXPECT_EQ(x, 0u);
    gpu_write_gp0(0xE3000000u | 900u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 1000u);
    EXPECT_EQ(ws_local_viewport_draw_target(&x), 0);

    // A state gate whose word holds none of its values: the full display.
    const uint32_t values[] = {5, 6};
    gpu_ws_set_local_viewport_state_gate(0x80000100u, values, 2);
    EXPECT_EQ(ws_disp_w(), 640u);
    EXPECT_EQ(ws_nw_configured_offset(), 107);  // (12 x 640 + 36) / 72
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
    memory_get_ram_ptr()[0x100] = 6;
    EXPECT_EQ(ws_disp_w(), 320u);
}

}  // namespace
