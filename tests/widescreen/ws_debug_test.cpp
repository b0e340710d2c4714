// The widescreen debug record: a null pointer, widescreen off whatever the
// predicates say, and the fields read from a native-wide frame.
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_debug.h"
#include "render/widescreen/ws_sites.h"
#include "ws_fixture.h"

namespace {

using WsDebug = WsTest;

// Nothing is compared: the test passes if the call returns without writing through the pointer.
TEST_F(WsDebug, NullPointerIsIgnored) { gpu_ws_get_debug(nullptr); }

TEST_F(WsDebug, ModeZeroIsNeverActive) {
    for (int native : {0, 1}) {
        // Unary plus turns the lambda into a plain function pointer; without it the conditional
        // has no common type with nullptr.
        gpu_ws_set_native_scene_predicate(native ? +[] { return 1; } : nullptr);
        WsDebugInfo d;
        // Filled with a nonzero pattern, so a zero read below shows that the call wrote the field.
        std::memset(&d, 0x5A, sizeof d);
        gpu_ws_get_debug(&d);
        EXPECT_EQ(d.configured, 0);
        EXPECT_EQ(d.active, 0);
        EXPECT_EQ(d.present_native_43, 0);
        EXPECT_EQ(d.x_margin, 0);
        EXPECT_EQ(d.activation_margin, 0);
        EXPECT_EQ(d.mode, 0);
        EXPECT_EQ(d.squash[0], 1);
        EXPECT_EQ(d.squash[1], 1);
        EXPECT_EQ(d.cur_frame, 1000u);
        EXPECT_EQ(d.auto_ui.ot_rank, -1);
    }
}

TEST_F(WsDebug, NativeWideAndSqueezeFrames) {
    gpu_ws_set_full_2d(1);
    gpu_ws_set_activation_guard_pixels(7);
    gpu_ws_configure(16, 9, 0, 0, 2);
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.configured, 0);  // native wide keeps the squeeze ratio at 1
    EXPECT_EQ(d.game_mode, 1);
    EXPECT_EQ(d.present_native_43, 0);
    EXPECT_EQ(d.x_margin, 53);
    // The 53 pixel margin plus the activation guard of 7.
    EXPECT_EQ(d.activation_margin, 60);
    EXPECT_EQ(d.mode, 2);
    EXPECT_EQ(d.nw_extra, 106);
    EXPECT_EQ(d.view_anchor, 0);  // no camera view configured

    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.configured, 1);
    EXPECT_EQ(d.active, 1);
    EXPECT_EQ(d.squash[0], 3);
    EXPECT_EQ(d.squash[1], 4);
    EXPECT_EQ(d.nw_extra, 0);
    // The predicate is consulted when the record is read, with no new configure call. The
    // activation margin drops to 0 as well, guard included.
    gpu_ws_set_native_scene_predicate([] { return 1; });
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.active, 0);
    EXPECT_EQ(d.present_native_43, 1);
    EXPECT_EQ(d.x_margin, 0);
    EXPECT_EQ(d.activation_margin, 0);

    // The record gives the 3 vertices noted at frame 1000, not the 1 noted at frame 1001 or the
    // sum of 4.
    psx_ws_note_gte_project(3);
    at_frame(1001);
    psx_ws_note_gte_project(1);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.gte_verts, 3u);
    EXPECT_EQ(d.cur_frame, 1001u);
}

TEST_F(WsDebug, AngleCounters) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    // Widens 512 to 604. The later call with 100 runs at 4:3, so it counts as an identity and
    // leaves both maxima alone.
    psx_ws_angle_widen(512);
    gpu_ws_configure(4, 3, 0, 0, 0);
    psx_ws_angle_widen(100);
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.terrain_angle.calls, 2u);
    EXPECT_EQ(d.terrain_angle.identity_43, 1u);
    EXPECT_EQ(d.terrain_angle.max_vanilla, 512u);
    EXPECT_EQ(d.terrain_angle.max_widened, 604u);
    // No angle sites were installed here; the setter also restarts the angle counters, as
    // AngleWidening in ws_decisions_test.cpp checks.
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
}

}  // namespace
