#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "golden_png.h"
#include "runtime/gpu/sw/sw_raster.h"
#include "sw_fixture.h"

namespace {

using Triangles = SwRaster;

// Coverage of the top-left w x h pixels as text: '#' drawn, '.' not.
std::vector<std::string> coverage(const uint16_t* vram, int w, int h) {
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string r;
        for (int x = 0; x < w; ++x) r += vram[y * 1024 + x] ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

TEST_F(Triangles, FillRuleIncludesTopAndLeftEdgesOnly) {
    struct Case {
        const char* what;
        int v[6];
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"right angle at the top left",
         {0, 0, 4, 0, 0, 4},
         {"####.", "###..", "##...", "#....", "....."}},
        {"right angle at the top right",
         {0, 0, 4, 0, 4, 4},
         {"####.", ".###.", "..##.", "...#.", "....."}},
        {"apex on top, flat bottom",
         {2, 0, 0, 4, 4, 4},
         {".....", "..#..", ".##..", ".###.", "....."}},
        {"vertex order does not matter",
         {4, 4, 0, 4, 2, 0},
         {".....", "..#..", ".##..", ".###.", "....."}},
        {"zero height", {0, 2, 4, 2, 2, 2}, {".....", ".....", ".....", ".....", "....."}},
        {"one row high sliver", {0, 0, 5, 0, 0, 1}, {"#####", ".....", ".....", ".....", "....."}},
    };
    for (const Case& c : cases) {
        vram_.assign(vram_.size(), 0);
        sw_draw_flat_triangle(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], rgb15(31, 31, 31));
        EXPECT_EQ(coverage(vram(), 5, 5), c.expected) << c.what;
        EXPECT_EQ(drawn(), static_cast<int>([&] {
                      int n = 0;
                      for (const std::string& r : c.expected)
                          for (char ch : r) n += ch == '#';
                      return n;
                  }()))
            << c.what << ": pixels outside the checked square";
    }
}

// A fan of triangles drawn additively: a pixel drawn twice would read 2, a
// gap reads 0 inside the polygon.
TEST_F(Triangles, SharedEdgesAreDrawnExactlyOnce) {
    sw_set_semi_transparency(1, 1);
    const int centre[2] = {10, 11};
    const int ring[5][2] = {{3, 2}, {20, 5}, {23, 17}, {9, 22}, {1, 14}};
    for (int i = 0; i < 5; ++i) {
        const int* a = ring[i];
        const int* b = ring[(i + 1) % 5];
        sw_draw_flat_triangle(centre[0], centre[1], a[0], a[1], b[0], b[1], rgb15(1, 0, 0));
    }
    std::vector<uint16_t> fan = vram_;
    for (uint16_t p : fan) ASSERT_LE(p, 1) << "a pixel was drawn twice";

    // The same pentagon triangulated from a corner covers the same pixels.
    vram_.assign(vram_.size(), 0);
    for (int i = 1; i < 4; ++i)
        sw_draw_flat_triangle(ring[0][0], ring[0][1], ring[i][0], ring[i][1], ring[i + 1][0],
                              ring[i + 1][1], rgb15(1, 0, 0));
    for (uint16_t p : vram_) ASSERT_LE(p, 1) << "a pixel was drawn twice";
    EXPECT_EQ(vram_, fan);
    EXPECT_GT(drawn(), 250);
}

// Against exact rational arithmetic: row y of a triangle covers the columns
// from the smaller to the larger of the two edge crossings, each rounded up,
// right end excluded. The fixed-point edge walk must agree on every pixel.
TEST_F(Triangles, EdgeWalkMatchesExactCrossingsOnRandomTriangles) {
    auto ceil_div = [](int64_t n, int64_t d) {  // d > 0
        return n >= 0 ? (n + d - 1) / d : -((-n) / d);
    };
    auto crossing = [&](int px0, int py0, int px1, int py1, int y) {
        return px0 + ceil_div(static_cast<int64_t>(px1 - px0) * (y - py0), py1 - py0);
    };
    uint32_t seed = 12345;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % range) - 8;
    };
    for (int n = 0; n < 400; ++n) {
        int v[3][2];
        for (auto& p : v) p[0] = next(80), p[1] = next(80);
        vram_.assign(vram_.size(), 0);
        sw_draw_flat_triangle(v[0][0], v[0][1], v[1][0], v[1][1], v[2][0], v[2][1], 1);
        int o[3] = {0, 1, 2};
        std::sort(o, o + 3, [&](int a, int b) { return v[a][1] < v[b][1]; });
        const int *T = v[o[0]], *M = v[o[1]], *B = v[o[2]];
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 72; ++x) {
                bool inside = false;
                if (y >= T[1] && y < B[1]) {
                    const int64_t a = crossing(T[0], T[1], B[0], B[1], y);
                    const int64_t b = y < M[1] ? crossing(T[0], T[1], M[0], M[1], y)
                                               : crossing(M[0], M[1], B[0], B[1], y);
                    inside = x >= std::min(a, b) && x < std::max(a, b);
                }
                ASSERT_EQ(px(x, y) != 0, inside)
                    << "triangle " << n << " (" << v[0][0] << "," << v[0][1] << ") (" << v[1][0]
                    << "," << v[1][1] << ") (" << v[2][0] << "," << v[2][1] << ") pixel " << x
                    << "," << y;
            }
    }
}

