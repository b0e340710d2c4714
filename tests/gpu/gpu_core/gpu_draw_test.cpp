// Polygons, rectangles and lines: what reaches the renderer and what lands
// in VRAM through the software rasteriser.
#include <cstring>

#include "gpu_fixture.h"
#include "recording_backend.h"

namespace {

using Draw = GpuTest;

// Red sits in the low byte, and 0xFF >> 3 = 31, which is the colour seen in the recorded calls
// below.
constexpr uint32_t kRed = 0x0000FFu;  // 15-bit 0x001F

// The limits are on the distance between vertices, not on their positions: a span of 1023 by 511
// is drawn, and one more in either direction drops the triangle.
TEST_F(Draw, TriangleSizeLimitsAt1023And511) {
    struct Case {
        int x1, y2;
        bool drawn;
    };
    // With x1 = 1023 the vertices run from -512 to 511, a width of 1023. With x1 = 1024 the right
    // one is at 512 and the width is one too many.
    const Case cases[] = {{1023, 10, true}, {1024, 10, false}, {10, 511, true}, {10, 512, false}};
    for (const Case& c : cases) {
        UseRecordingBackend rec;
        // x is 11 bits signed: span the width from -512.
        gp0({0x20000000u | kRed, vertex(-512, 0), vertex(c.x1 - 512, 0), vertex(0, c.y2)});
        EXPECT_EQ(rec_calls("flat_tri").size(), c.drawn ? 1u : 0u) << c.x1 << " " << c.y2;
    }
}

TEST_F(Draw, QuadSplitsIntoTwoTrianglesAndKeepsTheHalfThatFits) {
    {
        UseRecordingBackend rec;
        gp0({0x28000000u | kRed, vertex(0, 0), vertex(10, 0), vertex(0, 10), vertex(10, 10)});
        // The halves are P0 P1 P2 and P2 P1 P3, sharing the edge from P1 to P2. The vertex order
        // is part of the expected text.
        const std::vector<std::string> want = {"flat_tri(0,0,10,0,0,10,31)",
                                               "flat_tri(0,10,10,0,10,10,31)"};
        EXPECT_EQ(rec_calls("flat_tri"), want);
    }
    {
        // P3 lies 1024 to the right of P2: only triangle A is drawn.
        UseRecordingBackend rec;
        gp0({0x28000000u | kRed, vertex(-400, 0), vertex(0, 0), vertex(-400, 10), vertex(624, 10)});
        const std::vector<std::string> want = {"flat_tri(-400,0,0,0,-400,10,31)"};
        EXPECT_EQ(rec_calls("flat_tri"), want);
    }
    // On the real rasteriser the surviving half covers its pixels.
    gp0({0xE5000000u | 200u});
    // The offset moves x by 200, so the first half has corners at x 199 and 299. The second half
    // spans from -1 to 1023, which is 1024 wide, and is dropped.
    gp0({0x28000000u | kRed, vertex(-1, 0), vertex(99, 0), vertex(-1, 100), vertex(1023, 100)});
    // (210, 10) lies in the upper left half; (290, 90) lies beyond the diagonal, where only the
    // dropped half would have drawn.
    EXPECT_EQ(px(210, 10), 0x001F);
    EXPECT_EQ(px(290, 90), 0);
}

TEST_F(Draw, SemiTransparentAxisAlignedFlatQuadIsOneRectangle) {
    {
        UseRecordingBackend rec;
        // The corners come right to left, yet the rectangle is recorded from its top left corner.
        // The same corners with the opaque opcode 0x28 below stay two triangles.
        gp0({0x2A000000u | kRed, vertex(10, 0), vertex(0, 0), vertex(10, 10), vertex(0, 10)});
        EXPECT_EQ(rec_calls("flat_rect"), std::vector<std::string>{"flat_rect(0,0,10,10,31)"});
        EXPECT_TRUE(rec_calls("flat_tri").empty());
        gp0({0x28000000u | kRed, vertex(10, 0), vertex(0, 0), vertex(10, 10), vertex(0, 10)});
        EXPECT_EQ(rec_calls("flat_tri").size(), 2u);
    }
    // Average blending over grey: every pixel is blended exactly once.
    gp0({0x020000F8u | 0xF800u | 0xF80000u, vertex(0, 0), 0x00400040u});  // white
    // Black averaged with white gives (0 + 31) / 2 = 15 in each channel, which is 0x3DEF. A pixel
    // on the diagonal blended twice would fall to 7 and be missing from the count.
    gp0({0x2A000000u, vertex(0, 0), vertex(32, 0), vertex(0, 32), vertex(32, 32)});
    EXPECT_EQ(count_px(0x3DEF, 0, 0, 32, 32), 32 * 32);
}

TEST_F(Draw, TexturedQuadThatIsARectangleIsDrawnAsOne) {
    struct Case {
        int u0, u1;
        const char* want;
    };
    // Ten texels over ten pixels need no scaling, so the first case is a plain rectangle. A
    // mirrored or doubled u range goes to the scaled call, which takes both texture corners. The
    // closing 257 is the page word 0x101.
    const Case cases[] = {
        {10, 20, "tex_rect(100,50,10,10,10,30,0,0,257)"},
        {20, 10, "tex_rect_scaled(100,50,10,10,20,30,10,40,0,0,257)"},
        {10, 30, "tex_rect_scaled(100,50,10,10,10,30,30,40,0,0,257)"},
    };
    for (const Case& c : cases) {
        UseRecordingBackend rec;
        const uint32_t page = 0x101u << 16;  // 15-bit texels at x 64
        gp0({0x2D000000u, vertex(100, 50), uint32_t(30 << 8 | c.u0), vertex(110, 50),
             page | uint32_t(30 << 8 | c.u1), vertex(100, 60), uint32_t(40 << 8 | c.u0),
             vertex(110, 60), uint32_t(40 << 8 | c.u1)});
        EXPECT_EQ(rec_calls("tex_"), std::vector<std::string>{c.want});
    }
    // Real pixels: a mirrored quad reads the texture right to left.
    for (int v = 0; v < 32; v++)
        for (int u = 0; u < 32; u++) set_px(64 + u, v, uint16_t(0x0400 | v << 5 | u));
    const uint32_t page = 0x101u << 16;
    gp0({0x2D000000u, vertex(300, 300), 0u, vertex(316, 300), page | 16u, vertex(300, 316),
         16u << 8, vertex(316, 316), 16u << 8 | 16u});
    // Opcode 0x2D uses texels unmodulated, so colours can be compared exactly. Each texel holds
    // its own u and v, and the 0x0400 bit keeps even the one at (0, 0) different from blank VRAM.
    EXPECT_EQ(px(300, 300), 0x0400);
    EXPECT_EQ(px(315, 315), 0x0400 | 15 << 5 | 15);
    gp0({0x2D000000u, vertex(400, 300), 16u, vertex(416, 300), page | 0u, vertex(400, 316),
         16u << 8 | 16u, vertex(416, 316), 16u << 8});
    // u runs from 16 down to 0 over 16 pixels, so the edge pixels may round to either neighbour:
    // 15 or 16 on the left, 0 or 1 on the right.
    EXPECT_GE(px(400, 300) & 31, 15);
    EXPECT_LE(px(415, 300) & 31, 1);
    // The page word of a textured polygon is the drawing environment's now.
    EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x101u);
}

