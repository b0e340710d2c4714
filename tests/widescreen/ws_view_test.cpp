// The camera view sampled from synthetic guest words, the view a host-arena
// packet carries, the layer records, and the 2D background hooks with
// nothing configured and with a layer view.
#include <vector>

#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_view.h"
#include "runtime/core/bus.h"
#include "runtime/gpu/gpu_internal.h"
#include "ws_fixture.h"

// Found by argument lookup: WsView is a global C record.
bool operator==(const WsView& a, const WsView& b) {
    return a.left == b.left && a.right == b.right && a.shift == b.shift && a.spare_a == b.spare_a &&
           a.spare_b == b.spare_b;
}
std::ostream& operator<<(std::ostream& o, const WsView& v) {
    return o << "{" << v.left << ", " << v.right << ", " << v.shift << ", " << v.spare_a << ", "
             << v.spare_b << "}";
}

namespace {

constexpr uint32_t kCamera = 0x80010000u, kMin = 0x80010002u, kMax = 0x80010004u,
                   kActive = 0x80010006u;

class WsCameraView : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);  // every frame native wide, offset 53
    }
    void TearDown() override {
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        ws_view_independent_mask = 0;
        ws_view_layer = -1;
        std::memset(ws_view_layers, 0, sizeof ws_view_layers);
        WsTest::TearDown();
    }
    static void camera(int16_t cam, int16_t lo, int16_t hi, uint8_t active = 1) {
        psx_host_write_half(kCamera, uint16_t(cam));
        psx_host_write_half(kMin, uint16_t(lo));
        psx_host_write_half(kMax, uint16_t(hi));
        psx_host_write_byte(kActive, active);
        gpu_ws_set_view_anchor(kCamera, kMin, kMax, kActive);
    }
    static WsView current() {
        int32_t v[5];
        ws_view_current(v);
        return WsView{v[0], v[1], v[2], v[3], v[4]};
    }
    static WsView packet() {
        int32_t v[5];
        ws_view_packet(v);
        return WsView{v[0], v[1], v[2], v[3], v[4]};
    }
};

TEST_F(WsCameraView, NothingConfiguredGivesTheSymmetricView) {
    EXPECT_EQ(current(), (WsView{53, 53, 0, 0, 0}));
    EXPECT_EQ(packet(), (WsView{53, 53, 0, 0, 0}));
    gpu_ws_set_full_2d(0);
    at_frame(3000);  // no gameplay: shown as 4:3
    EXPECT_EQ(current(), (WsView{0, 0, 0, 0, 0}));
}

TEST_F(WsCameraView, CameraSamplesClampEachSideAndSplitThePadding) {
    struct Case {
        int16_t cam, lo, hi;
        uint8_t active;
        WsView want;
    } cases[] = {
        {500, 0, 1000, 1, {53, 53, 0, 0, 0}},   // room on both sides
        {20, 0, 1000, 1, {20, 86, -33, 0, 0}},  // near the left bound
        {0, 0, 1000, 1, {0, 106, -53, 0, 0}},   // at the left bound
        {990, 0, 1000, 1, {96, 10, 43, 0, 0}},  // near the right bound
        {10, 0, 30, 1, {10, 20, -5, 38, 38}},   // both sides clamped: padding
        {10, 0, 31, 1, {10, 21, -6, 37, 38}},   // odd padding: the larger part right
        {-5, 0, 30, 1, {53, 53, 0, 0, 0}},      // camera outside its bounds
        {10, 30, 0, 1, {53, 53, 0, 0, 0}},      // bounds reversed
        {20, 0, 1000, 0, {53, 53, 0, 0, 0}},    // the game's view is off
    };
    for (const Case& c : cases) {
        camera(c.cam, c.lo, c.hi, c.active);
        ws_view_sample();
        EXPECT_EQ(current(), c.want) << c.cam << " in " << c.lo << ".." << c.hi;
    }
    // A bounds override replaces the guest's bounds.
    camera(20, 0, 1000);
    gpu_ws_set_view_bounds_override(1, 15, 25);
    ws_view_sample();
    EXPECT_EQ(current(), (WsView{5, 5, 0, 48, 48}));
}

TEST_F(WsCameraView, ASampleHoldsForItsFrameAndTheNext) {
    camera(0, 0, 1000);
    ws_view_sample();
    EXPECT_EQ(current().shift, -53);
    at_frame(1001);
    EXPECT_EQ(current().shift, -53);
    at_frame(1002);
    EXPECT_EQ(current(), (WsView{53, 53, 0, 0, 0}));
    // And only for a width of at most 384.
    at_frame(1000);
    ws_display(3);  // 640 wide
    EXPECT_EQ(current().shift, 0);
}

TEST_F(WsCameraView, HostArenaPacketsCarryTheirOwnView) {
    constexpr uint32_t kArena = 0x00020000u;
    gpu_ws_bg2d_set_host_arena(kArena, 4096);
    ASSERT_EQ(g_gpu_ws.g_bg2d_host_size, 4096u);
    const uint32_t at = kArena + 4 + 64;
    auto put = [&](uint32_t word3, uint32_t marker) {
        psx_host_write_word(at + 12, word3);
        psx_host_write_word(at + 16, 7);  // e
        psx_host_write_word(at + 20, 3);  // f
        psx_host_write_word(at + 24, marker);
        bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = at;  // the packet being executed
    };
    put(20, 0x4B344247u);  // "K4BG"
    EXPECT_EQ(packet(), (WsView{53 + 20 - 7, 106 - 66 - 7 - 3, 20, 7, 3}));
    put(0x0000FFF0u, 0x4B344248u | 0x80000000u);  // the signed 16-bit variant
    EXPECT_EQ(packet(), (WsView{53 - 16 - 7, 106 - 30 - 7 - 3, -16, 7, 3}));
    put(20, 0x12345678u);  // no marker: the frame's view
    EXPECT_EQ(packet(), (WsView{53, 53, 0, 0, 0}));
    bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = 0xFFFFFFFFu;
}