// Edges from vertices far outside VRAM (widths from 2^27 to 2^32, where the
// rows' products outgrow 64 bits, and heights to 2^30) cross
// the drawing area where the 32.32 rule, worked out in 128 bits, has them.
TEST_F(Triangles, FarEdgesFollowTheFixedPointRule) {
    using i128 = __int128;
    auto edge_x = [](int64_t px, int64_t py, int64_t qx, int64_t qy, int64_t y) {
        const int64_t dx = qx - px, dy = qy - py, sgn = (dx > 0) - (dx < 0);
        const i128 step = ((static_cast<i128>(dx) << 32) + sgn * (dy - 1)) / dy;
        return px + static_cast<int64_t>((step * (y - py) + 0xFFFFF800u) >> 32);
    };
    uint64_t seed = 4345;
    auto next = [&](int64_t lo, int64_t hi) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return lo + static_cast<int64_t>((seed >> 16) % static_cast<uint64_t>(hi - lo + 1));
    };
    sw_set_draw_area(0, 0, 63, 63);
    for (int n = 0; n < 300; ++n) {
        // One vertex near the area, two far to either side, above and below.
        const int64_t far = int64_t{1} << next(27, 30);
        int v[3][2] = {
            {static_cast<int>(next(-20, 80)), static_cast<int>(next(-20, 80))},
            {static_cast<int>(next(-2 * far, 2 * far - 1)), static_cast<int>(next(-far, 0))},
            {static_cast<int>(next(-2 * far, 2 * far - 1)), static_cast<int>(next(64, far))}};
        if (n % 2) std::swap(v[0], v[1]);
        vram_.assign(vram_.size(), 0);
        sw_draw_flat_triangle(v[0][0], v[0][1], v[1][0], v[1][1], v[2][0], v[2][1], 1);
        int o[3] = {0, 1, 2};
        std::stable_sort(o, o + 3, [&](int a, int b) { return v[a][1] < v[b][1]; });
        const int *T = v[o[0]], *M = v[o[1]], *B = v[o[2]];
        for (int y = 0; y < 64; ++y) {
            int64_t a = 0, b = 0;
            if (y >= T[1] && y < B[1]) {
                a = edge_x(T[0], T[1], B[0], B[1], y);
                b = y < M[1] ? edge_x(T[0], T[1], M[0], M[1], y)
                             : edge_x(M[0], M[1], B[0], B[1], y);
            }
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(px(x, y) != 0, x >= std::min(a, b) && x < std::max(a, b))
                    << "triangle " << n << " (" << v[0][0] << "," << v[0][1] << ") (" << v[1][0]
                    << "," << v[1][1] << ") (" << v[2][0] << "," << v[2][1] << ") pixel " << x
                    << "," << y;
        }
    }
}

TEST_F(Triangles, HugeAndOffScreenTrianglesStayInsideTheDrawingArea) {
    sw_set_draw_area(10, 20, 19, 24);
    sw_draw_flat_triangle(-100000, -100000, 100000, -50000, 0, 300000, rgb15(5, 5, 5));
    EXPECT_EQ(drawn(), 10 * 5);
    for (int y = 20; y <= 24; ++y)
        for (int x = 10; x <= 19; ++x) EXPECT_EQ(px(x, y), rgb15(5, 5, 5));

    vram_.assign(vram_.size(), 0);
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_flat_triangle(INT_MIN, INT_MIN, INT_MAX, 0, 0, INT_MAX, 1);
    sw_draw_gouraud_triangle(INT_MIN, 5, 1, INT_MAX, 7, 2, 3, INT_MAX, 3);
    sw_draw_flat_triangle(1100, 0, 1200, 0, 1100, 50, 1);  // right of VRAM
    sw_draw_flat_triangle(-50, 600, 50, 600, 0, 700, 1);   // below VRAM
    sw_draw_flat_triangle(-50, -90, 50, -90, 0, -10, 1);   // above VRAM
    SUCCEED();  // reaching here without a fault is the point for the extremes
}

