#include <algorithm>
#include <random>
#include <vector>

#include "golden_png.h"
#include "runtime/gpu/sw/sw_raster.h"
#include "runtime/gpu/sw/sw_span_avx2.h"
#include "sw_fixture.h"

namespace {

constexpr int kClut4Y = 500, kClut8Y = 501;
constexpr int kPage4 = 4, kPage8 = 5, kPage15 = 6;  // columns 256, 320, 384
constexpr int kTex4 = kPage4 | (0 << 7), kTex8 = kPage8 | (1 << 7), kTex15 = kPage15 | (2 << 7);

class Texturing : public SwRaster {
protected:
    void SetUp() override {
        SwRaster::SetUp();
        // 16-entry CLUT: entry 0 transparent, the rest a colour wheel.
        for (int i = 1; i < 16; ++i) px(i, kClut4Y) = rgb15(i * 2, 31 - i * 2, (i * 5) & 31);
        // 256-entry CLUT: entry 0 transparent, then a ramp.
        for (int i = 1; i < 256; ++i) px(i, kClut8Y) = rgb15(i >> 3, (i * 3) & 31, 31 - (i >> 3));
        // 16 x 16 texels each: 4-bit blocks of 4 x 4 (block 0 transparent),
        // an 8-bit gradient, and a 15-bit picture with bit 15 on the diagonal.
        for (int v = 0; v < 16; ++v)
            for (int u = 0; u < 16; ++u) {
                set4(u, v, (u / 4 + (v / 4) * 4) & 15);
                set8(u, v, (u * 16 + v) & 255);
                px(kPage15 * 64 + u, v) = rgb15(u * 2, v * 2, 31 - u) | (u == v ? 0x8000 : 0);
            }
    }
    void set4(int u, int v, int index) {
        uint16_t& w = px(kPage4 * 64 + u / 4, v);
        w = static_cast<uint16_t>((w & ~(15 << ((u & 3) * 4))) | (index << ((u & 3) * 4)));
    }
    void set8(int u, int v, int index) {
        uint16_t& w = px(kPage8 * 64 + u / 2, v);
        w = static_cast<uint16_t>((w & ~(255 << ((u & 1) * 8))) | (index << ((u & 1) * 8)));
    }
};

TEST_F(Texturing, DepthsCluts4And8BitAndWindowGolden) {
    const int y = 100;
    sw_draw_textured_rect(0, y, 16, 16, 0, 0, 0, kClut4Y, kTex4);
    sw_draw_textured_rect(20, y, 16, 16, 0, 0, 0, kClut8Y, kTex8);
    sw_draw_textured_rect(40, y, 16, 16, 0, 0, 0, 0, kTex15);
    // The same three textures on triangles, one mapped rotated as a quad.
    sw_draw_textured_triangle(60, y, 0, 0, 76, y, 16, 0, 60, y + 16, 0, 16, 0, kClut4Y, kTex4);
    sw_draw_textured_triangle(80, y + 8, 0, 0, 88, y, 15, 0, 96, y + 8, 15, 15, 0, kClut8Y, kTex8);
    sw_draw_textured_triangle(80, y + 8, 0, 0, 96, y + 8, 15, 15, 88, y + 16, 0, 15, 0, kClut8Y,
                              kTex8);
    // Texture window: mask 1 with offset 1 pins texel bit 3 on in both axes.
    sw_set_texture_window(1 | (1 << 5) | (1 << 10) | (1 << 15));
    sw_draw_textured_rect(0, y + 20, 16, 16, 0, 0, 0, kClut4Y, kTex4);
    sw_set_texture_window(0);
    // Modulation (248, 128, 64), and raw texture ignoring it.
    sw_set_color_modulation(248, 128, 64, 0);
    sw_draw_textured_rect(20, y + 20, 16, 16, 0, 0, 0, 0, kTex15);
    sw_set_color_modulation(248, 128, 64, 1);
    sw_draw_textured_rect(40, y + 20, 16, 16, 0, 0, 0, 0, kTex15);
    sw_set_color_modulation(128, 128, 128, 0);
    // Shaded textured triangle: white, dark and red corners.
    sw_draw_shaded_textured_triangle(60, y + 20, 0, 0, 0xFFFFFF, 76, y + 20, 16, 0, 0x202020, 60,
                                     y + 36, 0, 16, 0x0000FF, 0, 0, kTex15, 0);
    // Bilinear: four texels stretched to 16 x 16.
    sw_set_texture_filter(1);
    sw_draw_textured_rect_scaled(80, y + 20, 16, 16, 0, 0, 4, 4, 0, 0, kTex15);
    sw_set_texture_filter(0);
    EXPECT_TRUE(MatchesGolden(vram(), 0, y, 96, 36, "textures"));
}

TEST_F(Texturing, TexelAddressing) {
    // 4-bit at u = 5: bits 4-7 of the word at page column base + 1.
    px(kPage4 * 64 + 1, 40) = 0x00A0;
    px(10, kClut4Y) = 0x1234;
    EXPECT_EQ(texel_fetch(5, 40, kTex4, 0, kClut4Y), 0x1234);
    // 8-bit at odd u: the high byte.
    px(kPage8 * 64 + 3, 40) = 0x7B00;
    px(0x7B, kClut8Y) = 0x0F0F;
    EXPECT_EQ(texel_fetch(7, 40, kTex8, 0, kClut8Y), 0x0F0F);
    // Page Y adds 256 rows; CLUT columns wrap at the right edge.
    px(kPage15 * 64 + 2, 256 + 3) = 0x4321;
    EXPECT_EQ(texel_fetch(2, 3, kTex15 | 16, 0, 0), 0x4321);
    px(kPage4 * 64, 300) = 0x0003;
    px(2, 7) = 0x0777;  // CLUT at x 1023: index 3 wraps to column 2
    EXPECT_EQ(texel_fetch(0, 300 - 256, kTex4 | 16, 1023, 7), 0x0777);
    // Depth 3 reads 15-bit texels like depth 2.
    EXPECT_EQ(texel_fetch(2, 3, kPage15 | 16 | (3 << 7), 0, 0), 0x4321);
}

TEST_F(Texturing, TextureWindowRepeatsAndOffsets) {
    // 15-bit texel at column u of row 60 holds u + 1.
    for (int u = 0; u < 256; ++u) px((kPage15 * 64 + u) & 1023, 60) = static_cast<uint16_t>(u + 1);
    struct Case {
        uint32_t window;
        int u, expected_u;
    };
    const Case cases[] = {
        {1 | (1 << 10), 0, 8},   {1 | (1 << 10), 7, 15},  {1 | (1 << 10), 8, 8},
        {1 | (1 << 10), 15, 15}, {1 | (1 << 10), 16, 24}, {1, 12, 4},  // offset 0 clears the bit
        {3 | (2 << 10), 30, 22}, {0, 200, 200},
    };
    for (const Case& c : cases) {
        sw_set_texture_window(c.window);
        EXPECT_EQ(texel_fetch(c.u, 60, kTex15, 0, 0), c.expected_u + 1)
            << "window " << c.window << " u " << c.u;
    }
}

TEST_F(Texturing, ModulationScalesAndSaturates) {
    const uint16_t texel = rgb15(10, 20, 31);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) px(kPage15 * 64 + x, 64 + y) = texel;
    struct Case {
        int r, g, b;
        uint16_t expected;
    };
    const Case cases[] = {
        {128, 128, 128, texel},              // 16: neutral
        {255, 248, 255, rgb15(19, 31, 31)},  // 31/16, truncated, saturating
        {64, 0, 7, rgb15(5, 0, 0)},          // 8 halves; 0 and 7 >> 3 give black
    };
    for (const Case& c : cases) {
        sw_set_color_modulation(c.r, c.g, c.b, 0);
        sw_draw_textured_rect(0, 0, 1, 1, 0, 64, 0, 0, kTex15);
        EXPECT_EQ(px(0, 0), c.expected) << c.r << "," << c.g << "," << c.b;
    }
}