TEST_F(Draw, ShadedTexturedTriangleFromAModBankNeedsOpenGl) {
    g_gpu_fake_bank = 7;
    gp0({0x34FFFFFFu, vertex(0, 0), 0u, 0xFFFFFFu, vertex(50, 0), 0x0102u << 16, 0xFFFFFFu,
         vertex(0, 50), 0u});
    EXPECT_EQ(count_px(0), 1024 * 512);
    EXPECT_EQ(gpu_fake_count("gl_renderer_select_texture_bank"), 0);
    UseRecordingBackend rec;
    gp0({0x34FFFFFFu, vertex(0, 0), 0u, 0xFFFFFFu, vertex(50, 0), 0x0102u << 16, 0xFFFFFFu,
         vertex(0, 50), 0u});
    EXPECT_EQ(rec_calls("shaded_tex_tri").size(), 1u);
    // The last selection is bank 0, so the mod bank does not stay selected for later draws.
    EXPECT_EQ(gpu_fake_last("gl_renderer_select_texture_bank")->a, 0);
}

TEST_F(Draw, TextureCorrectionWeighsVerticesByDepth) {
    UseRecordingBackend rec;
    // One command word, then a vertex and a texture word for each corner: seven words, with the
    // vertices at words 1, 3 and 5.
    const uint32_t tri[] = {0x24000000u, vertex(0, 0), 0u, vertex(10, 0), 0u, vertex(0, 10), 0u};
    auto send = [&] {
        for (uint32_t w : tri) gpu_write_gp0(w);
    };
    uint64_t c0, a0, d0, n0, m0, calls, applied, disabled, no_address, misses;
    // The statistics are running totals, so the checks below use differences from these starting
    // values.
    gpu_texture_correction_stats(&c0, &a0, &d0, &n0, &m0);
    send();  // correction off
    gpu_texture_correction_set(1);
    send();  // no packet address
    gpu_set_gp0_source(0x80010000u);
    // The nearest vertex gets weight 1000 and the others shrink with depth: 1000 * 100 / 200 = 500
    // and 1000 * 100 / 400 = 250.
    g_gpu_fake_depth[0] = 100;
    g_gpu_fake_depth[1] = 200;
    g_gpu_fake_depth[2] = 400;
    g_gpu_fake_depth_next = 0;
    send();
    g_gpu_fake_depth_next = 2;  // second vertex misses
    send();
    gpu_texture_correction_stats(&calls, &applied, &disabled, &no_address, &misses);
    // Each of the four triangles counts as one call and falls under exactly one outcome: disabled,
    // no address, applied or missed. Only the applied one may send weights to the renderer.
    EXPECT_EQ(calls - c0, 4u);
    EXPECT_EQ(disabled - d0, 1u);
    EXPECT_EQ(no_address - n0, 1u);
    EXPECT_EQ(applied - a0, 1u);
    EXPECT_EQ(misses - m0, 1u);
    EXPECT_EQ(rec_calls("perspective"), std::vector<std::string>{"perspective(1000,500,250)"});
    // The vertex words are looked up at their own guest addresses.
    const GpuFakeCall* first = nullptr;
    for (const auto& c : g_gpu_fake_calls)
        if (c.fn == "gte_precision_load_word") {
            first = &c;
            break;
        }
    ASSERT_NE(first, nullptr);
    // The first vertex is word 1 of the packet, so its address is 0x80010000 + 4. The lookup
    // receives it without the segment bits, as 0x10004.
    EXPECT_EQ(first->a, 0x10004);
    gpu_texture_correction_set(0);
}