TEST_F(Triangles, GouraudShadingGolden) {
    sw_draw_gouraud_triangle(2, 2, rgb15(31, 0, 0), 45, 8, rgb15(0, 31, 0), 12, 45,
                             rgb15(0, 0, 31));
    // A grey ramp drawn as two triangles: no dithering, so every pixel is an
    // exact grey and values only grow to the right.
    sw_draw_gouraud_triangle(0, 48, 0, 48, 48, rgb15(31, 31, 31), 0, 56, 0);
    sw_draw_gouraud_triangle(48, 48, rgb15(31, 31, 31), 48, 56, rgb15(31, 31, 31), 0, 56, 0);
    EXPECT_TRUE(MatchesGolden(vram(), 0, 0, 48, 56, "gouraud"));
    for (int y = 48; y < 56; ++y) {
        int last = -1;
        for (int x = 0; x < 48; ++x) {
            const uint16_t p = px(x, y);
            const int r = p & 31;
            EXPECT_EQ(p, rgb15(r, r, r)) << x << "," << y;
            EXPECT_GE(r, last) << x << "," << y;
            last = r;
        }
    }
}

TEST_F(Triangles, GouraudEndsTakeTheVertexColours) {
    // A wide flat-topped triangle: the top row runs from red at x=0 towards
    // blue at x=64 (excluded), each channel truncated toward zero.
    sw_draw_gouraud_triangle(0, 0, rgb15(31, 0, 0), 64, 0, rgb15(0, 0, 31), 0, 64, rgb15(31, 0, 0));
    EXPECT_EQ(px(0, 0), rgb15(31, 0, 0));
    EXPECT_EQ(px(32, 0), rgb15(16, 0, 15));  // 31 - trunc(31 * 0.5), trunc(31 * 0.5)
    EXPECT_EQ(px(63, 0), rgb15(1, 0, 30));   // f = 63/64
}

// ---- Pixel write rule ----

struct Blend {
    int mode;
    uint16_t expected;
};

TEST_F(Triangles, SemiTransparencyModes) {
    const uint16_t back = rgb15(20, 10, 5), front = rgb15(16, 31, 4);
    const Blend cases[] = {
        {0, rgb15(18, 20, 4)},  // average
        {1, rgb15(31, 31, 9)},  // add, saturating
        {2, rgb15(4, 0, 1)},    // subtract, floored at 0
        {3, rgb15(24, 17, 6)},  // add a quarter
    };
    for (const Blend& c : cases) {
        px(0, 0) = back | 0x8000;  // bit 15 of the destination does not survive a blend
        px(1, 0) = back;
        sw_set_semi_transparency(1, c.mode | 4);  // only the low two bits count
        sw_draw_flat_triangle(0, 0, 2, 0, 0, 2, front);
        EXPECT_EQ(px(0, 0), c.expected) << "mode " << c.mode;
        EXPECT_EQ(px(1, 0), c.expected) << "mode " << c.mode;
    }
    sw_set_semi_transparency(0, 1);
    px(0, 0) = back;
    sw_draw_flat_triangle(0, 0, 2, 0, 0, 2, front);
    EXPECT_EQ(px(0, 0), front) << "semi-transparency off";
}

