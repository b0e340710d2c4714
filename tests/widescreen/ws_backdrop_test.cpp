// Backdrop classification, full-screen widening, the backdrop quad stretch,
// the widened drawing-area bounds and the repeat reveal, on a native-wide
// 16:9 frame of a 320-pixel display.
#include <vector>

#include "render/widescreen/ws_backdrop.h"
#include "render/widescreen/ws_compose.h"
#include "runtime/gpu/gpu_compose.h"
#include "runtime/gpu/sw/sw_renderer.h"
#include "runtime/gpu/sw/sw_wide_services.h"
#include "ws_fixture.h"

namespace {

class WsBackdrop : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);  // gameplay: every frame native wide
        gpu_ws_set_nw_phase_backdrop(0);
        gpu_ws_set_nw_textured_edges(0, 0);
        draw_area(0, 0, 319, 239);
    }
    void TearDown() override {
        gpu_ws_set_nw_phase_backdrop(0);
        gpu_ws_set_nw_textured_edges(0, 0);
        WsTest::TearDown();
    }
    static void draw_area(uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
        gpu_write_gp0(0xE3000000u | t << 10 | l);
        gpu_write_gp0(0xE4000000u | b << 10 | r);
    }
    // The GPU executes the words, taken from guest address `address` (none
    // for the GP0 port).
    static void execute(const std::vector<uint32_t>& words, uint32_t address = 0xFFFFFFFFu) {
        if (address != 0xFFFFFFFFu) gpu_set_gp0_source(address);
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    static void put_packet(uint32_t node, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); i++)
            std::memcpy(memory_get_ram_ptr() + (node & 0x1FFFFF) + 4 + 4 * i, &words[i], 4);
    }
};

const std::vector<uint32_t> kSky = {0x28603010u, 0x00000000u, 0x00000140u, 0x00780000u,
                                    0x00780140u};
const std::vector<uint32_t> kGouraud = {0x30FF0000u, 0x00100010u, 0x0000FF00u,
                                        0x00100040u, 0x000000FFu, 0x00400010u};
const std::vector<uint32_t> kTexturedQuad = {0x2C808080u, 0x00000000u, 0x00000000u,
                                             0x00000010u, 0x00000010u, 0x00100000u,
                                             0x00001000u, 0x00100010u, 0x00001010u};

TEST_F(WsBackdrop, PhaseBackdropEndsAtTheFirstGouraudPolygonOfEachFrame) {
    gpu_ws_set_nw_phase_backdrop(1);
    execute(kSky);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    execute(kSky);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    execute(kGouraud);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    execute(kSky);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    at_frame(1001);
    execute(kSky);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    // Asked before the executor saw the new frame, the test restarts it.
    at_frame(1002);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    ws_bg_phase_note(0x38);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    EXPECT_EQ(ws_last_3d_stamp, 1002u);
}

TEST_F(WsBackdrop, WorldGeometryIsNeverBackdropAndTexturedEdgesAnswerTwo) {
    constexpr uint32_t kNode = 0x80001000u;
    put_packet(kNode, kTexturedQuad);
    gpu_ws_set_nw_phase_backdrop(1);
    gpu_ws_set_nw_textured_edges(1, 100);
    execute(kTexturedQuad, kNode + 4);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 2);
    gpu_ws_tag_world_primitive(kNode, 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    // Sprite-tagged as well: still world geometry.
    gpu_ws_configure(16, 9, 0x80002000u, 0, 2);
    CPUState cpu{};
    cpu.gpr[4] = kNode;
    cpu.read32 = [](uint32_t) { return 0u; };
    psx_ws_sprite_tag(&cpu);
    gpu_ws_set_nw_phase_backdrop(0);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    // Without the world tag, the sprite tag decides before the first
    // gouraud polygon.
    std::memset(g_gpu_ws_tags.ws_primitive_roles, 0, sizeof g_gpu_ws_tags.ws_primitive_roles);
    gpu_ws_set_nw_textured_edges(0, 0);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    ws_bg_phase_note(0x30);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
}

