#include <cstdlib>
#include <random>
#include <vector>

#include "golden_png.h"
#include "runtime/gpu/sw/sw_span_avx2.h"
#include "sw_hires_fixture.h"

namespace {

using Mirror = SwHires;

TEST_F(Mirror, SetScaleClampsAndStartsBlack) {
    const struct {
        int arg, scale, w, h;
    } cases[] = {{-3, 1, 1024, 512}, {0, 1, 1024, 512},  {1, 1, 1024, 512},  {2, 2, 2048, 1024},
                 {3, 3, 3072, 1536}, {4, 4, 4096, 2048}, {9, 4, 4096, 2048}, {2, 2, 2048, 1024}};
    for (const auto& c : cases) {
        sw_fill_rect(0, 0, 64, 64, 0x1234);  // VRAM content is not carried over
        sw_renderer_set_scale(c.arg);
        EXPECT_EQ(sw_renderer_scale(), c.scale) << c.arg;
        EXPECT_EQ(g_hr_w, c.w) << c.arg;
        EXPECT_EQ(g_hr_h, c.h) << c.arg;
        if (c.scale == 1) {
            EXPECT_EQ(g_hr, nullptr);
        } else {
            ASSERT_NE(g_hr, nullptr);
            EXPECT_EQ(hr_drawn(), 0) << c.arg;
        }
    }
}

// A triangle whose left edge runs straight down through sub-pixel column p:
// the mirror's first column on a middle row is nearest(s * p), halves going
// away from zero.
TEST_F(Mirror, SubPixelVerticesRoundToTheMirrorGrid) {
    const struct {
        int scale;
        int32_t p16;
        int column;
    } cases[] = {
        {2, 704512, 22},              // 10.75: 21.5 -> 22
        {2, 671744, 21},              // 10.25: 20.5 -> 21
        {2, 703857, 21},              // ~10.74: 21.48 -> 21
        {3, 10 * 65536 + 32768, 32},  // 10.5: 31.5 -> 32
        {3, 10 * 65536 + 10923, 31},  // just over 30.5
        {3, 10 * 65536 + 10922, 30},  // just under 30.5
        {4, 10 * 65536 + 8192, 41},   // 40.5 -> 41
    };
    for (const auto& c : cases) {
        sw_renderer_set_scale(c.scale);
        const int32_t y0 = 0, y1 = 40 << 16, ym = 20 << 16, xr = 30 << 16;
        sw_set_precise_triangle(1, c.p16, y0, c.p16, y1, xr, ym);
        sw_draw_flat_triangle(10, 0, 10, 40, 30, 20, 0x7FFF);
        const int row = c.scale * 20;
        int first = -1;
        for (int x = 0; x < 200 && first < 0; ++x)
            if (hr(x, row)) first = x;
        EXPECT_EQ(first, c.column) << "scale " << c.scale << " p " << c.p16;
        // The precise values apply to that one triangle only.
        sw_draw_flat_triangle(10, 60, 10, 100, 30, 80, 0x7FFF);
        EXPECT_EQ(hr(c.scale * 10 - 1, c.scale * 80), 0);
        EXPECT_NE(hr(c.scale * 10, c.scale * 80), 0);
    }
}

TEST_F(Mirror, LinePointsBecomeBlocksInsideTheDrawingArea) {
    sw_renderer_set_scale(3);
    sw_draw_line(3, 4, 3, 4, 0x001F);
    EXPECT_EQ(hr_drawn(), 9);
    for (int y = 12; y <= 14; ++y)
        for (int x = 9; x <= 11; ++x) EXPECT_EQ(hr(x, y), 0x001F) << x << "," << y;

    // The drawing area covers whole blocks: point (5, 5) is the last inside.
    sw_renderer_set_scale(2);
    sw_set_draw_area(0, 0, 5, 5);
    sw_draw_line(0, 0, 10, 10, 0x03E0);
    EXPECT_EQ(hr_drawn(), 6 * 4);
    EXPECT_EQ(hr(11, 11), 0x03E0);
    EXPECT_EQ(hr(12, 12), 0);
    EXPECT_EQ(hr(10, 11), 0x03E0);
    EXPECT_EQ(hr(11, 10), 0x03E0);
}

TEST_F(Mirror, FillWrapsAtTheMirrorEdges) {
    sw_renderer_set_scale(2);
    sw_fill_rect(1020, 510, 8, 4, 0x7C00);
    // Columns 2040-2047 and 0-7, rows 1020-1023 and 0-3.
    EXPECT_EQ(hr_drawn(), 16 * 8);
    for (int y : {1020, 1023, 0, 3})
        for (int x : {2040, 2047, 0, 7}) EXPECT_EQ(hr(x, y), 0x7C00) << x << "," << y;
    EXPECT_EQ(hr(8, 0), 0);
    EXPECT_EQ(hr(2039, 0), 0);
    EXPECT_EQ(hr(0, 4), 0);
    EXPECT_EQ(hr(0, 1019), 0);
    // Sizes past the VRAM size cover it all once.
    sw_fill_rect(5, 7, 3000, 2000, 0x0421);
    EXPECT_EQ(hr_drawn(), 2048 * 1024);
}

// Fills, axis-aligned rectangles, sprites, lines, copies, pixel writes and
// partial uploads draw whole blocks: after any mix of them, with blending,
// mask bits and drawing areas, the mirror is VRAM with every pixel widened.
TEST_F(Mirror, BlockExactOperationsKeepTheMirrorAnUpscaledVram) {
    for (int scale : {2, 3}) {
        vram_.assign(1024 * 512, 0);
        sw_renderer_init(vram_.data());
        sw_renderer_set_scale(scale);
        std::mt19937 rng(1234 + scale);
        auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // A 15-bit texture and a CLUT'd 4-bit one, away from where drawing goes.
        for (int y = 256; y < 320; ++y)
            for (int x = 512; x < 640; ++x)
                sw_vram_write(x, y, static_cast<uint16_t>(r(0, 0xFFFF) & (r(0, 7) ? 0xFFFF : 0)));
        for (int i = 0; i < 16; ++i)
            sw_vram_write(700 + i, 300, static_cast<uint16_t>(r(0, 0xFFFF)));
        for (int step = 0; step < 400; ++step) {
            sw_set_mask_bits(r(0, 1), r(0, 1));
            sw_set_semi_transparency(r(0, 1), r(0, 3));
            sw_set_color_modulation(r(0, 255), r(0, 255), r(0, 255), r(0, 1));
            if (r(0, 5) == 0) sw_set_draw_area(r(0, 100), r(0, 100), r(100, 300), r(100, 300));
            const int x = r(-20, 300), y = r(-20, 250), w = r(0, 60), h = r(0, 60);
            const uint16_t c = static_cast<uint16_t>(r(0, 0x7FFF));
            switch (r(0, 7)) {
                case 0:
                    sw_fill_rect(x & 1023, y & 511, w, h, c);
                    break;
                case 1:
                    sw_draw_flat_rect(x, y, w, h, c);
                    break;
                case 2:
                    sw_draw_textured_rect(x, y, w, h, r(0, 255), r(0, 60), 0, 0,
                                          8 | (1 << 4) | (2 << 7));
                    break;
                case 3:
                    sw_draw_textured_rect(x, y, w, h, r(0, 255), r(0, 60), 700, 300, 8 | (1 << 4));
                    break;
                case 4:
                    sw_draw_line(x, y, r(-20, 300), r(-20, 250), c);
                    break;
                case 5:
                    sw_copy_rect(r(0, 300), r(0, 250), r(0, 300), r(0, 250), w + 1, h + 1);
                    break;
                case 6:
                    sw_vram_write(x, y, static_cast<uint16_t>(r(0, 0xFFFF)));
                    break;
                default: {
                    std::vector<uint16_t> img(static_cast<size_t>(w + 1) * (h + 1));
                    for (uint16_t& p : img) p = static_cast<uint16_t>(r(0, 0xFFFF));
                    sw_vram_transfer_in(x & 511, y & 255, w + 1, h + 1, img.data());
                    break;
                }
            }
        }
        // An overlapping copy one pixel to the right, then one wrapping round.
        sw_set_draw_area(0, 0, 1023, 511);
        sw_copy_rect(10, 10, 11, 10, 100, 40);
        sw_copy_rect(1000, 500, 20, 20, 40, 30);
        EXPECT_TRUE(MirrorIsBlockCopyOfVram()) << "scale " << scale;
    }
}

TEST_F(Mirror, CopyKeepsMaskedBlocksAndSetsTheMaskBit) {
    sw_renderer_set_scale(2);
    sw_vram_write(0, 0, 0x0011);
    sw_vram_write(1, 0, 0x0022);
    sw_vram_write(11, 0, 0x8005);  // masked destination
    sw_set_mask_bits(1, 1);
    sw_copy_rect(0, 0, 10, 0, 2, 1);
    EXPECT_EQ(hr(20, 0), 0x8011);
    EXPECT_EQ(hr(21, 1), 0x8011);
    EXPECT_EQ(hr(22, 0), 0x8005);
    EXPECT_EQ(hr(23, 1), 0x8005);
    EXPECT_TRUE(MirrorIsBlockCopyOfVram());
}

TEST_F(Mirror, WholeUploadRebuildsTheMirror) {
    sw_renderer_set_scale(3);
    std::vector<uint16_t> img(1024 * 512);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    sw_vram_transfer_in(0, 0, 1024, 512, img.data());
    EXPECT_TRUE(MirrorIsBlockCopyOfVram());
}

// For untextured flat primitives the scale-2 picture, each 2 x 2 block
// averaged, is the scale-1 picture wherever the scale-1 picture is not at an
// edge; edges may differ, as sub-pixel coverage is finer at scale 2.
TEST_F(Mirror, DownsampledFlatPrimitivesMatchScaleOne) {
    auto scene = [] {
        sw_draw_flat_triangle(10, 10, 200, 30, 60, 180, rgb15(31, 0, 0));
        sw_draw_flat_triangle(150, 5, 250, 170, 90, 120, rgb15(0, 31, 0));
        sw_draw_flat_triangle(5, 200, 40, 120, 230, 220, rgb15(0, 0, 31));
        sw_draw_flat_rect(100, 60, 70, 40, rgb15(31, 31, 0));
    };
    scene();
    const std::vector<uint16_t> scale1 = vram_;
    vram_.assign(1024 * 512, 0);
    sw_renderer_set_scale(2);
    scene();
    ASSERT_EQ(vram_, scale1) << "the mirror pass must not change VRAM";

    int interior = 0, edge = 0, edge_diff = 0, covered1 = 0, covered2 = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint16_t want = scale1[y * 1024 + x];
            int sum[3] = {0, 0, 0};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const uint16_t p = hr(2 * x + i, 2 * y + j);
                    covered2 += p != 0;
                    for (int c = 0; c < 3; ++c) sum[c] += (p >> (5 * c)) & 31;
                }
            covered1 += want != 0;
            const uint16_t avg = static_cast<uint16_t>(
                ((sum[0] + 2) / 4) | (((sum[1] + 2) / 4) << 5) | (((sum[2] + 2) / 4) << 10));
            bool uniform = true;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    if (x + i >= 0 && y + j >= 0 && scale1[(y + j) * 1024 + x + i] != want)
                        uniform = false;
            if (uniform) {
                ++interior;
                ASSERT_EQ(avg, want) << "interior pixel " << x << "," << y;
            } else {
                ++edge;
                edge_diff += avg != want;
            }
        }
    EXPECT_GT(interior, 20000);
    EXPECT_LT(edge_diff, edge / 2);
    // Same area within a percent.
    EXPECT_NEAR(covered2, 4 * covered1, 4 * covered1 / 100);
}

