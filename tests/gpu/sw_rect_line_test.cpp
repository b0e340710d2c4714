/*
 * Checks the software rasteriser's lines, flat rectangles and sprites against hand-worked pixels,
 * a golden picture and a per-pixel model. Draw calls write into the fixture's VRAM, which the
 * tests read back pixel by pixel, as a count or as a whole. Draw area, blending, mask bits and
 * modulation are global state that holds for later draws, so a test sets them before it draws. The
 * sprite tests share a texture whose texels encode their own position, so a drawn pixel shows
 * which texel it came from. The last two tests run random sprites through the SSE2, AVX2 and
 * AVX-512 span code.
 */
#include <algorithm>
#include <climits>
#include <random>
#include <utility>
#include <vector>

#include "golden_png.h"
#include "runtime/gpu/sw/sw_span_avx2.h"
#include "sw_fixture.h"

namespace {

using RectsAndLines = SwRaster;
using Points = std::vector<std::pair<int, int>>;

// Scans rows from the top and each row from the left, so the result does not depend on the
// direction a line was drawn in. A pixel counts as drawn when it is not 0, so tests must draw in a
// non-zero colour.
Points drawn_points(const std::vector<uint16_t>& vram, int w, int h) {
    Points pts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (vram[y * 1024 + x]) pts.emplace_back(x, y);
    return pts;
}

TEST_F(RectsAndLines, BresenhamLinesPlotBothEnds) {
    struct Case {
        int x0, y0, x1, y1;
        Points expected;  // in row order
    };
    // Along (0,0)-(3,1) the exact y is 1/3 at column 1 and 2/3 at column 2, which round to 0 and
    // 1. The second case swaps the ends and must plot the same points. The last one is steep and
    // steps along y instead: x is 2/3 at row 1 and 1/3 at row 2.
    const Case cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {5, 5, 5, 5, {{5, 5}}},
        {1, 0, 1, 3, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
        {0, 3, 1, 0, {{1, 0}, {1, 1}, {0, 2}, {0, 3}}},
    };
    for (const Case& c : cases) {
        // Each case needs empty VRAM because the points are counted. Assigning the same size keeps
        // the vector's storage, whose address the rasteriser was given in SetUp.
        vram_.assign(vram_.size(), 0);
        sw_draw_line(c.x0, c.y0, c.x1, c.y1, rgb15(31, 31, 31));
        EXPECT_EQ(drawn_points(vram_, 8, 8), c.expected)
            << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
        // Counts over the whole of VRAM, so a stray point outside the 8 x 8 window also fails the
        // case.
        EXPECT_EQ(drawn(), static_cast<int>(c.expected.size()));
    }
}

TEST_F(RectsAndLines, ShadedLineEndsExactlyOnTheLastColour) {
    sw_draw_shaded_line(0, 0, rgb15(0, 31, 2), 4, 0, rgb15(31, 0, 2));
    // The change from the first colour is cut toward zero, then added. Red at x = 1 is 31 * 1 / 4
    // = 7; green is 31 - 7 = 24, not the 23 that cutting 23.25 would give. Blue does not change.
    const uint16_t expected[5] = {rgb15(0, 31, 2), rgb15(7, 24, 2), rgb15(15, 16, 2),
                                  rgb15(23, 8, 2), rgb15(31, 0, 2)};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(px(x, 0), expected[x]) << x;
}

TEST_F(RectsAndLines, LinesAndPolylineGolden) {
    // A star through all eight octants around (24, 24), then a shaded polyline
    // drawn the way the GPU draws one: segment after segment.
    const int ends[][2] = {{47, 30}, {47, 18}, {30, 1},  {18, 1},
                           {1, 18},  {1, 30},  {18, 47}, {30, 47}};
    for (int i = 0; i < 8; ++i)
        sw_draw_line(24, 24, ends[i][0], ends[i][1], rgb15(31, 31 - i * 4, i * 4));
    const int poly[][2] = {{50, 2}, {70, 10}, {54, 30}, {76, 46}, {50, 46}};
    const uint16_t colours[] = {rgb15(31, 0, 0), rgb15(0, 31, 0), rgb15(0, 0, 31), rgb15(31, 31, 0),
                                rgb15(0, 31, 31)};
    // Neighbouring segments share an end point and its colour, so the second write of a joint
    // leaves the same value.
    for (int i = 0; i + 1 < 5; ++i)
        sw_draw_shaded_line(poly[i][0], poly[i][1], colours[i], poly[i + 1][0], poly[i + 1][1],
                            colours[i + 1]);
    EXPECT_TRUE(MatchesGolden(vram(), 0, 0, 80, 48, "lines"));
}

TEST_F(RectsAndLines, LinesAreClippedPointByPointAndMarkTheirRows) {
    sw_set_draw_area(2, 0, 5, 511);
    track_clean();
    sw_draw_line(0, 3, 9, 3, rgb15(1, 1, 1));
    // Both limits of the drawing area are inclusive, so columns 2 and 5 are drawn.
    EXPECT_EQ(drawn_points(vram_, 12, 8), (Points{{2, 3}, {3, 3}, {4, 3}, {5, 3}}));
    EXPECT_EQ(dirty_rows(), (std::vector<int>{3}));
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_line(-5, 511, 1030, 511, 1);  // runs off both edges
    EXPECT_EQ(px(0, 511), 1);
    EXPECT_EQ(px(1023, 511), 1);
    // The 4 points are from the first line. Without clipping, x = -5 in row 511 would address
    // column 1019 of row 510 and raise the count.
    EXPECT_EQ(drawn(), 4 + 1024);  // nothing wraps round
}

TEST_F(RectsAndLines, FlatRectClipsAndBlends) {
    sw_set_draw_area(10, 10, 20, 20);
    sw_draw_flat_rect(5, 8, 10, 5, rgb15(2, 2, 2));
    EXPECT_EQ(drawn(), 5 * 3);  // columns 10-14, rows 10-12
    EXPECT_EQ(px(10, 10), rgb15(2, 2, 2));
    EXPECT_EQ(px(14, 12), rgb15(2, 2, 2));
    EXPECT_EQ(px(15, 12), 0);
    // Mode 1 adds the new colour to the old one per channel: 2 + 3 = 5.
    sw_set_semi_transparency(1, 1);
    sw_draw_flat_rect(10, 10, 1, 1, rgb15(3, 3, 3));
    EXPECT_EQ(px(10, 10), rgb15(5, 5, 5));
    // A zero width or a negative height draws nothing. Blending is still on, so if either call
    // drew, the pixel would go from 5 to 8.
    sw_draw_flat_rect(10, 10, 0, 5, rgb15(3, 3, 3));
    sw_draw_flat_rect(10, 10, 5, -1, rgb15(3, 3, 3));
    EXPECT_EQ(px(10, 10), rgb15(5, 5, 5));
    // Edges of VRAM clip, they do not wrap.
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_flat_rect(1020, 509, 10, 10, 7);
    // The 15 pixels are those of the first rectangle. Of the new one, columns 1020-1023 and rows
    // 509-511 lie inside VRAM.
    EXPECT_EQ(drawn() - 15, 4 * 3);
    EXPECT_EQ(px(0, 0), 0);
}

// Sprite tests on a texture whose texels name their column. The + 1 keeps column 0 from holding 0,
// which is not drawn, and row 1 adds 0x1000 so that the two rows can be told apart. These 512
// texels are part of what drawn() counts.
class Sprites : public SwRaster {
protected:
    void SetUp() override {
        // Must run first: it sizes and clears the VRAM that the texture is then written into.
        SwRaster::SetUp();
        // 15-bit texel at column u of row 0 (page 8, column 512) holds u + 1.
        for (int u = 0; u < 256; ++u) px(512 + u, 0) = static_cast<uint16_t>(u + 1);
        for (int u = 0; u < 256; ++u) px(512 + u, 1) = static_cast<uint16_t>(0x1000 + u + 1);
        // The last argument selects raw texels, so the values arrive in VRAM unmodulated and can
        // be compared directly.
        sw_set_color_modulation(128, 128, 128, 1);
    }
    // Page 8 starts at column 8 * 64 = 512 and, with bit 4 clear, at row 0. The 2 in bits 7-8
    // selects 15-bit texels, so the CLUT position passed with it has no effect.
    static constexpr int kPage = 8 | (2 << 7);
};

TEST_F(Sprites, TextureCoordinatesWrapAt256) {
    sw_draw_textured_rect(0, 10, 10, 1, 250, 0, 0, 0, kPage);
    // At k = 6 the coordinate reaches 256 and wraps to column 0, which holds 1.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(px(k, 10), ((250 + k) & 255) + 1) << k;
    sw_draw_textured_rect(0, 11, 1, 2, 7, 255, 0, 0, kPage);  // V wraps to row 0
    EXPECT_EQ(px(0, 12), 8);
}

TEST_F(Sprites, FarOffSpritesStillSampleFromTheirOwnOrigin) {
    // Starts 2^31 - 5 columns left of column 0 and ends at column 3: texel
    // column (2^31 - 5 + x) mod 256 lands at x.
    sw_draw_textured_rect(INT_MIN + 5, 60, INT_MAX, 1, 0, 0, 0, 0, kPage);
    // 2^31 is a multiple of 256, so 2^31 - 5 leaves 251: pixel 0 samples column 251, which holds
    // 252.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(x, 60), 251 + x + 1) << x;
    // Takes off the 512 texels of the texture itself.
    EXPECT_EQ(drawn() - 512, 4);
}

TEST_F(Sprites, ClippedSpritesKeepTheirTexelPositions) {
    sw_set_draw_area(3, 0, 1023, 511);
    sw_draw_textured_rect(0, 10, 6, 2, 20, 0, 0, 0, kPage);
    EXPECT_EQ(px(2, 10), 0);
    // Pixel 3 is three columns into the sprite although it is the first one drawn: u = 20 + 3 =
    // 23, which holds 24.
    EXPECT_EQ(px(3, 10), 24);
    EXPECT_EQ(px(5, 11), 0x1000 + 26);
}

TEST_F(Sprites, OnlyRowsWithAWrittenPixelAreMarked) {
    track_clean();
    // Rows 30-33 of the sprite read texture rows 0, 1 (opaque) and 2, 3 (all 0).
    sw_draw_textured_rect(0, 30, 8, 4, 0, 0, 0, 0, kPage);
    // Rows 32 and 33 are inside the sprite but receive no pixel, so they stay clean.
    EXPECT_EQ(dirty_rows(), (std::vector<int>{30, 31}));
    track_clean();
    sw_draw_textured_rect_scaled(0, 40, 8, 4, 0, 0, 8, 2, 0, 0, kPage);
    // Stretching two texture rows over four gives V 0, 0, 1, 1, all opaque, so every row is
    // marked.
    EXPECT_EQ(dirty_rows(), (std::vector<int>{40, 41, 42, 43}));
    track_clean();
    sw_draw_flat_rect(0, 50, 3, 2, 1);
    EXPECT_EQ(dirty_rows(), (std::vector<int>{50, 51}));
}

TEST_F(Sprites, StretchedSprites) {
    sw_draw_textured_rect_scaled(0, 20, 32, 1, 0, 0, 16, 1, 0, 0, kPage);
    // Sixteen texels over 32 pixels: each texel column fills two pixels.
    for (int j = 0; j < 32; ++j) EXPECT_EQ(px(j, 20), j / 2 + 1) << j;
    // U1 < U0 mirrors.
    sw_draw_textured_rect_scaled(0, 21, 4, 1, 15, 0, 11, 1, 0, 0, kPage);
    // U1 is exclusive in this direction too: the four pixels read columns 15, 14, 13 and 12, never
    // 11.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(px(j, 21), 15 - j + 1) << j;
    // Rows step through V the same way: two rows from V 0 to 2 over 2 pixels.
    sw_draw_textured_rect_scaled(0, 22, 1, 2, 5, 0, 6, 2, 0, 0, kPage);
    EXPECT_EQ(px(0, 22), 6);
    EXPECT_EQ(px(0, 23), 0x1000 + 6);
    // Empty sizes draw nothing.
    const int before = drawn();
    sw_draw_textured_rect_scaled(0, 30, 0, 4, 0, 0, 16, 16, 0, 0, kPage);
    sw_draw_textured_rect_scaled(0, 30, 4, 0, 0, 0, 16, 16, 0, 0, kPage);
    EXPECT_EQ(drawn(), before);
}

// Columns are stepped, not divided per pixel: every pixel of random stretches
// (shrinking, growing, mirrored, starting past a clipped left edge) still
// samples column u0 + (j * (u1 - u0)) / w, truncated toward zero.
TEST_F(Sprites, StretchedColumnsMatchTheDivisionOnRandomSizes) {
    // The fixed seed repeats the same sizes on each run, so a failing iteration can be reproduced.
    std::mt19937 rng(45);
    std::uniform_int_distribution<int> uv(-300, 600), width(1, 700), left(0, 40);
    for (int iter = 0; iter < 300; ++iter) {
        const int u0 = uv(rng), u1 = uv(rng), w = width(rng), x0 = -left(rng);
        sw_draw_textured_rect_scaled(x0, 100, w, 1, u0, 0, u1, 1, 0, 0, kPage);
        // The sprite's right end is x0 + w. When that is 0 or less nothing is visible and the loop
        // does not run. Earlier iterations leave pixels in this row, but all texels here are
        // opaque, so the visible part is fully overwritten.
        for (int x = 0; x < w + x0 && x < 1024; ++x) {
            const int64_t j = x - x0;
            // With u0 = 10, u1 = 5 and w = 3, pixel 1 gives -5 / 3 = -1 and so column 9; rounding
            // down would give 8. The mask then wraps negative columns, so -1 becomes 255.
            const int u = static_cast<int>((u0 + (j * (u1 - u0)) / w) & 255);
            ASSERT_EQ(px(x, 100), u + 1) << iter << " " << x;
        }
    }
}

// Filtered sprites, plain and stretched, against the one-pixel rule: for each
// pixel in the clip, the filtered texel at the sprite's sample point, then
// the modulation and write rule, in pixel order. Random VRAM (with missing
// texels), pages at each depth, windows, blending, mask bits and clips; some
// sprites draw over their own texture. Every span road the CPU has: SSE2,
// AVX2 with AVX-512, AVX2 alone.
TEST_F(Sprites, FilteredSpritesMatchThePerPixelRule) {
    struct Sprite {
        int x, y, w, h, u0, v0, u1, v1, texpage, clut_x, clut_y;
        bool scaled;
    };
    std::mt19937 rng(4301);
    std::uniform_int_distribution<int> word(0, 0xFFFF), pos(-20, 300), size(1, 60), uv(-20, 280),
        pick(0, 7), page(0, 31);
    std::vector<uint16_t> start(1024 * 512);
    // About one word in eight is 0, a texel that is not drawn.
    for (uint16_t& w : start) w = pick(rng) == 0 ? 0 : static_cast<uint16_t>(word(rng));
    for (int road = 0; road < 3; ++road) {
        if (road > 0 && !raster_avx2()) continue;
        SCOPED_TRACE(road == 0 ? "SSE2" : road == 1 ? "AVX2 and AVX-512" : "AVX2");
        // The setters return the previous setting, which is put back after the road's sprites are
        // done.
        const bool before = raster_set_avx2(road != 0);
        const bool before512 = raster_set_avx512(road == 1);
        // Every road starts from the same VRAM. The generator runs on, so the sprites differ
        // between roads; that is fine because each draw is checked against its own model.
        vram_ = start;
        sw_set_texture_filter(1);
        for (int iter = 0; iter < 150; ++iter) {
            // Braces evaluate their elements from left to right, which keeps the order of the
            // random numbers fixed.
            const Sprite sp{pos(rng),
                            pos(rng) / 3,
                            size(rng),
                            size(rng),
                            uv(rng),
                            uv(rng),
                            uv(rng),
                            uv(rng),
                            page(rng) | (pick(rng) % 3) << 7,
                            (word(rng) & 63) * 16,
                            word(rng) & 511,
                            pick(rng) < 4};
            const int mr = pick(rng) == 0 ? 128 : word(rng) & 255, mg = word(rng) & 255,
                      mb = word(rng) & 255;
            const int raw = pick(rng) == 0;
            sw_set_color_modulation(mr, pick(rng) == 0 ? mr : mg, pick(rng) == 0 ? mr : mb, raw);
            sw_set_semi_transparency(pick(rng) < 3, pick(rng) & 3);
            sw_set_mask_bits(pick(rng) == 0, pick(rng) == 0);
            sw_set_texture_window(pick(rng) == 0 ? static_cast<uint32_t>(word(rng)) : 0);
            sw_set_draw_area(pick(rng), pick(rng), 300 + pos(rng), 200);
            // The model has to start from VRAM as it was before the draw.
            const std::vector<uint16_t> before_draw = vram_;
            if (sp.scaled)
                sw_draw_textured_rect_scaled(sp.x, sp.y, sp.w, sp.h, sp.u0, sp.v0, sp.u1, sp.v1,
                                             sp.clut_x, sp.clut_y, sp.texpage);
            else
                sw_draw_textured_rect(sp.x, sp.y, sp.w, sp.h, sp.u0, sp.v0, sp.clut_x, sp.clut_y,
                                      sp.texpage);
            // The one-pixel rule on a copy, with the state the draw left.
            std::vector<uint16_t> expect = before_draw;
            TexSampler s = texel_sampler(sp.texpage, sp.clut_x, sp.clut_y);
            // The model samples from its own copy. Where a sprite covers its own texture, later
            // pixels must see the texels that earlier pixels replaced, so the loops below must go
            // row by row from left to right.
            s.vram = expect.data();
            const RasterTarget t = raster_vram_target();
            const PixelRule rule = raster_pixel_rule(&t);
            const float o = raster_bilinear_offset(&t);
            const int64_t du = sp.u1 - sp.u0, dv = sp.v1 - sp.v0;
            for (int py = std::max(sp.y, raster_min_y(&t));
                 py <= std::min(sp.y + sp.h - 1, raster_max_y(&t)); ++py) {
                // Counted from the sprite's own top, not from the clipped one, so clipping does
                // not shift the texture. The column offset j works the same way.
                const int64_t i = py - sp.y;
                // The comparison is exact and float rounding depends on the order of operations,
                // so multiply, divide and add must stay in this order.
                const float fv = sp.scaled ? static_cast<float>(dv) * static_cast<float>(i) /
                                                     static_cast<float>(sp.h) +
                                                 static_cast<float>(sp.v0) + o
                                           : static_cast<float>(sp.v0) + static_cast<float>(i) + o;
                for (int px = std::max(sp.x, raster_min_x(&t));
                     px <= std::min(sp.x + sp.w - 1, raster_max_x(&t)); ++px) {
                    const int64_t j = px - sp.x;
                    const float fu = sp.scaled
                                         ? static_cast<float>(du) * static_cast<float>(j) /
                                                   static_cast<float>(sp.w) +
                                               static_cast<float>(sp.u0) + o
                                         : static_cast<float>(sp.u0) + static_cast<float>(j) + o;
                    const uint16_t texel = texel_bilinear(s, fu, fv);
                    if (texel == 0) continue;
                    const uint16_t c = raw ? static_cast<uint16_t>(texel & 0x7FFF)
                                           : raster_modulate(texel, g_mod_r, g_mod_g, g_mod_b);
                    // Blending needs both the rule and bit 15 of the texel. The bit is read from
                    // texel because the raw path has already removed it from c.
                    raster_put(rule, &expect[py * 1024 + px], c, rule.semi && (texel & 0x8000));
                }
            }
            ASSERT_TRUE(vram_ == expect) << iter;
        }
        raster_set_avx512(before512);
        raster_set_avx2(before);
    }
    // Guards against sprites that draw nothing, for which model and VRAM would agree trivially.
    EXPECT_NE(vram_, start);
}

// Point-sampled and filtered sprites, plain and stretched, blending in each
// mode, with mask bits and modulation: every span road leaves the VRAM that
// the SSE2 stages leave.
TEST_F(Sprites, BlendedSpritesAreTheSameOnEveryRoad) {
    // Without AVX2 only the SSE2 road is left and there is nothing to compare it with.
    if (!raster_avx2()) GTEST_SKIP() << "the CPU has no AVX2";
    std::mt19937 rng(4302);
    std::uniform_int_distribution<int> word(0, 0xFFFF), pos(-20, 300), size(1, 200), uv(-20, 280),
        pick(0, 7), page(0, 31);
    std::vector<uint16_t> start(1024 * 512);
    for (uint16_t& w : start) w = pick(rng) == 0 ? 0 : static_cast<uint16_t>(word(rng));
    struct Draw {
        int x, y, w, h, u0, v0, u1, v1, texpage, clut_x, clut_y, mr, mg, mb, raw, mode, mask;
        bool scaled, filter;
    };
    // The list is built once and replayed on every road, because here the roads are compared with
    // each other.
    std::vector<Draw> draws(200);
    // Pages and CLUTs stay in rows 0-255, while sprites start at row 246 or lower down, so a
    // sprite can overwrite texture data only in rows 246-255.
    for (Draw& d : draws)
        d = Draw{pos(rng),
                 256 + pos(rng) / 2,
                 size(rng),
                 size(rng) / 4 + 1,
                 uv(rng),
                 uv(rng),
                 uv(rng),
                 uv(rng),
                 page(rng) % 16 | (pick(rng) % 3) << 7,
                 (word(rng) & 63) * 16,
                 word(rng) & 255,
                 word(rng) & 255,
                 word(rng) & 255,
                 word(rng) & 255,
                 pick(rng) == 0,
                 pick(rng) & 3,
                 pick(rng),
                 pick(rng) < 4,
                 pick(rng) < 3};
    std::vector<uint16_t> pictures[3];
    for (int road = 0; road < 3; ++road) {
        const bool before = raster_set_avx2(road != 0);
        const bool before512 = raster_set_avx512(road == 1);
        vram_ = start;
        for (const Draw& d : draws) {
            sw_set_texture_filter(d.filter);
            sw_set_color_modulation(d.mr, d.mg, d.mb, d.raw);
            sw_set_semi_transparency(1, d.mode);
            // Mask values 0 and 1 turn on one flag each and the other six leave both off, so the
            // two are never on together.
            sw_set_mask_bits(d.mask == 0, d.mask == 1);
            if (d.scaled)
                sw_draw_textured_rect_scaled(d.x, d.y, d.w, d.h, d.u0, d.v0, d.u1, d.v1, d.clut_x,
                                             d.clut_y, d.texpage);
            else
                sw_draw_textured_rect(d.x, d.y, d.w, d.h, d.u0, d.v0, d.clut_x, d.clut_y,
                                      d.texpage);
        }
        raster_set_avx512(before512);
        raster_set_avx2(before);
        pictures[road] = vram_;
    }
    sw_set_texture_filter(0);
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(0, 0);
    // The roads would also agree if nothing had been drawn, so the reference picture must differ
    // from the start.
    EXPECT_NE(pictures[0], start);
    EXPECT_TRUE(pictures[1] == pictures[0]);
    EXPECT_TRUE(pictures[2] == pictures[0]);
}

}  // namespace