// The texture coordinates step one texel per pixel, so this quad would normally become a
// rectangle. That would discard precise corner positions, so a probe result of 2 must keep the
// triangles, while 1 still allows the rectangle.
TEST_F(Draw, PreciseCornersKeepATexturedQuadAsTriangles) {
    UseRecordingBackend rec;
    auto send = [] {
        gp0({0x2D000000u, vertex(100, 50), 10u, vertex(110, 50), 20u, vertex(100, 60),
             10u << 8 | 10u, vertex(110, 60), 10u << 8 | 20u});
    };
    gpu_texture_correction_set(1);
    send();  // no packet address: no probe
    EXPECT_EQ(rec_calls("tex_rect").size(), 1u);
    gpu_set_gp0_source(0x80020000u);
    g_gpu_fake_precise = 2;
    send();
    EXPECT_EQ(rec_calls("tex_tri").size(), 2u);
    EXPECT_EQ(gpu_fake_last("pgxp_note_rect_bypass")->a, 1);
    // The fourth vertex is word 7 of the packet, after the command word and three vertex and
    // texture pairs, so the last probe is 28 bytes past the start.
    EXPECT_EQ(gpu_fake_last("pgxp_probe_precise_vertex")->a, 0x80020000 + 4 * 7);
    g_gpu_fake_precise = 1;
    send();
    // The count goes from one to two, which shows that the precise quad in between added no
    // rectangle.
    EXPECT_EQ(rec_calls("tex_rect").size(), 2u);
    gpu_texture_correction_set(0);
}

TEST_F(Draw, FlatRectangleSizeWordsClampWhileTexturedOnesWrap) {
    UseRecordingBackend rec;
    // The size word asks for 1024 by 512. The flat rectangle is held at 1023 by 511, but both
    // textured sizes wrap to 0 and nothing is drawn.
    gp0({0x60000000u | kRed, vertex(0, 0), 0x02000400u});
    gp0({0x64000000u, vertex(0, 0), 0u, 0x02000400u});
    EXPECT_EQ(rec_calls("flat_rect"), std::vector<std::string>{"flat_rect(0,0,1023,511,31)"});
    EXPECT_TRUE(rec_calls("tex_rect").empty());
}