// Every primitive kind, drawn with mask check on over a pixel whose bit 15 is
// set, leaves it alone; with mask set on the pixels it writes get bit 15.
TEST_F(Triangles, MaskBitsHoldForEveryPrimitive) {
    // A 15-bit texture of one opaque colour at page 8 (column 512).
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) px(512 + x, y) = rgb15(9, 9, 9);
    const int page15 = 8 | (2 << 7);
    struct Prim {
        const char* what;
        void (*draw)(int page);
    };
    const Prim prims[] = {
        {"flat triangle",
         [](int) { sw_draw_flat_triangle(0, 100, 8, 100, 0, 108, rgb15(3, 3, 3)); }},
        {"gouraud triangle",
         [](int) { sw_draw_gouraud_triangle(0, 100, 1, 8, 100, 2, 0, 108, 3); }},
        {"textured triangle",
         [](int p) {
             sw_draw_textured_triangle(0, 100, 0, 0, 8, 100, 8, 0, 0, 108, 0, 8, 0, 0, p);
         }},
        {"shaded textured triangle",
         [](int p) {
             sw_draw_shaded_textured_triangle(0, 100, 0, 0, 0x808080, 8, 100, 8, 0, 0x808080, 0,
                                              108, 0, 8, 0x808080, 0, 0, p, 0);
         }},
        {"flat rect", [](int) { sw_draw_flat_rect(0, 100, 4, 4, rgb15(3, 3, 3)); }},
        {"textured rect", [](int p) { sw_draw_textured_rect(0, 100, 4, 4, 0, 0, 0, 0, p); }},
        {"scaled rect",
         [](int p) { sw_draw_textured_rect_scaled(0, 100, 4, 4, 0, 0, 2, 2, 0, 0, p); }},
        {"line", [](int) { sw_draw_line(0, 100, 3, 100, rgb15(3, 3, 3)); }},
        {"shaded line", [](int) { sw_draw_shaded_line(0, 100, 1, 3, 100, 2); }},
    };
    for (const Prim& p : prims) {
        for (int x = 0; x < 16; ++x)
            for (int y = 100; y < 116; ++y) px(x, y) = 0;
        px(1, 100) = 0x8123;
        sw_set_mask_bits(1, 1);
        p.draw(page15);
        EXPECT_EQ(px(1, 100), 0x8123) << p.what;
        EXPECT_TRUE(px(0, 100) & 0x8000) << p.what << ": mask set";
        EXPECT_TRUE(px(2, 100) & 0x8000) << p.what << ": mask set";
        sw_set_mask_bits(0, 0);
        p.draw(page15);
        EXPECT_NE(px(1, 100), 0x8123) << p.what << ": mask check off";
        EXPECT_FALSE(px(1, 100) & 0x8000) << p.what << ": mask set off";
    }
}

TEST_F(Triangles, DrawnRowsAreMarkedDirty) {
    track_clean();
    sw_draw_flat_triangle(0, 10, 8, 10, 0, 13, 1);
    EXPECT_EQ(dirty_rows(), (std::vector<int>{10, 11, 12}));
    track_clean();
    sw_set_draw_area(0, 11, 1023, 11);
    sw_draw_gouraud_triangle(0, 10, 1, 8, 10, 1, 0, 13, 1);
    EXPECT_EQ(dirty_rows(), (std::vector<int>{11}));
    track_clean();
    sw_draw_flat_triangle(0, 10, 8, 10, 0, 10, 1);  // zero height
    EXPECT_TRUE(dirty_rows().empty());
    // Textured rows go in batches, each marked by the pass that draws it:
    // point-sampled and filtered, under the drawing area, and not where
    // every texel is transparent.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) px(512 + x, y) = rgb15(9, 9, 9);
    const int page15 = 8 | (2 << 7), blank15 = 9 | (2 << 7);
    for (int filter = 0; filter < 2; ++filter) {
        sw_set_texture_filter(filter);
        sw_set_draw_area(0, 0, 1023, 511);
        track_clean();
        sw_draw_textured_triangle(0, 10, 0, 0, 8, 10, 8, 0, 0, 13, 0, 3, 0, 0, page15);
        EXPECT_EQ(dirty_rows(), (std::vector<int>{10, 11, 12})) << "filter " << filter;
        sw_set_draw_area(0, 11, 1023, 11);
        track_clean();
        sw_draw_textured_triangle(0, 10, 0, 0, 8, 10, 8, 0, 0, 13, 0, 3, 0, 0, page15);
        EXPECT_EQ(dirty_rows(), (std::vector<int>{11})) << "filter " << filter;
        sw_set_draw_area(0, 0, 1023, 511);
        track_clean();
        sw_draw_textured_triangle(0, 10, 0, 0, 8, 10, 8, 0, 0, 13, 0, 3, 0, 0, blank15);
        EXPECT_TRUE(dirty_rows().empty()) << "filter " << filter;
    }
    sw_set_texture_filter(0);
}

TEST_F(Triangles, DrawAreaIsClampedIntoVram) {
    sw_set_draw_area(-5, -5, 2000, 900);
    int32_t a[4];
    sw_get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 1023);
    EXPECT_EQ(a[3], 511);
}

// ---- One-shot settings ----

