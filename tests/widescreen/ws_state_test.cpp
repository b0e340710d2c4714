// The widescreen state: setter clamps, the GTE projection record and the
// switches that change other modules.
#include <vector>

#include "runtime/core/gte_services.h"
#include "ws_fixture.h"

namespace {

using WsState = WsTest;

// Each test calls a setter or feeds projected vertices, then reads the module's own variables to
// see what was kept. Stamps are frame numbers: the tests start at frame 1000, and moving the frame
// is what separates a current count from a previous one. Some results depend on several settings
// together, such as the precise normal clip, so the order of the calls within a test matters.
TEST_F(WsState, GuardsAndGameplayValuesAreClamped) {
    struct Case {
        int px, want;
    };
    for (const Case c : {Case{300, 256}, Case{-5, 0}, Case{256, 256}, Case{10, 10}}) {
        gpu_ws_set_cull_guard_pixels(c.px);
        gpu_ws_set_activation_guard_pixels(c.px);
        EXPECT_EQ(ws_cull_guard_pixels, c.want) << c.px;
        EXPECT_EQ(ws_activation_guard_pixels, c.want) << c.px;
    }
    // Twenty values are offered and sixteen kept, so the last one held is index 15 with 100 + 15 =
    // 115. A negative count is taken as 0.
    std::vector<uint32_t> values(20);
    for (uint32_t i = 0; i < 20; i++) values[i] = 100 + i;
    gpu_ws_set_gameplay_state_gate(0x80001234u, values.data(), 20);
    EXPECT_EQ(g_gpu_ws.ws_gameplay_state_addr, 0x80001234u);
    EXPECT_EQ(g_gpu_ws.ws_gameplay_state_value_count, 16u);
    EXPECT_EQ(g_gpu_ws.ws_gameplay_state_values[15], 115u);
    gpu_ws_set_gameplay_state_gate(0x80001234u, values.data(), -3);
    EXPECT_EQ(g_gpu_ws.ws_gameplay_state_value_count, 0u);
}

// Three RTPT are nine vertices: gameplay in GTE game mode, but not a world
// scene; sixteen are 48 and stamp both.
TEST_F(WsState, GteProjectionStampsGameplayAndWorldScenes) {
    gpu_ws_set_gte_game_mode(1);
    // The old stamp is saved because only a change matters here; no particular starting value is
    // assumed.
    const uint32_t before = ws_last_world3d_stamp;
    for (int i = 0; i < 3; i++) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_gte_count, 9u);
    EXPECT_EQ(ws_last_gte_stamp, 1000u);
    EXPECT_EQ(ws_last_world3d_stamp, before);
    for (int i = 3; i < 16; i++) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_world3d_stamp, 1000u);
    EXPECT_NE(ws_sust_world3d_stamp, 1000u);  // the frame before had none

    // The next frame keeps the count as the previous one and sustains.
    at_frame(1001);
    // Frame 1001 follows 1000 directly, so the 48 vertices of 1000 become the previous count, and
    // a second world frame in a row sets the sustained stamp.
    for (int i = 0; i < 16; i++) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_gte_prev_verts, 48u);
    EXPECT_EQ(ws_sust_world3d_stamp, 1001u);
    // A gap forgets the previous count.
    at_frame(1005);
    // From 1001 to 1005 the frames are not adjacent, so the previous count becomes 0, not 48, and
    // the new count starts at this one vertex.
    psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_gte_prev_verts, 0u);
    EXPECT_EQ(ws_gte_count, 1u);
}

TEST_F(WsState, OutsideGteGameModeOnlyWorldScenesAreStamped) {
    const uint32_t before = ws_last_gte_stamp;
    for (int i = 0; i < 16; i++) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_last_gte_stamp, before);
    EXPECT_EQ(ws_last_world3d_stamp, 1000u);
}

TEST_F(WsState, RetainedPredicateResetsTheHold) {
    // Every slot is given a value different from its reset value, so a slot the setter failed to
    // write would show.
    s_ws_scene_hold[0] = 1;
    s_ws_scene_hold[1] = 0;
    s_ws_scene_hold[2] = 1;
    s_ws_scene_hold[3] = 77;
    psx_mod_set_retained_scene_predicate([] { return 0; });
    EXPECT_EQ(s_ws_scene_hold[0], 0u);
    EXPECT_EQ(s_ws_scene_hold[1], 1u);
    EXPECT_EQ(s_ws_scene_hold[2], 0u);
    EXPECT_EQ(s_ws_scene_hold[3], 0u);
}

TEST_F(WsState, HostArenaAndViewBounds) {
    EXPECT_EQ(gpu_ws_bg2d_set_host_arena(0x80100010u, 16), 0x00100010u);
    EXPECT_EQ(g_gpu_ws.g_bg2d_host_size, 0u);
    // The result alone cannot tell refusal from success: this misaligned arena and the accepted
    // one below both return 0. The stored size tells them apart, 0 against 64.
    EXPECT_EQ(gpu_ws_bg2d_set_host_arena(0x80100010u, 64), 0u);  // misaligned: no arena
    EXPECT_EQ(g_gpu_ws.g_bg2d_host_size, 0u);
    EXPECT_EQ(gpu_ws_bg2d_set_host_arena(0x80100020u, 64), 0u);
    EXPECT_EQ(g_gpu_ws.g_bg2d_host_size, 64u);
    gpu_ws_bg2d_set_host_arena(0, 0);

    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 10, 5), 0);  // reversed
    // Equal bounds are accepted; only a minimum above the maximum is refused.
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 5, 5), 1);
    // Setting an anchor cancels the override accepted just above and marks the view frame as unset
    // with -1.
    gpu_ws_set_view_anchor(0x80001000u, 0x80001004u, 0x80001008u, 0x8000100Cu);
    EXPECT_EQ(ws_view_bounds_override, 0);
    EXPECT_EQ(ws_view_frame, -1);
    gpu_ws_set_view_anchor(0, 0, 0, 0);
}

TEST_F(WsState, PreciseNormalClipNeedsAPositiveMargin) {
    gpu_ws_set_full_2d(1);
    gpu_ws_set_precise_nclip(1);
    // The request is stored at once, but it takes effect only with a wide configuration and a
    // margin. A margin override of 0 switches the effect off.
    EXPECT_EQ(g_gpu_ws.ws_precise_nclip_cfg, 1u);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 1);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0);
}

}  // namespace