TEST_F(WsCameraView, LayerRecordsGiveTheViewOfTheirPackets) {
    camera(0, 0, 1000);
    gpu_ws_bg2d_begin_view_layer(2, 0x80030000u, 0);
    EXPECT_EQ(ws_view_layer, 2);
    gpu_ws_bg2d_end_view_layer(2, 0x80030100u);
    EXPECT_EQ(ws_view_layer, -1);
    EXPECT_EQ(ws_view_layers[2].low, 0x00030000u);
    EXPECT_EQ(ws_view_layers[2].high, 0x00030100u);
    ws_view_sample();  // the records keep the view they were closed with
    ws_view_layers[2].view = WsView{1, 2, 3, 4, 5};
    bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = 0x00030080u;
    EXPECT_EQ(packet(), (WsView{1, 2, 3, 4, 5}));
    bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = 0x00030100u;  // past the layer
    EXPECT_EQ(packet(), (WsView{0, 106, -53, 0, 0}));
    at_frame(1002);  // the record is stale
    bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = 0x00030080u;
    EXPECT_EQ(packet(), (WsView{53, 53, 0, 0, 0}));
    bx_gpu::g_gpu.gp0.gp0_cmd_source_addr = 0xFFFFFFFFu;
}

TEST_F(WsCameraView, HooksReturnTheirInputWithNothingConfigured) {
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    EXPECT_EQ(psx_ws_bg2d_stream_left(100), 100);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100);
    EXPECT_EQ(psx_ws_bg2d_startcol(70, 0x3F), 70);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
    EXPECT_EQ(psx_ws_bg2d_undercap(999, 50), 0);  // the caller's limit
    EXPECT_EQ(psx_ws_bg2d_undercap(49, 50), 1);
    EXPECT_EQ(psx_ws_zqv6_bg_startx(100), 100);
    EXPECT_EQ(psx_ws_zqv6_bg_stream_right(100), 100);
    EXPECT_EQ(psx_ws_zqv6_bg_startcol(70), 70);
    EXPECT_EQ(psx_ws_zqv6_bg_cols(21), 21);
    EXPECT_EQ(psx_ws_zqv6_bg_undercap(999), 1);  // 1,000 for zqv6
    EXPECT_EQ(psx_ws_zqv6_bg_undercap(1000), 0);
    WsView v;
    EXPECT_EQ(gpu_ws_bg2d_get_view(0, &v), 0);
    EXPECT_EQ(gpu_ws_bg2d_get_view(0, nullptr), 0);
}

TEST_F(WsCameraView, ALeftViewOf53StartsFourColumnsEarlier) {
    g_zqv6_freshfix = 0;  // the refill is tested on its own
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100 - 64);
    EXPECT_EQ(psx_ws_zqv6_bg_stream_left(100), 100 - 64);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100 + 64);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
    EXPECT_EQ(g_bg2d_native_cols, 21);
    EXPECT_EQ(psx_ws_bg2d_startcol(2, 0x3F), 0x3E);
    EXPECT_EQ(psx_ws_zqv6_bg_startcol(2), 0x3E);
    g_bg2d_packet_cap = 1500;
    EXPECT_EQ(psx_ws_bg2d_undercap(1200, 1000), 1);  // the wider cap
    g_bg2d_packet_cap = 1000;
    WsView v;
    EXPECT_EQ(gpu_ws_bg2d_get_view(0, &v), 320);
    EXPECT_EQ(v, (WsView{53, 53, 0, 0, 0}));
    // A camera at its left bound reveals nothing on the left.
    camera(0, 0, 1000);
    ws_view_sample();
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21 + 7);
    g_zqv6_freshfix = 1;
}

TEST_F(WsCameraView, AnIndependentLayerInsideItsBlocksFollowsItsScroll) {
    constexpr uint32_t kLayers = 0x80040000u;
    gpu_ws_bg2d_configure(int(kLayers), 0x80050000, 0x80060000, 0x80060004, 64, 3, 84, 1000);
    const uint32_t rec = kLayers + 84;  // layer 1
    psx_host_write_half(rec + 10, 20);  // scroll x
    psx_host_write_byte(rec + 77, 0);   // blocks 0..3: 1024 pixels
    psx_host_write_byte(rec + 78, 3);
    psx_host_write_byte(rec + 82, 0x80);  // no parent
    camera(500, 0, 1000);
    gpu_ws_bg2d_begin_view_layer(1, 0x80070000u, 1u << 1);
    WsView v;
    ASSERT_EQ(gpu_ws_bg2d_get_view(1, &v), 320);
    // 20 pixels of layer left of the view: 20 revealed there, 86 right.
    EXPECT_EQ(v, (WsView{20, 86, -33, 0, 0}));
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100 - 32);
    gpu_ws_bg2d_end_view_layer(1, 0x80070100u);
    EXPECT_EQ(ws_view_layers[1].view, v);
    gpu_ws_bg2d_configure(int(0x800971F8u), int(0x800A21B8u), int(0x800CD338u), int(0x8008EC10u),
                          64, 3, 84, 1000);
}

}  // namespace