TEST_F(Mirror, ScanOutIsScaledAndWraps) {
    for (int i = 0; i < 1024 * 512; i += 7) vram_[i] = static_cast<uint16_t>(i * 31);
    // Without a mirror it is the plain scan-out.
    std::vector<uint32_t> a(64 * 8, 1), b(64 * 8, 1);
    EXPECT_EQ(sw_render_display_hires(a.data(), 64 * 4, 1000, 508, 48, 8), 48 * 8);
    EXPECT_EQ(sw_render_display(b.data(), 64 * 4, 1000, 508, 48, 8), 48 * 8);
    EXPECT_EQ(a, b);

    sw_renderer_set_scale(2);
    sw_vram_transfer_in(0, 0, 1024, 512, std::vector<uint16_t>(vram_).data());
    // A pitch wider than the picture: the gap is left alone.
    std::vector<uint32_t> out(20 * 8, 7);
    EXPECT_EQ(sw_render_display_hires(out.data(), 20 * 4, 1020, 510, 8, 4), 16 * 8);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 16; ++c) {
            const uint16_t p = vram_[((510 + r / 2) & 511) * 1024 + ((1020 + c / 2) & 1023)];
            uint32_t want = 0xFF000000u;
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = (p >> (5 * k)) & 31;
                want |= ((v << 3) | (v >> 2)) << (16 - 8 * k);
            }
            ASSERT_EQ(out[r * 20 + c], want) << r << "," << c;
        }
        for (int c = 16; c < 20; ++c) EXPECT_EQ(out[r * 20 + c], 7u);
    }
    EXPECT_EQ(sw_render_display_hires(out.data(), 80, 0, 0, 0, 4), 0);
    EXPECT_EQ(sw_render_display_hires(out.data(), 80, 0, 0, 4, -1), 0);
}