TEST_F(WsBackdrop, BackgroundTaggedPacketsAreBackdropForThreeFrames) {
    constexpr uint32_t kNode = 0x80003000u;
    put_packet(kNode, kSky);
    gpu_ws_tag_background_prim(kNode);
    ASSERT_EQ(g_gpu_ws_tags.ws_background_tags_used, 1u);
    ws_bg_phase_note(0x30);    // the phase is over: only the tag can answer 1
    execute(kSky, kNode + 4);  // the rasteriser asks once per triangle
    const uint64_t hits = ws_background_tag_stats.hit;
    EXPECT_EQ(hits, 2u);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    EXPECT_EQ(ws_background_tag_stats.hit, hits + 1);
    at_frame(1002);
    ws_bg_phase_note(0x30);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    at_frame(1003);
    ws_bg_phase_note(0x30);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    // Other words at the same address: the guard refuses.
    at_frame(1000);
    std::vector<uint32_t> other = kSky;
    other[0] = 0x28FFFFFFu;
    execute(other, kNode + 4);
    const uint64_t mismatches = ws_background_tag_stats.guard_mismatch;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    EXPECT_EQ(ws_background_tag_stats.guard_mismatch, mismatches + 1);
}

TEST_F(WsBackdrop, DebugGatePublishesItsCountersOncePerFrame) {
    s_dbg_match_n = 7;
    s_dbg_match_tagged = 2;
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(g_dbg_match_n, 7u);
    EXPECT_EQ(g_dbg_match_tagged, 2u);
    EXPECT_EQ(s_dbg_match_n + s_dbg_match_tagged, 0u);
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(g_dbg_match_n, 0u);
}

TEST_F(WsBackdrop, FullScreenRectanglesWidenOnNativeWideFramesOnly) {
    struct Case {
        int32_t x, y, w, h, want_x, want_w;
    } cases[] = {
        {0, 0, 320, 240, -53, 426},    // the whole picture
        {-8, -4, 340, 250, -61, 446},  // more than the whole picture
        {0, 0, 319, 240, 0, 319},      // one column short
        {0, 1, 320, 240, 0, 320},      // starts below the top
        {0, 0, 320, 239, 0, 320},      // ends above the bottom
    };
    for (const Case& c : cases) {
        int32_t x = c.x, w = c.w;
        ws_expand_fullscreen_rect(&x, c.y, &w, c.h);
        EXPECT_EQ(x, c.want_x) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(w, c.want_w) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    gpu_ws_configure(16, 9, 0, 0, 1);  // squeeze: no native-wide offset
    int32_t x = 0, w = 320;
    ws_expand_fullscreen_rect(&x, 0, &w, 240);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 320);
}