TEST_F(Draw, RectanglesOutsideTheDrawingArea) {
    // The drawing area runs from (100, 100) to (200, 200). Whether a rectangle wholly outside it
    // is still sent to the renderer depends on its kind and size.
    gp0({0xE3000000u | 100u << 10 | 100u, 0xE4000000u | 200u << 10 | 200u});
    UseRecordingBackend rec;
    gp0({0x68000000u | kRed, vertex(50, 50)});  // flat 1x1: tested
    gp0({0x70000000u | kRed, vertex(50, 50)});  // flat 8x8: tested
    gp0({0x78000000u | kRed, vertex(50, 50)});  // flat 16x16: not tested
    gp0({0x6C000000u, vertex(50, 50), 0u});     // textured 1x1: not tested
    gp0({0x74000000u, vertex(50, 50), 0u});     // textured 8x8: tested
    // Eight pixels from 93 cover 93 to 100, so just one corner pixel touches the area.
    gp0({0x74000000u, vertex(93, 93), 0u});     // reaches x 100: drawn
    const std::vector<std::string> want = {"flat_rect(50,50,16,16,31)",
                                           "tex_rect(50,50,1,1,0,0,0,0,0)",
                                           "tex_rect(93,93,8,8,0,0,0,0,0)"};
    // Flat calls are gathered before textured ones, so the list fixes the order within each kind,
    // not between the two.
    std::vector<std::string> got = rec_calls("flat_rect");
    for (const auto& s : rec_calls("tex_rect")) got.push_back(s);
    EXPECT_EQ(got, want);
}

TEST_F(Draw, LinesUpTo1023WideAreDrawn) {
    struct Case {
        uint32_t op;
        int x1;
        bool drawn;
    };
    const Case cases[] = {
        {0x40, 1023, true}, {0x40, 1024, false}, {0x50, 1023, true}, {0x50, 1024, false}};
    for (const Case& c : cases) {
        UseRecordingBackend rec;
        if (c.op == 0x40)
            gp0({0x40000000u | kRed, vertex(-512, 7), vertex(c.x1 - 512, 7)});
        else
            gp0({0x50000000u | kRed, vertex(-512, 7), 0xFF0000u, vertex(c.x1 - 512, 7)});
        // Counts whatever was recorded apart from the blend state calls, so one check serves flat
        // and shaded lines alike.
        EXPECT_EQ(g_rec.size() - rec_calls("semi").size(), c.drawn ? 1u : 0u) << c.x1;
    }
    gp0({0x40000000u | kRed, vertex(0, 7), vertex(1023, 7)});
    EXPECT_EQ(count_px(0x001F, 0, 7, 1024, 1), 1024);
}

TEST_F(Draw, ShadedQuadCaptureRecordsOffsetVertices) {
    gp0({0xE5000000u | 5u | 3u << 11});
    gpu_arm_shaded_quad_capture();
    gp0({0x38000001u, vertex(0, 0), 0x000002u, vertex(10, 0), 0x000003u, vertex(0, 10), 0x000004u,
         vertex(10, 10)});
    const GpuShadedQuadRecord* r = nullptr;
    ASSERT_EQ(gpu_get_shaded_quad_capture(&r), 1u);
    // The capture holds positions after the drawing offset of (5, 3): 10 + 5 = 15 here and 10 + 3
    // = 13 below.
    EXPECT_EQ(r[0].x[1], 15);
    EXPECT_EQ(r[0].y[3], 13);
    EXPECT_EQ(r[0].colour[3], 4u);
    gp0({0x38000001u, vertex(0, 0), 0x000002u, vertex(10, 0), 0x000003u, vertex(0, 10), 0x000004u,
         vertex(10, 10)});
    EXPECT_EQ(gpu_get_shaded_quad_capture(&r), 1u);  // disarmed by the read
}

}  // namespace