TEST_F(Texturing, TexelBit15SelectsBlendingAndNeverReachesVram) {
    px(kPage15 * 64, 70) = rgb15(8, 8, 8) | 0x8000;
    px(kPage15 * 64 + 1, 70) = rgb15(8, 8, 8);
    px(0, 0) = px(1, 0) = rgb15(4, 4, 4);
    sw_set_semi_transparency(1, 1);
    sw_draw_textured_rect(0, 0, 2, 1, 0, 70, 0, 0, kTex15);
    EXPECT_EQ(px(0, 0), rgb15(12, 12, 12));  // blended, bit 15 gone
    EXPECT_EQ(px(1, 0), rgb15(8, 8, 8));     // opaque texel: plain copy
    sw_set_semi_transparency(0, 1);
    sw_draw_textured_rect(0, 0, 2, 1, 0, 70, 0, 0, kTex15);
    EXPECT_EQ(px(0, 0), rgb15(8, 8, 8));
}

TEST_F(Texturing, BilinearFilter) {
    const int v = 80;
    auto set = [&](int u, int tv, uint16_t c) { px(kPage15 * 64 + u, v + tv) = c; };
    // Texel (4,1) transparent with opaque neighbours: the sample is transparent.
    set(3, 1, 0x7FFF), set(5, 1, 0x7FFF), set(4, 0, 0x7FFF), set(4, 2, 0x7FFF);
    EXPECT_EQ(texel_fetch_bilinear(4.2f, v + 1.2f, kTex15, 0, 0), 0);
    // Opaque (4,1) whose neighbours towards the sample point are all 0.
    set(4, 1, rgb15(9, 3, 27));
    set(3, 1, 0), set(4, 0, 0), set(3, 0, 0);
    EXPECT_EQ(texel_fetch_bilinear(4.2f, v + 1.2f, kTex15, 0, 0), rgb15(9, 3, 27));
    // Halfway between two texels: the average, and bit 15 from half the weight.
    set(10, 1, rgb15(10, 0, 0));
    set(9, 1, rgb15(21, 0, 0) | 0x8000);
    EXPECT_EQ(texel_fetch_bilinear(10.0f, v + 1.5f, kTex15, 0, 0), rgb15(15, 0, 0) | 0x8000);
    // At a texel centre only that texel counts.
    EXPECT_EQ(texel_fetch_bilinear(10.5f, v + 1.5f, kTex15, 0, 0), rgb15(10, 0, 0));
}