TEST_F(WsBackdrop, BackdropQuadsStretchOnlyWhenTheyCoverTheScreen) {
    struct Case {
        const char* what;
        int32_t xs[4], ys[4], want[4];
    } cases[] = {
        {"corners 0..319", {0, 319, 0, 319}, {0, 0, 64, 64}, {-53, 372, -53, 372}},
        {"within 24 of the edges", {24, 296, 24, 296}, {0, 0, 100, 100}, {-21, 341, -21, 341}},
        {"a vertex at mid height", {10, 310, 10, 310}, {0, 0, 200, 100}, {10, 310, 10, 310}},
        {"63 tall", {0, 319, 0, 319}, {0, 0, 63, 63}, {0, 319, 0, 319}},
        {"not reaching the right edge", {0, 295, 0, 295}, {0, 0, 64, 64}, {0, 295, 0, 295}},
        {"a vertex mid width", {0, 160, 0, 319}, {0, 0, 64, 64}, {0, 160, 0, 319}},
    };
    for (const Case& c : cases) {
        int32_t xs[4], ys[4];
        std::memcpy(xs, c.xs, sizeof xs);
        std::memcpy(ys, c.ys, sizeof ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        for (int k = 0; k < 4; k++) EXPECT_EQ(xs[k], c.want[k]) << c.what << " vertex " << k;
    }
    gpu_ws_configure(4, 3, 0, 0, 2);  // no offset at 4:3
    int32_t xs[4] = {0, 319, 0, 319}, ys[4] = {0, 0, 64, 64};
    ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(xs[0], 0);
    EXPECT_EQ(xs[1], 319);
}

TEST_F(WsBackdrop, BoundsWidenOverTheColumnsOfAShownFrameBuffer) {
    int32_t left = 0, right = 0;
    EXPECT_EQ(draw_area_host_x_bounds(&left, &right), 372);
    EXPECT_EQ(left, -53);
    EXPECT_EQ(draw_area_out_rect(-40, 20, 20, 10), 0);
    EXPECT_EQ(draw_area_out_rect(-80, 20, 20, 10), 1);
    EXPECT_EQ(draw_area_out_rect(372, 20, 4, 10), 0);
    EXPECT_EQ(draw_area_out_rect(373, 20, 4, 10), 1);
    EXPECT_EQ(draw_area_out_rect(0, 20, 0, 10), 1);   // empty
    EXPECT_EQ(draw_area_out_rect(0, 20, 10, 0), 1);   // empty
    EXPECT_EQ(draw_area_out_rect(0, 240, 10, 5), 1);  // below the area
    const int32_t xs_in[3] = {-60, -54, -53}, xs_out[3] = {-60, -54, -55}, ys[3] = {0, 10, 5};
    EXPECT_EQ(draw_area_out_bbox(xs_in, ys), 0);
    EXPECT_EQ(draw_area_out_bbox(xs_out, ys), 1);
    const int32_t ys_low[3] = {240, 250, 260};
    EXPECT_EQ(draw_area_out_bbox(xs_in, ys_low), 1);

    // A drawing area that is no frame buffer being shown keeps its bounds.
    draw_area(512, 0, 831, 239);
    EXPECT_EQ(draw_area_host_x_bounds(&left, &right), 831);
    EXPECT_EQ(left, 512);
    EXPECT_EQ(draw_area_out_rect(500, 20, 10, 10), 1);
    // Nor does a frame shown as 4:3.
    draw_area(0, 0, 319, 239);
    gpu_ws_set_full_2d(0);
    at_frame(2000);
    EXPECT_EQ(draw_area_host_x_bounds(&left, nullptr), 319);
    EXPECT_EQ(left, 0);
}

// The executors ask the widened bounds: a rectangle left of the drawing
// area reaches the left side column of the wide surface.
TEST_F(WsBackdrop, ARectangleLeftOfTheDrawingAreaReachesTheSideColumn) {
    ws_nw_sync_target();
    execute({0x600000F8u, 20u << 16 | (uint32_t(-40) & 0x7FFu), 10u << 16 | 20u});
    std::vector<uint32_t> row(426);
    ASSERT_GT(sw_render_wide_display(row.data(), 426 * 4, 0, 25, 1), 0);
    for (int col = 0; col < 60; col++)
        EXPECT_EQ(row[col], col >= 13 && col < 33 ? 0xFFFF0000u : 0xFF000000u) << col;
    sw_wide_configure(0, 0);
}

// A 16-wide textured rectangle tagged to repeat every 16 pixels, drawn at
// x 0 of a 320-pixel frame buffer.
TEST_F(WsBackdrop, RepeatRevealDrawsTheCopiesInTheRevealedColumns) {
    constexpr uint32_t kNode = 0x80004000u;
    // Texture: page 0 at VRAM (0, 256) is 15-bit; column u is colour u + 1.
    gpu_write_gp0(0xE1000000u | 1u << 8 | 4u << 0);  // page x 256, 15-bit colour
    for (uint32_t u = 0; u < 256; u++)
        for (uint32_t row = 0; row < 8; row++)
            gpu_get_vram()[row * 1024 + 256 + u] = uint16_t(u + 1);
    const std::vector<uint32_t> rect = {0x65808080u, 0x00000000u, 0x00000000u | 8u, 0x00080010u};
    put_packet(kNode, rect);
    gpu_ws_tag_repeat_rect(kNode, 16);
    ASSERT_EQ(g_gpu_ws_tags.ws_repeat_rect_tags[((kNode + 4) >> 2) & 0xFF].used, 1);
    ws_nw_sync_target();  // the wide surface of the frame buffer at x 0
    execute(rect, kNode + 4);
    // The wide surface: the rectangle at columns 53..68, copies from 0 to
    // 52 on the left, texture u = 8 + column offset within the period.
    std::vector<uint32_t> row(426);
    ASSERT_GT(sw_render_wide_display(row.data(), 426 * 4, 0, 0, 1), 0);
    for (int col = 0; col < 53; col++) {
        const int32_t x = col - 53;  // guest column
        const uint32_t u = 8 + uint32_t(((x % 16) + 16) % 16);
        const uint16_t texel = uint16_t(u + 1);
        const uint32_t r = texel & 31u;
        ASSERT_EQ(row[col], 0xFF000000u | ((r << 3) | (r >> 2)) << 16) << "column " << col;
    }
    sw_wide_configure(0, 0);
}

}  // namespace