// A textured triangle and a sprite at scale 2: the triangle's texels are
// interpolated at the finer grid, the sprite's texels become 2 x 2 blocks.
// Sprites on the mirror, point-sampled and filtered, at scales 2 and 3 with
// modulation, raw texels, windows, mask bits and clips: every span road
// leaves the mirror and VRAM the SSE2 stages leave.
TEST_F(Mirror, SpritesAreTheSameOnEveryRoad) {
    for (int scale : {2, 3}) {
        std::vector<uint16_t> pictures[3], vrams[3];
        for (int road = 0; road < 3; ++road) {
            if (road > 0 && !raster_avx2()) continue;
            const bool before = raster_set_avx2(road != 0);
            const bool before512 = raster_set_avx512(road == 1);
            vram_.assign(1024 * 512, 0);
            sw_renderer_init(vram_.data());
            sw_renderer_set_scale(scale);
            std::mt19937 rng(77 + scale);
            auto r = [&](int lo, int hi) {
                return std::uniform_int_distribution<int>(lo, hi)(rng);
            };
            std::vector<uint16_t> img(1024 * 512);
            for (uint16_t& p : img) p = static_cast<uint16_t>(r(0, 7) ? r(0, 0xFFFF) : 0);
            sw_vram_transfer_in(0, 0, 1024, 512, img.data());
            for (int step = 0; step < 60; ++step) {
                sw_set_texture_filter(r(0, 1));
                sw_set_mask_bits(r(0, 3) == 0, r(0, 3) == 0);
                const int m = r(0, 255);
                sw_set_color_modulation(r(0, 2) ? m : 128, r(0, 2) ? m : 128, r(0, 255),
                                        r(0, 3) == 0);
                sw_set_texture_window(r(0, 3) == 0 ? static_cast<uint32_t>(r(0, 0xFFFFF)) : 0);
                sw_set_draw_area(r(0, 40), r(0, 40), r(200, 400), r(150, 250));
                // Drawn below the textures (pages at x 512 and on, rows 256 and on).
                sw_draw_textured_rect(r(-20, 380), r(-20, 230), r(1, 70), r(1, 40), r(0, 255),
                                      r(0, 255), r(0, 63) * 16, r(256, 511),
                                      8 + r(0, 7) + (1 << 4) + (r(0, 2) << 7));
            }
            sw_set_texture_filter(0);
            sw_set_mask_bits(0, 0);
            sw_set_texture_window(0);
            pictures[road].assign(g_hr, g_hr + int64_t{g_hr_w} * g_hr_h);
            vrams[road] = vram_;
            raster_set_avx512(before512);
            raster_set_avx2(before);
        }
        for (int road = 1; road < 3; ++road) {
            if (pictures[road].empty()) continue;
            EXPECT_TRUE(pictures[road] == pictures[0]) << "scale " << scale << " road " << road;
            EXPECT_TRUE(vrams[road] == vrams[0]) << "scale " << scale << " road " << road;
        }
    }
}

TEST_F(Mirror, GoldenTexturedScaleTwo) {
    sw_renderer_set_scale(2);
    std::vector<uint16_t> img(1024 * 512, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            img[(256 + y) * 1024 + 512 + x] =
                ((x / 4 + y / 4) & 1) ? rgb15(31, 24, 4) : rgb15(4, 10, 28);
    sw_vram_transfer_in(0, 0, 1024, 512, img.data());
    const int page = 8 | (1 << 4) | (2 << 7);
    sw_draw_textured_triangle(2, 2, 0, 0, 60, 8, 31, 0, 10, 58, 0, 31, 0, 0, page);
    sw_draw_textured_rect(36, 36, 24, 24, 4, 4, 0, 0, page);
    std::vector<uint16_t> region(1024 * 512, 0);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) region[y * 1024 + x] = hr(x, y);
    EXPECT_TRUE(MatchesGolden(region.data(), 0, 0, 128, 128, "hires_textured"));
}

}  // namespace