TEST_F(Texturing, FilterClampRanges) {
    struct Case {
        const char* what;
        int xs[3], ys[3], us[3], vs[3];
        int lim[4];
    };
    const Case tris[] = {
        {"axis aligned, growing", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, {0, 0, 15, 15}},
        {"mirrored U", {0, 16, 0}, {0, 0, 16}, {16, 0, 16}, {0, 0, 16}, {1, 0, 16, 15}},
        {"clockwise, same mapping", {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 15, 15}},
        {"rotated: both gradients", {0, 16, 0}, {0, 0, 16}, {0, 16, 8}, {0, 8, 16}, {0, 0, 16, 16}},
    };
    for (const Case& c : tris) {
        raster_set_uv_limits_triangle(c.xs, c.ys, c.us, c.vs);
        EXPECT_EQ(std::vector<int>(g_uv_lim, g_uv_lim + 4), std::vector<int>(c.lim, c.lim + 4))
            << c.what;
    }
    struct RectCase {
        const char* what;
        void (*draw)();
        int lim[4];
    };
    const RectCase rects[] = {
        {"sprite 16x8 at 32,64",
         [] { sw_draw_textured_rect(0, 0, 16, 8, 32, 64, 0, 0, kTex15); },
         {32, 64, 47, 71}},
        {"sprite crossing 256",
         [] { sw_draw_textured_rect(0, 0, 10, 4, 250, 0, 0, 0, kTex15); },
         {0, 0, 255, 3}},
        {"mirrored stretch",
         [] { sw_draw_textured_rect_scaled(0, 0, 16, 16, 15, 0, -5, 16, 0, 0, kTex15); },
         {0, 0, 255, 15}},
        {"shrinking stretch",
         [] { sw_draw_textured_rect_scaled(0, 0, 16, 16, 20, 8, 4, 4, 0, 0, kTex15); },
         {5, 5, 20, 8}},
    };
    sw_set_texture_filter(1);
    for (const RectCase& c : rects) {
        c.draw();
        EXPECT_EQ(std::vector<int>(g_uv_lim, g_uv_lim + 4), std::vector<int>(c.lim, c.lim + 4))
            << c.what;
    }
}

// A floor seen at an angle: the far (top) edge is narrow and its vertices have
// a quarter of the near edge's weight. Perspective keeps the 4 x 4 blocks of
// the checker in rows that shrink towards the top; the affine copy on the
// right bends them along the shared diagonal.
TEST_F(Texturing, PerspectiveQuadGolden) {
    const int y = 200;
    for (int pass = 0; pass < 2; ++pass) {
        const int x = pass * 50;
        const float far = pass == 0 ? 0.25f : 1.0f;
        sw_set_perspective_triangle(1, far, far, 1.0f);
        sw_draw_textured_triangle(x + 16, y, 0, 0, x + 32, y, 16, 0, x, y + 40, 0, 16, 0, kClut4Y,
                                  kTex4);
        sw_set_perspective_triangle(1, far, 1.0f, 1.0f);
        sw_draw_textured_triangle(x + 32, y, 16, 0, x + 48, y + 40, 16, 16, x, y + 40, 0, 16, 0,
                                  kClut4Y, kTex4);
    }
    EXPECT_TRUE(MatchesGolden(vram(), 0, y, 98, 40, "perspective"));
}

TEST_F(Texturing, PerspectiveWithEqualWeightsMatchesAffine) {
    auto draw = [] {
        sw_draw_textured_triangle(0, 0, 0, 0, 40, 3, 15, 0, 5, 37, 0, 15, 0, kClut8Y, kTex8);
    };
    draw();
    const std::vector<uint16_t> affine = vram_;
    SetUp();
    sw_set_perspective_triangle(1, 0.5f, 0.5f, 0.5f);
    draw();
    EXPECT_EQ(vram_, affine);
    SetUp();
    sw_set_perspective_triangle(1, 1.0f, 0.1f, 0.1f);
    draw();
    EXPECT_NE(vram_, affine);
    // The corner near the heavy vertex keeps its texel either way.
    EXPECT_EQ(px(1, 1), affine[1 * 1024 + 1]);
}