namespace {

using WideDraw = GpuTest;

TEST_F(WideDraw, SqueezedRectangleAroundItsAnchor) {
    UseRecordingBackend rec;
    g_gpu_ws.ws_mode = 1;
    // A ratio of 3/4 around anchor 0 moves x from 100 to 75 and narrows 40 pixels to 30. Height
    // and texture range stay whole, so u still runs from 4 to 44.
    g_gpu_ws.ws_xnum = 3;
    g_gpu_ws.ws_xden = 4;
    g_gpu_fake_anchor = 0;
    gp0({0x65000000u, vertex(100, 20), 0x00000504u, 0x000A0028u});  // 40 x 10 at u 4, v 5
    EXPECT_EQ(rec_calls("tex_rect"),
              std::vector<std::string>{"tex_rect_scaled(75,20,30,10,4,5,44,15,0,0,0)"});
    EXPECT_EQ(gpu_fake_count("ws_repeat_textured_rect_reveal"), 1);
    // A textured quad tagged with the same anchor is squeezed vertex by vertex.
    gp0({0x2D000000u, vertex(100, 50), 0u, vertex(-100, 50), 40u, vertex(100, 60), 10u << 8,
         vertex(-100, 60), 10u << 8 | 40u});
    // The corners at 100 and -100 move to 75 and -75, giving a width of 150. The left edge carries
    // u 40, so the range runs backwards from 40 to 0.
    EXPECT_EQ(rec_calls("tex_rect_scaled").back(),
              "tex_rect_scaled(-75,50,150,10,40,0,0,10,0,0,0)");
    // Without a squeeze ratio the same rectangle is drawn as it is.
    g_gpu_ws.ws_mode = 0;
    g_gpu_ws.ws_xnum = g_gpu_ws.ws_xden = 1;
    gp0({0x65000000u, vertex(100, 20), 0x00000504u, 0x000A0028u});
    EXPECT_EQ(rec_calls("tex_rect").back(), "tex_rect(100,20,40,10,4,5,0,0,0)");
}

TEST_F(WideDraw, FullScreenFlatQuadIsOneRectangle) {
    UseRecordingBackend rec;
    g_gpu_ws.ws_mode = 1;
    // The quad overshoots the screen, and the rectangle keeps its full extent: 330 + 10 = 340 wide
    // and 250 + 5 = 255 high.
    gp0({0x28000000u | kRed, vertex(-10, -5), vertex(330, -5), vertex(-10, 250), vertex(330, 250)});
    EXPECT_EQ(rec_calls("flat_"), std::vector<std::string>{"flat_rect(-10,-5,340,255,31)"});
    // One pixel short of the display height: two triangles.
    gp0({0x28000000u | kRed, vertex(-10, -5), vertex(330, -5), vertex(-10, 239), vertex(330, 239)});
    EXPECT_EQ(rec_calls("flat_tri").size(), 2u);
}

TEST_F(WideDraw, HostAreaSpritesAreMirroredOnRequestAndBanksNeedOpenGl) {
    // The 64 bytes hold two records of 32 bytes, one for each sprite below.
    g_gpu_ws.g_bg2d_host_base = 0x00100000u;
    g_gpu_ws.g_bg2d_host_size = 64;
    // The flags word is at byte 28 of a record and the bank word at byte 16, with the bank number
    // in its upper half.
    auto record = [](uint32_t at, uint32_t flags, uint32_t bank_word) {
        std::memcpy(g_gpu_fake_ram + at + 28, &flags, 4);
        std::memcpy(g_gpu_fake_ram + at + 16, &bank_word, 4);
    };
    record(0x100000, 0xCB344247u, 0);            // background marker, mirrored
    record(0x100020, 0x4B344248u, 0x00070000u);  // sprite marker with bank 7
    {
        UseRecordingBackend rec;
        // The packet address lies 4 bytes into its record, which is how the draw finds the flags
        // and bank belonging to it.
        gpu_set_gp0_source(0x80100004u);
        gp0({0x7D000000u, vertex(30, 40), 0x00000302u});
        // The sprite starts at u 2 and is 16 wide, so mirrored it begins at 2 + 15 = 17 and ends,
        // exclusively, at 1.
        EXPECT_EQ(rec_calls("tex_rect"),
                  std::vector<std::string>{"tex_rect_scaled(30,40,16,16,17,3,1,19,0,0,0)"});
        gpu_set_gp0_source(0x80100024u);
        gp0({0x7D000000u, vertex(30, 40), 0x00000302u});
        EXPECT_EQ(rec_calls("tex_rect").back(), "tex_rect(30,40,16,16,2,3,0,0,0)");
        EXPECT_EQ(gpu_fake_last("gl_renderer_select_texture_bank_live_clut")->a, 7);
        // Selecting bank 0 afterwards keeps bank 7 from applying to the next draw.
        EXPECT_EQ(gpu_fake_last("gl_renderer_select_texture_bank")->a, 0);
    }
    // The software renderer has no banks: the sprite is dropped.
    for (int v = 0; v < 4; v++) set_px(v, 3, 0x7FFF);
    // The packet address still points at the second record, so this is the bank 7 sprite again.
    gp0({0x7D000000u, vertex(30, 40), 0x00000302u});
    EXPECT_EQ(count_px(0, 30, 40, 16, 16), 256);
}

}  // namespace