TEST_F(Triangles, OneShotSettingsAreConsumedByAnyTriangle) {
    using Draw = void (*)();
    const Draw draws[] = {
        [] { sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 1); },
        [] { sw_draw_gouraud_triangle(0, 0, 1, 4, 0, 1, 0, 4, 1); },
        [] { sw_draw_textured_triangle(0, 0, 0, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0, 0, 0); },
        [] {
            sw_draw_textured_triangle(0, 0, 0, 0, 4, 4, 4, 0, 8, 8, 0, 4, 0, 0, 0);
        },  // collinear
        [] {
            sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0, 4, 0, 4, 0, 0, 0, 4, 0, 4, 0, 0, 0, 0,
                                             0);
        },
    };
    for (Draw d : draws) {
        sw_set_precise_triangle(1, 0, 0, 1, 1, 2, 2);
        sw_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
        ASSERT_EQ(g_precise_valid, 1);
        ASSERT_EQ(g_perspective_valid, 1);
        d();
        EXPECT_EQ(g_precise_valid, 0);
        EXPECT_EQ(g_perspective_valid, 0);
    }
    // Rectangles and lines leave them pending.
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    sw_draw_flat_rect(0, 0, 2, 2, 1);
    sw_draw_line(0, 0, 2, 2, 1);
    EXPECT_EQ(g_perspective_valid, 1);
}

TEST_F(Triangles, PerspectiveNeedsThreePositiveWeights) {
    const int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(g_perspective_valid, 0);
    sw_set_perspective_triangle(1, 1.0f, -1.0f, 0.5f);
    EXPECT_EQ(g_perspective_valid, 0);
    sw_set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(g_perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    sw_set_perspective_triangle(1, 1.0f, 0.5f, 0.5f);
    EXPECT_EQ(g_perspective_valid, 1);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
}

TEST_F(Triangles, CollinearTexturedTrianglesDrawNothing) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) px(512 + x, 256 + y) = 0x7FFF;
    const int page = 8 | 16 | (2 << 7);
    sw_draw_textured_triangle(0, 0, 0, 0, 10, 5, 8, 0, 20, 10, 0, 8, 0, 0, page);
    sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0x808080, 10, 10, 8, 0, 0x808080, 5, 5, 0, 8,
                                     0x808080, 0, 0, page, 0);
    EXPECT_EQ(drawn(), 16 * 16);  // only the texture itself
}

// A primitive that draws over its own texture reads texels its earlier
// pixels wrote: pixel x samples column x - 1 of row 0, so in drawing order
// the first texel runs along the whole row. Triangles and sprites alike, for
// a 15-bit page and a 4-bit page whose CLUT lies in the drawn row.
TEST_F(Triangles, DrawingOverItsOwnTextureReadsPixelsInDrawingOrder) {
    sw_set_color_modulation(128, 128, 128, 1);
    for (int kind = 0; kind < 2; ++kind) {
        for (int x = 0; x < 200; ++x) px(x, 0) = static_cast<uint16_t>(x + 1);
        const int page = 2 << 7;  // 15-bit, page 0
        if (kind == 0)
            sw_draw_textured_triangle(1, 0, 0, 0, 129, 0, 128, 0, 1, 2, 0, 2, 0, 0, page);
        else
            sw_draw_textured_rect(1, 0, 128, 1, 0, 0, 0, 0, page);
        for (int x = 1; x <= 128; ++x) ASSERT_EQ(px(x, 0), 1) << kind << " " << x;
        EXPECT_EQ(px(129, 0), 130);
    }
    // 4-bit page 0 (columns 0-63) with its CLUT at (64, 1) in the drawn row:
    // texels 0-3 repeat, and the sprite halves every colour, so pixel k >= 4
    // reads the entry pixel k % 4 already halved.
    sw_set_color_modulation(64, 64, 64, 0);
    auto entry = [](int k) { return rgb15(8 + k, 12 + k, 20 + k); };
    auto half = [](uint16_t c) {
        return rgb15((c & 31) >> 1, ((c >> 5) & 31) >> 1, ((c >> 10) & 31) >> 1);
    };
    for (int k = 0; k < 16; ++k) px(64 + k, 1) = entry(k);
    for (int x = 0; x < 4; ++x) px(x, 2) = 0x3210;
    sw_draw_textured_rect(64, 1, 16, 1, 0, 2, 64, 1, 0);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(px(64 + k, 1), k < 4 ? half(entry(k)) : half(half(entry(k % 4)))) << k;
}

}  // namespace