// The AVX2 span stages against the SSE2 ones through the drawing operations:
// random textured triangles over random texture pages, each way of sampling,
// shading and blending, must leave the same VRAM on every road.
TEST_F(Texturing, BothSpanRoadsDrawTheSamePictures) {
    if (!raster_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
    // The last two draw over their own CLUT row, which later pixels read.
    struct Mode {
        int texpage, filter, shaded, perspective, semi, clut_x, clut_y;
    };
    const Mode modes[] = {
        {kTex4, 0, 0, 0, 0, 0, kClut8Y},  {kTex8, 0, 1, 1, 0, 0, kClut8Y},
        {kTex15, 0, 0, 1, 2, 0, kClut8Y}, {kTex4, 1, 1, 0, 1, 0, kClut8Y},
        {kTex8, 1, 0, 1, 0, 0, kClut8Y},  {kTex15, 1, 1, 0, 3, 0, kClut8Y},
        {kTex4, 1, 1, 0, 0, 0, kClut8Y},  {kTex15, 1, 0, 0, 0, 0, kClut8Y},
        {kTex15, 1, 1, 1, 0, 0, kClut8Y}, {kTex8, 1, 1, 0, 0, 0, kClut8Y},
        {kTex4, 0, 0, 0, 0, 96, 330},     {kTex8, 0, 1, 0, 1, 64, 330},
    };
    std::mt19937 rng(4343);
    std::uniform_int_distribution<int> word(0, 0xFFFF), pos(-20, 400), tex(-10, 270), pick(0, 7);
    std::vector<uint16_t> start(1024 * 512);
    for (uint16_t& w : start) w = pick(rng) == 0 ? 0 : static_cast<uint16_t>(word(rng));
    for (const Mode& m : modes) {
        SCOPED_TRACE(testing::Message() << "texpage " << m.texpage << " filter " << m.filter);
        struct Tri {
            int x[3], y[3], u[3], v[3];
            uint32_t c[3];
        };
        std::vector<Tri> tris(12);
        for (Tri& t : tris)
            for (int k = 0; k < 3; ++k)
                t.x[k] = pos(rng), t.y[k] = 256 + pos(rng) / 2, t.u[k] = tex(rng),
                t.v[k] = tex(rng), t.c[k] = static_cast<uint32_t>(word(rng) * 257);
        // And small ones, up to 33 columns wide, whose rows are all short on
        // every road (some at the clip's edge).
        std::uniform_int_distribution<int> near(0, 33);
        for (int i = 0; i < 12; ++i) {
            Tri t;
            const int x = pos(rng), y = 256 + pos(rng) / 2;
            for (int k = 0; k < 3; ++k)
                t.x[k] = x + near(rng), t.y[k] = y + near(rng), t.u[k] = tex(rng),
                t.v[k] = tex(rng), t.c[k] = static_cast<uint32_t>(word(rng) * 257);
            tris.push_back(t);
        }
        // And quads square to the texture, as sprites drawn as polygons are:
        // v alike along each row, which the filter takes once per row.
        for (int i = 0; i < 6; ++i) {
            const int x = pos(rng), y = 256 + pos(rng) / 2, w = 1 + 4 * near(rng),
                      h = 1 + 2 * near(rng);
            const int u = tex(rng), v = tex(rng), u1 = tex(rng), v1 = tex(rng);
            const uint32_t c = static_cast<uint32_t>(word(rng) * 257);
            tris.push_back(Tri{{x, x + w, x}, {y, y, y + h}, {u, u1, u}, {v, v, v1}, {c, c, c}});
            tris.push_back(
                Tri{{x + w, x + w, x}, {y, y + h, y + h}, {u1, u1, u}, {v, v1, v1}, {c, c, c}});
        }
        // Roads: SSE2, AVX2 with the AVX-512 CLUT lookup where the CPU has
        // it, AVX2 alone.
        std::vector<uint16_t> pictures[3];
        for (int road = 0; road < 3; ++road) {
            vram_ = start;
            const bool before = raster_set_avx2(road != 0);
            const bool before512 = raster_set_avx512(road == 1);
            sw_set_texture_filter(m.filter);
            sw_set_semi_transparency(m.semi != 0, m.semi);
            sw_set_color_modulation(200, 100, 160, 0);
            for (const Tri& t : tris) {
                if (m.perspective) sw_set_perspective_triangle(1, 1.0f, 0.3f, 0.6f);
                if (m.shaded)
                    sw_draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1],
                                                     t.y[1], t.u[1], t.v[1], t.c[1], t.x[2], t.y[2],
                                                     t.u[2], t.v[2], t.c[2], m.clut_x, m.clut_y,
                                                     m.texpage, 0);
                else
                    sw_draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1],
                                              t.u[1], t.v[1], t.x[2], t.y[2], t.u[2], t.v[2],
                                              m.clut_x, m.clut_y, m.texpage);
            }
            raster_set_avx512(before512);
            raster_set_avx2(before);
            pictures[road] = vram_;
        }
        EXPECT_NE(pictures[0], start);
        EXPECT_TRUE(pictures[0] == pictures[1]);
        EXPECT_TRUE(pictures[0] == pictures[2]);
    }
}

// The span stages on one road for its life (0 SSE2, 1 AVX2 with AVX-512
// where the CPU has it, 2 AVX2 alone), the road before after it.
struct OnRoad {
    bool avx2, avx512;
    explicit OnRoad(int road)
        : avx2(raster_set_avx2(road != 0)), avx512(raster_set_avx512(road == 1)) {}
    ~OnRoad() {
        raster_set_avx512(avx512);
        raster_set_avx2(avx2);
    }
};

// The VRAM that draw leaves from start on a road, filtering and modulating.
template <class Draw>
std::vector<uint16_t> filtered_on_road(std::vector<uint16_t>& vram,
                                       const std::vector<uint16_t>& start, int road, Draw draw) {
    vram = start;
    const OnRoad on(road);
    sw_set_texture_filter(1);
    sw_set_color_modulation(200, 100, 160, 0);
    draw();
    sw_set_texture_filter(0);
    return vram;
}

// Filtered quads square to the texture (v alike along each row, u running
// either way and across the page's end) over texels that are never
// transparent, where the AVX-512 road mixes each row's texel columns down
// once: every road must leave the same VRAM. The modes take pages at VRAM's
// right edge (whose columns wrap), windows, texels with and without bit 15,
// a few transparent ones (the rows that meet them mix one pixel at a time),
// shading and blending.
TEST_F(Texturing, FilteredRowsOfOneVDrawTheSamePicturesOnEveryRoad) {
    if (!raster_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
    struct Mode {
        int texpage, window, bit15, zeros, shaded, semi;
    };
    const Mode modes[] = {
        {kTex15, 0, 0, 0, 0, 0},        {kTex15, 0, 1, 0, 1, 2},
        {15 | (2 << 7), 0, 1, 0, 0, 0}, {kTex15, 0x2108, 1, 0, 0, 0},
        {kTex15, 0, 0, 1, 0, 0},        {kTex8, 0, 1, 0, 0, 0},
        {kTex8, 0, 0, 0, 1, 4},         {15 | (1 << 7), 0, 1, 0, 0, 0},
        {kTex8, 0x4A52, 1, 0, 0, 0},    {kTex4, 0, 1, 0, 0, 0},
        {kTex4, 0, 0, 0, 1, 0},         {15 | (0 << 7), 0, 1, 1, 0, 1},
        {kTex4, 0x2108, 0, 0, 0, 0},
    };
    std::mt19937 rng(4345);
    std::uniform_int_distribution<int> word(0, 0xFFFF), pos(-20, 400), tex(-10, 270),
        width(24, 260), height(1, 40), pick(0, 255);
    for (const Mode& m : modes) {
        SCOPED_TRACE(testing::Message()
                     << "texpage " << m.texpage << " window " << m.window << " zeros " << m.zeros);
        std::vector<uint16_t> start(1024 * 512);
        for (uint16_t& w : start) {
            w = static_cast<uint16_t>(word(rng) | 1);
            if (!m.bit15) w &= 0x7FFF;
            if (m.zeros && pick(rng) == 0) w = 0;
        }
        struct Quad {
            int x, y, w, h, u, v, u1, v1;
            uint32_t c;
        };
        std::vector<Quad> quads(24);
        for (Quad& q : quads)
            q = Quad{pos(rng),    256 + pos(rng) / 2, width(rng),
                     height(rng), tex(rng),           tex(rng),
                     tex(rng),    tex(rng),           static_cast<uint32_t>(word(rng) * 257)};
        std::vector<uint16_t> pictures[3];
        for (int road = 0; road < 3; ++road) {
            pictures[road] = filtered_on_road(vram_, start, road, [&] {
                sw_set_texture_window(m.window);
                sw_set_semi_transparency(m.semi != 0, m.semi > 0 ? m.semi - 1 : 0);
                for (const Quad& q : quads) {
                    const int x1 = q.x + q.w, y1 = q.y + q.h;
                    if (m.shaded) {
                        sw_draw_shaded_textured_triangle(q.x, q.y, q.u, q.v, q.c, x1, q.y, q.u1,
                                                         q.v, q.c >> 3, q.x, y1, q.u, q.v1, q.c, 0,
                                                         kClut8Y, m.texpage, 0);
                        sw_draw_shaded_textured_triangle(x1, q.y, q.u1, q.v, q.c >> 3, x1, y1, q.u1,
                                                         q.v1, q.c, q.x, y1, q.u, q.v1, q.c, 0,
                                                         kClut8Y, m.texpage, 0);
                    } else {
                        sw_draw_textured_triangle(q.x, q.y, q.u, q.v, x1, q.y, q.u1, q.v, q.x, y1,
                                                  q.u, q.v1, 0, kClut8Y, m.texpage);
                        sw_draw_textured_triangle(x1, q.y, q.u1, q.v, x1, y1, q.u1, q.v1, q.x, y1,
                                                  q.u, q.v1, 0, kClut8Y, m.texpage);
                    }
                }
                sw_set_texture_window(0);
                sw_set_semi_transparency(0, 0);
            });
        }
        EXPECT_NE(pictures[0], start);
        EXPECT_TRUE(pictures[1] == pictures[0] && pictures[2] == pictures[0]);
    }
}

// The same across the corners of a row of one v drawn eight or four pixels
// at a time from its cells: about two cells a pixel (a group of eight
// spanning its picks' fifteen cells, or past them), u falling, samples
// just below 0 (whose fractions round), the page's last column, and a few
// transparent texels. Every road must leave the same VRAM.
TEST_F(Texturing, FilteredRowsOfOneVCornersDrawTheSamePicturesOnEveryRoad) {
    if (!raster_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
    struct Row {
        int u0, u1, w;
    };
    const Row rows[] = {{0, 255, 240}, {0, 200, 100}, {7, 230, 103},  {255, 0, 240},
                        {-3, 40, 200}, {40, -3, 200}, {250, 300, 60}, {3, 5, 90}};
    std::mt19937 rng(143);
    std::uniform_int_distribution<int> word(0, 0xFFFF), pick(0, 511);
    for (const int texpage : {kTex15, kTex8, kTex4}) {
        for (const bool zeros : {false, true}) {
            std::vector<uint16_t> start(1024 * 512);
            for (uint16_t& w : start) {
                w = static_cast<uint16_t>(word(rng) | 1);
                if (zeros && pick(rng) == 0) w = 0;
            }
            std::vector<uint16_t> pictures[3];
            for (int road = 0; road < 3; ++road)
                pictures[road] = filtered_on_road(vram_, start, road, [&] {
                    int y = 256;
                    for (const Row& r : rows) {
                        sw_draw_textured_triangle(0, y, r.u0, 10, r.w, y, r.u1, 10, 0, y + 24, r.u0,
                                                  60, 0, kClut8Y, texpage);
                        sw_draw_textured_triangle(r.w, y, r.u1, 10, r.w, y + 24, r.u1, 60, 0,
                                                  y + 24, r.u0, 60, 0, kClut8Y, texpage);
                        y += 28;
                    }
                });
            SCOPED_TRACE(testing::Message() << "texpage " << texpage << " zeros " << zeros);
            EXPECT_NE(pictures[0], start);
            EXPECT_TRUE(pictures[1] == pictures[0] && pictures[2] == pictures[0]);
        }
    }
}

// Filtered rows of one v take what their triangle shares (the page's runs,
// the clamp, whether every sample lies near) once for it, so each row that
// differs from its neighbours must still come out alike: rows clipped at
// the drawing area's edges, the one-pixel rows at a triangle's point, rows
// across a window's edge, vertices far out in u (near, within the cells'
// reach but not near, past it) or v, and a left end so far off that the
// rows' offsets from it pass 2^24. Every road must leave the same VRAM.
TEST_F(Texturing, FilteredRowsOfOneVSharingTheirTriangleDrawTheSamePicturesOnEveryRoad) {
    if (!raster_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
    struct Case {
        const char* what;
        int area[4];  // the drawing area, x1 y1 x2 y2
        uint32_t window;
        int u0, u1, v;
        int x0 = 0;  // the quad's left end
    };
    const Case cases[] = {
        {"whole", {0, 0, 1023, 511}, 0, 0, 255, 20},
        {"clipped both sides", {37, 0, 181, 511}, 0, 0, 255, 20},
        {"clipped past the clamp", {5, 0, 230, 511}, 0, -6, 262, 20},
        {"window edge", {0, 0, 1023, 511}, 0x2108, 20, 150, 20},
        {"near's edge", {0, 0, 1023, 511}, 0, 1048000, 1048255, 20},
        {"within reach", {0, 0, 1023, 511}, 0, 3000000, 3000200, 20},
        {"past reach", {0, 0, 1023, 511}, 0, 9000000, 9000200, 20},
        {"v far out", {0, 0, 1023, 511}, 0, 0, 255, 2000000},
        {"left end far off", {0, 0, 1023, 511}, 0, -212499745, 255, 20, -200000000},
    };
    std::mt19937 rng(8143);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    for (const int texpage : {kTex15, kTex8, kTex4}) {
        std::vector<uint16_t> start(1024 * 512);
        for (uint16_t& w : start) w = static_cast<uint16_t>(word(rng) | 1);
        for (const Case& c : cases) {
            std::vector<uint16_t> pictures[3];
            for (int road = 0; road < 3; ++road)
                pictures[road] = filtered_on_road(vram_, start, road, [&] {
                    sw_set_draw_area(c.area[0], c.area[1], c.area[2], c.area[3]);
                    sw_set_texture_window(c.window);
                    // A quad of rows of one v, then a triangle pointing up
                    // (one-pixel rows at its top, each row one wider).
                    sw_draw_textured_triangle(c.x0, 256, c.u0, c.v, 240, 256, c.u1, c.v, c.x0, 280,
                                              c.u0, c.v + 40, 0, kClut8Y, texpage);
                    sw_draw_textured_triangle(240, 256, c.u1, c.v, 240, 280, c.u1, c.v + 40, 0, 280,
                                              c.u0, c.v + 40, 0, kClut8Y, texpage);
                    sw_draw_textured_triangle(120, 290, (c.u0 + c.u1) / 2, c.v, 240, 330, c.u1, c.v,
                                              0, 330, c.u0, c.v, 0, kClut8Y, texpage);
                    sw_set_texture_window(0);
                    sw_set_draw_area(0, 0, 1023, 511);
                });
            SCOPED_TRACE(testing::Message() << "texpage " << texpage << ": " << c.what);
            EXPECT_NE(pictures[0], start);
            EXPECT_TRUE(pictures[1] == pictures[0] && pictures[2] == pictures[0]);
        }
    }
}

// Filtered rows of one v as long as a chunk and longer (one pixel short of
// it, past it, two chunks and more), each starting or ending at the
// triangle's u limits, where cells are clamped, or lying inside them, where
// none are: the triangles point down, so their lower rows reach neither
// limit. Every road must leave the same VRAM.
TEST_F(Texturing, FilteredLongRowsOfOneVDrawTheSamePicturesOnEveryRoad) {
    if (!raster_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
    struct Row {
        int u0, u1, w;
    };
    const Row rows[] = {{0, 255, 129},  {20, 200, 255}, {200, 20, 256}, {3, 250, 257},
                        {10, 240, 300}, {255, 0, 511},  {30, 90, 520},  {0, 255, 700}};
    std::mt19937 rng(2143);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    for (const int texpage : {kTex15, kTex8, kTex4}) {
        std::vector<uint16_t> start(1024 * 512);
        for (uint16_t& w : start) w = static_cast<uint16_t>(word(rng) | 1);
        std::vector<uint16_t> pictures[3];
        for (int road = 0; road < 3; ++road)
            pictures[road] = filtered_on_road(vram_, start, road, [&] {
                int y = 256;
                for (const Row& r : rows) {
                    // A quad (its rows at both limits), then a triangle
                    // pointing down beside it (its lower rows inside them).
                    sw_draw_textured_triangle(0, y, r.u0, 10, r.w, y, r.u1, 10, 0, y + 12, r.u0, 40,
                                              0, kClut8Y, texpage);
                    sw_draw_textured_triangle(r.w, y, r.u1, 10, r.w, y + 12, r.u1, 40, 0, y + 12,
                                              r.u0, 40, 0, kClut8Y, texpage);
                    sw_draw_textured_triangle(0, y + 14, r.u0, 50, r.w, y + 14, r.u1, 50, r.w / 2,
                                              y + 26, (r.u0 + r.u1) / 2, 50, 0, kClut8Y, texpage);
                    y += 28;
                }
            });
        SCOPED_TRACE(testing::Message() << "texpage " << texpage);
        EXPECT_NE(pictures[0], start);
        EXPECT_TRUE(pictures[1] == pictures[0] && pictures[2] == pictures[0]);
    }
}

// Filtered rows of one v keep the texel rows they decoded through the CLUT
// for the next pixel rows of their triangle: v stepping by no texel row, by
// half, one and two a pixel row, falling, across the page's last row and
// through a window that folds rows together; then the texels and the CLUT
// change between two triangles over the same rows, which must not see the
// old ones. Every road must leave the same VRAM.
TEST_F(Texturing, FilteredRowsOfOneVReadTheirTexelRowsAgainOnlyWhileTheyHold) {
    if (!raster_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
    struct Quad {
        int u0, u1, v0, v1, window;
    };
    const Quad quads[] = {{0, 255, 40, 40, 0},     {0, 250, 40, 52, 0}, {3, 200, 40, 64, 0},
                          {10, 240, 20, 68, 0},    {250, 5, 90, 66, 0}, {0, 255, 240, 264, 0},
                          {20, 230, 0, 48, 0x4A52}};
    std::mt19937 rng(6143);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    for (const int texpage : {kTex8, kTex4, kTex15}) {
        std::vector<uint16_t> start(1024 * 512), changed(1024 * 512);
        for (uint16_t& w : start) w = static_cast<uint16_t>(word(rng) | 1);
        for (uint16_t& w : changed) w = static_cast<uint16_t>(word(rng) | 1);
        std::vector<uint16_t> pictures[3];
        for (int road = 0; road < 3; ++road)
            pictures[road] = filtered_on_road(vram_, start, road, [&] {
                int y = 256;
                const auto draw = [&](const Quad& q, int x) {
                    sw_set_texture_window(q.window);
                    sw_draw_textured_triangle(x, y, q.u0, q.v0, x + 240, y, q.u1, q.v0, x, y + 24,
                                              q.u0, q.v1, 0, kClut8Y, texpage);
                    sw_draw_textured_triangle(x + 240, y, q.u1, q.v0, x + 240, y + 24, q.u1, q.v1,
                                              x, y + 24, q.u0, q.v1, 0, kClut8Y, texpage);
                    sw_set_texture_window(0);
                };
                // The page's rows and the CLUT's (not the pictures') from words.
                const auto texels = [&](const std::vector<uint16_t>& words) {
                    std::copy_n(words.begin(), 256 * 1024, vram_.begin());
                    std::copy_n(words.begin() + kClut8Y * 1024, 256,
                                vram_.begin() + kClut8Y * 1024);
                };
                for (const Quad& q : quads) {
                    texels(start);
                    draw(q, 0);
                    texels(changed);
                    draw(q, 400);
                    y += 28;
                }
            });
        SCOPED_TRACE(testing::Message() << "texpage " << texpage);
        EXPECT_NE(pictures[0], start);
        EXPECT_TRUE(pictures[1] == pictures[0] && pictures[2] == pictures[0]);
    }
}

// Sprites, plain and stretched, over random pages, windows, CLUT columns
// (some wrapping past the last one) and scales of stretch: each pixel is the
// texel the one-pixel fetch gives, modulated, or left alone where that is 0;
// on both span roads, raw where the colour is neutral, under the mask bits.
// Some modes draw over their own texture and CLUT, or filter, where the two
// roads' pictures are compared.
TEST_F(Texturing, SpritesOnBothRoadsMatchTheTexelRule) {
    // filter: bilinear, where only the two roads' pictures are compared.
    struct Mode {
        int texpage, clut_x, clut_y, window, over_texture, filter;
        int raw = 0, set_mask = 0, check_mask = 0;
    };
    const Mode modes[] = {
        {kTex4, 0, kClut8Y, 0, 0, 0},        {kTex4, 1016, 502, 0x4A52, 0, 0},
        {kTex8, 0, kClut8Y, 0, 0, 0},        {kTex8, 900, 503, 0, 0, 0},
        {kTex15, 0, 0, 0x2108, 0, 0},        {kTex15, 0, 0, 0, 0, 0},
        {kTex4, 96, 330, 0, 1, 0},           {kTex8, 64, 260, 0, 1, 0},
        {kTex4, 1016, 502, 0, 0, 1},         {kTex8, 0, kClut8Y, 0, 0, 1},
        {kTex4, 96, 330, 0, 1, 1},           {kTex4, 0, kClut8Y, 0, 0, 0, 1, 1, 1},
        {kTex8, 900, 503, 0, 0, 0, 0, 0, 1}, {kTex15, 0, 0, 0x2108, 0, 0, 1, 1, 0},
    };
    std::mt19937 rng(4344);
    std::uniform_int_distribution<int> word(0, 0xFFFF), pick(0, 7), size(1, 90), pos(0, 900),
        row(270, 470), tex(0, 255);
    std::vector<uint16_t> start(1024 * 512);
    for (uint16_t& w : start) w = pick(rng) == 0 ? 0 : static_cast<uint16_t>(word(rng));
    for (const Mode& m : modes) {
        SCOPED_TRACE(testing::Message() << "texpage " << m.texpage << " clut " << m.clut_x);
        struct Sprite {
            int x, y, w, h, u, v, u1, v1;
            bool stretched;
        };
        std::vector<Sprite> sprites(16);
        for (Sprite& sp : sprites) {
            sp = Sprite{pos(rng), row(rng), size(rng), size(rng) / 3 + 1, tex(rng),
                        tex(rng), tex(rng), tex(rng),  pick(rng) < 3};
            if (m.over_texture) sp.y = pick(rng) * 30, sp.x = 200 + pos(rng) / 4;
        }
        // Roads as in BothSpanRoadsDrawTheSamePictures.
        std::vector<uint16_t> pictures[3];
        for (int road = 0; road < 3; ++road) {
            vram_ = start;
            const bool before = raster_set_avx2(road != 0);
            const bool before512 = raster_set_avx512(road == 1);
            if (road != 0 && !raster_avx2()) {
                raster_set_avx512(before512);
                raster_set_avx2(before);
                pictures[1] = pictures[2] = pictures[0];
                break;
            }
            sw_set_texture_window(m.window);
            sw_set_texture_filter(m.filter);
            if (m.raw)
                sw_set_color_modulation(128, 128, 128, 0);
            else
                sw_set_color_modulation(200, 100, 160, 0);
            sw_set_mask_bits(m.set_mask, m.check_mask);
            std::vector<uint16_t> expect = vram_;
            for (const Sprite& sp : sprites) {
                if (!m.over_texture && !m.filter) {
                    // The texels as the one-pixel fetch gives them, before drawing.
                    for (int j = 0; j < sp.h; ++j)
                        for (int i = 0; i < sp.w; ++i) {
                            const int u =
                                sp.stretched ? sp.u + (i * (sp.u1 - sp.u)) / sp.w : sp.u + i;
                            const int v =
                                sp.stretched ? sp.v + (j * (sp.v1 - sp.v)) / sp.h : sp.v + j;
                            const uint16_t t =
                                texel_fetch(u & 255, v & 255, m.texpage, m.clut_x, m.clut_y);
                            const int x = sp.x + i, y = sp.y + j;
                            if (t == 0 || x > 1023) continue;
                            uint16_t& e = expect[y * 1024 + x];
                            if (m.check_mask && (e & 0x8000)) continue;
                            e = static_cast<uint16_t>(
                                (m.raw ? t & 0x7FFF : raster_modulate(t, 25, 12, 20)) |
                                (m.set_mask ? 0x8000 : 0));
                        }
                }
                if (sp.stretched)
                    sw_draw_textured_rect_scaled(sp.x, sp.y, sp.w, sp.h, sp.u, sp.v, sp.u1, sp.v1,
                                                 m.clut_x, m.clut_y, m.texpage);
                else
                    sw_draw_textured_rect(sp.x, sp.y, sp.w, sp.h, sp.u, sp.v, m.clut_x, m.clut_y,
                                          m.texpage);
                if (!m.over_texture && !m.filter) {
                    ASSERT_TRUE(vram_ == expect) << "road " << road;
                }
            }
            sw_set_texture_window(0);
            sw_set_texture_filter(0);
            sw_set_mask_bits(0, 0);
            raster_set_avx512(before512);
            raster_set_avx2(before);
            pictures[road] = vram_;
        }
        EXPECT_NE(pictures[0], start);
        EXPECT_TRUE(pictures[0] == pictures[1]);
        EXPECT_TRUE(pictures[0] == pictures[2]);
    }
}

}  // namespace
