#include <vector>

#include "sw_hires_fixture.h"

namespace {

// 368 wide with a 24-column margin on each side: a 320-wide framebuffer.
constexpr int kWide = 368, kMargin = 24;

class Wide : public SwHires {
protected:
    // Scale s, framebuffer at base, its surface the target.
    uint16_t* start(int s, int base = 0) {
        sw_renderer_set_scale(s);
        sw_wide_configure(kWide, kMargin);
        surf_ = sw_wide_set_target(base);
        return surf_;
    }
    uint16_t at(int x, int y) const { return surf_[static_cast<size_t>(y) * kWide * g_scale + x]; }
    // First and last set column of a surface row, -1 when none.
    std::pair<int, int> span(int y) const {
        int first = -1, last = -1;
        for (int x = 0; x < kWide * g_scale; ++x)
            if (at(x, y)) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    uint16_t* surf_ = nullptr;
};

// Inside the 4:3 area the wide picture is the mirror moved right by the
// margin: both are drawn by the same rasteriser at the same scale.
TEST_F(Wide, CentreMatchesTheMirror) {
    for (int s : {1, 2}) {
        vram_.assign(1024 * 512, 0);
        start(s);
        ASSERT_NE(surf_, nullptr);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                sw_vram_write(512 + x, 256 + y, static_cast<uint16_t>((x * 37 + y * 11) | 1));
        const int page = 8 | (1 << 4) | (2 << 7);
        sw_draw_textured_triangle(5, 5, 0, 0, 300, 40, 63, 0, 40, 230, 0, 63, 0, 0, page);
        sw_draw_gouraud_triangle(100, 100, 0x001F, 310, 120, 0x03E0, 200, 235, 0x7C00);
        sw_set_semi_transparency(1, 1);
        sw_draw_flat_rect(50, 50, 200, 30, rgb15(4, 4, 4));
        sw_set_semi_transparency(0, 0);
        sw_draw_textured_rect(200, 150, 64, 64, 0, 0, 0, 0, page);
        sw_draw_line(0, 239, 319, 0, 0x7FFF);
        for (int y = 0; y < 240 * s; ++y)
            for (int x = 0; x < 320 * s; ++x) {
                const uint16_t want = s == 1 ? vram_[y * 1024 + x] : hr(x, y);
                ASSERT_EQ(at(x + kMargin * s, y), want) << "scale " << s << " at " << x << "," << y;
            }
        sw_renderer_set_scale(1);
    }
}

TEST_F(Wide, PrimitivesBeyondTheFramebufferLandInTheMargins) {
    start(2);
    // Left of VRAM column 0: nothing in VRAM, the left margin in the surface.
    sw_draw_flat_rect(-20, 10, 10, 5, 0x001F);
    EXPECT_EQ(drawn(), 0);
    EXPECT_EQ(span(20), std::make_pair(8, 27));
    // Right of the 320 columns: wide columns 2 * (330 + 24) onwards.
    sw_draw_flat_triangle(330, 40, 340, 40, 330, 60, 0x03E0);
    EXPECT_EQ(span(80).first, 708);
    // Beyond the wide picture itself: clipped at its edge.
    sw_draw_flat_rect(335, 100, 50, 2, 0x7C00);
    EXPECT_EQ(span(200), std::make_pair(718, 735));
    // A line point left of the framebuffer.
    sw_draw_line(-3, 300, -3, 300, 0x7FFF);
    EXPECT_EQ(span(600), std::make_pair(42, 43));
    EXPECT_EQ(span(601), std::make_pair(42, 43));
}

// A framebuffer at base 320 maps its own VRAM columns the same way.
TEST_F(Wide, BaseShiftsTheMapping) {
    start(1, 320);
    sw_draw_flat_rect(320 + 10, 0, 5, 1, 0x001F);
    EXPECT_EQ(span(0), std::make_pair(34, 38));
}

TEST_F(Wide, FlatRectOverTheWholeFramebufferClearsTheMargins) {
    const struct {
        int base, x, w;
        bool full;
    } cases[] = {{0, 0, 320, true},     {0, 0, 319, false},    {0, -5, 330, true},
                 {0, 1, 300, false},    {320, 320, 320, true}, {320, 0, 640, true},
                 {320, 321, 320, false}};
    for (const auto& c : cases) {
        start(2, c.base);
        sw_draw_flat_rect(c.x, 10, c.w, 4, 0x7FFF);
        const auto sp = span(20);
        if (c.full) {
            EXPECT_EQ(sp, std::make_pair(0, 2 * kWide - 1)) << c.base << " " << c.x << " " << c.w;
        } else {
            const int first = 2 * (c.x - c.base + kMargin);
            EXPECT_EQ(sp.first, first < 0 ? 0 : first) << c.base << " " << c.x << " " << c.w;
            EXPECT_EQ(sp.second, 2 * (c.x + c.w - c.base + kMargin) - 1);
        }
        EXPECT_EQ(span(19).first, -1);  // rows stay y * s .. (y + h) * s - 1
        EXPECT_EQ(span(28).first, -1);
    }
}

TEST_F(Wide, DrawingAreaRowsLimitColumnsDoNot) {
    start(2);
    sw_set_draw_area(0, 10, 100, 20);
    sw_draw_flat_rect(150, 0, 20, 100, 0x001F);
    EXPECT_EQ(drawn(), 0);
    EXPECT_EQ(span(19).first, -1);
    EXPECT_EQ(span(20), std::make_pair(348, 387));
    EXPECT_EQ(span(41), std::make_pair(348, 387));
    EXPECT_EQ(span(42).first, -1);
}

TEST_F(Wide, ViewShiftsAndPadsTheWidePicture) {
    start(2);
    sw_wide_set_view(1, 8, 30, 10);
    sw_draw_flat_rect(0, 0, 320, 1, 0x001F);  // full cover, but the pads stay
    EXPECT_EQ(span(0), std::make_pair(60, 2 * (kWide - 10) - 1));
    sw_draw_flat_rect(100, 2, 10, 1, 0x001F);  // shifted by the pan
    EXPECT_EQ(span(4), std::make_pair(2 * (100 + 24 + 8), 2 * (110 + 24 + 8) - 1));
    sw_draw_line(-20, 5, -20, 5, 0x7FFF);  // wide column 2 * 12: inside the left pad
    EXPECT_EQ(span(10).first, -1);
    // Turned off, every view value is 0.
    sw_wide_set_view(0, 8, 30, 10);
    sw_draw_flat_rect(0, 6, 320, 1, 0x03E0);
    EXPECT_EQ(span(12), std::make_pair(0, 2 * kWide - 1));
    sw_draw_flat_rect(100, 8, 10, 1, 0x03E0);
    EXPECT_EQ(span(16).first, 2 * (100 + 24));
}

// Sub-pixel vertices map as s * K + nearest(s * p), halves away from zero,
// so negative positions in the left margin round outwards.
TEST_F(Wide, SubPixelVerticesInTheMargins) {
    const struct {
        int32_t p16;
        int column;
    } cases[] = {{-49152, 46},    // -0.75: -1.5 -> -2
                 {-16384, 47},    // -0.25: -0.5 -> -1
                 {-16383, 48},    // just above -0.25
                 {16384, 49},     // 0.25: 0.5 -> 1
                 {-655360, 28}};  // -10
    for (const auto& c : cases) {
        start(2);
        sw_set_precise_triangle(1, c.p16, 0, c.p16, 40 << 16, 30 << 16, 20 << 16);
        sw_draw_flat_triangle(0, 0, 0, 40, 30, 20, 0x7FFF);
        EXPECT_EQ(span(40).first, c.column) << c.p16;
    }
}

TEST_F(Wide, BackdropStretchAboutTheFramebufferCentre) {
    // The framebuffer is 320 wide, centred on 160: the default factor is 368 / 320.
    const struct {
        int on, pct, backdrop;
        int first, last;
        int triangle_left;  // -1: wholly off the surface
    } cases[] = {
        {1, 0, 1, 2 * (206 + 24), 2 * (252 + 24) - 1, 0},     // 200..240 -> 206..252
        {1, 200, 1, 2 * (240 + 24), 2 * (320 + 24) - 1, -1},  // factor 2
        {1, 0, 0, 2 * (200 + 24), 2 * (240 + 24) - 1, 48},    // not a backdrop
        {0, 0, 1, 2 * (200 + 24), 2 * (240 + 24) - 1, 48},    // stretch off
    };
    for (const auto& c : cases) {
        start(2);
        g_gpu_ws.g_ws_bd_stretch_on = c.on, g_gpu_ws.g_ws_bd_stretch_pct = c.pct;
        g_sw_wide_fake_backdrop = c.backdrop, g_sw_wide_fake_backdrop_calls = 0;
        sw_draw_flat_rect(200, 0, 40, 1, 0x001F);
        EXPECT_EQ(span(0), std::make_pair(c.first, c.last)) << c.on << " " << c.pct;
        EXPECT_EQ(g_sw_wide_fake_backdrop_calls, c.on ? 1 : 0);
        // Triangles stretch each vertex: by 368 / 320, x = 0 goes to -24, the
        // left edge of the wide picture; by 2 to -160, off it.
        sw_draw_flat_triangle(0, 10, 20, 10, 0, 30, 0x03E0);
        EXPECT_EQ(span(30).first, c.triangle_left) << c.on << " " << c.pct;
    }
    g_sw_wide_fake_backdrop = 1;
    // The full-cover rule wins over the stretch and asks nothing.
    start(1);
    g_sw_wide_fake_backdrop_calls = 0;
    sw_draw_flat_rect(0, 0, 320, 1, 0x001F);
    EXPECT_EQ(span(0), std::make_pair(0, kWide - 1));
    EXPECT_EQ(g_sw_wide_fake_backdrop_calls, 0);
    // Lines are not stretched, and neither are sub-pixel triangles.
    sw_draw_line(200, 5, 200, 5, 0x7FFF);
    EXPECT_EQ(span(5), std::make_pair(224, 224));
    sw_set_precise_triangle(1, 0, 10 << 16, 20 << 16, 10 << 16, 0, 30 << 16);
    sw_draw_flat_triangle(0, 10, 20, 10, 0, 30, 0x03E0);
    EXPECT_EQ(span(15).first, 24);
    EXPECT_EQ(g_sw_wide_fake_backdrop_calls, 0);
}

// A stretched sprite spreads its texels: at factor 2 each texel is two
// framebuffer columns, four surface columns at scale 2.
TEST_F(Wide, StretchedSpriteMapsItsTexelsOntoTheNewWidth) {
    start(2);
    for (int x = 0; x < 16; ++x) sw_vram_write(512 + x, 256, static_cast<uint16_t>(x + 1));
    g_gpu_ws.g_ws_bd_stretch_pct = 200, g_sw_wide_fake_backdrop = 1;
    sw_draw_textured_rect(152, 0, 16, 1, 0, 0, 0, 0, 8 | (1 << 4) | (2 << 7));
    // 152..168 becomes 144..176: surface columns 2 * (144 + 24) onwards.
    const int x0 = 2 * (144 + 24);
    EXPECT_EQ(span(0), std::make_pair(x0, x0 + 63));
    for (int t = 0; t < 16; ++t)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(at(x0 + 4 * t + k, 1), t + 1) << t;
}

TEST_F(Wide, FourSlotsAndNoEviction) {
    start(1, 0);
    uint16_t* first = surf_;
    std::vector<uint16_t*> seen = {first};
    for (int base : {320, 640, 960}) seen.push_back(sw_wide_set_target(base));
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_NE(seen[i], nullptr);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]);
    }
    sw_draw_flat_rect(960, 0, 320, 1, 0x001F);
    const std::vector<uint16_t> before(seen[3], seen[3] + kWide);
    EXPECT_EQ(sw_wide_set_target(100), nullptr);
    sw_draw_flat_rect(100, 0, 320, 1, 0x03E0);  // no wide pass, no crash
    EXPECT_EQ(std::vector<uint16_t>(seen[3], seen[3] + kWide), before);
    sw_wide_clear(100, 0, 1, 0x7FFF);  // cannot create one either
    std::vector<uint32_t> out(kWide * 2, 5);
    EXPECT_EQ(sw_render_wide_display(out.data(), kWide * 4, 100, 0, 1), 0);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(sw_wide_set_target(0), first);
    EXPECT_EQ(sw_wide_set_target(960), seen[3]);
}

// A caller whose rows are narrower than the surface gets no more columns
// than its pitch holds: nothing is written past its buffer.
TEST_F(Wide, RowsNeverOutgrowTheCallersPitch) {
    start(1);
    sw_draw_flat_rect(0, 0, 320, 2, 0x001F);
    std::vector<uint32_t> out(320 * 2 + 4, 5);
    EXPECT_EQ(sw_render_wide_display(out.data(), 320 * 4, 0, 0, 2), 320 * 2);
    for (size_t i = 320 * 2; i < out.size(); ++i) EXPECT_EQ(out[i], 5u) << i;
    EXPECT_EQ(sw_render_wide_display(out.data(), 2, 0, 0, 2), 0);
}

TEST_F(Wide, ScaleAndWidthChangesDropTheSurfaces) {
    start(2);
    sw_draw_flat_rect(0, 0, 320, 4, 0x001F);
    std::vector<uint32_t> out(2 * kWide * 8);
    EXPECT_EQ(sw_render_wide_display(out.data(), 2 * kWide * 4, 0, 0, 4), 2 * kWide * 8);
    sw_renderer_set_scale(2);
    EXPECT_EQ(sw_render_wide_display(out.data(), 2 * kWide * 4, 0, 0, 4), 0);
    sw_draw_flat_rect(0, 0, 320, 4, 0x001F);  // no current target any more
    ASSERT_NE(sw_wide_set_target(0), nullptr);
    EXPECT_EQ(sw_render_wide_display(out.data(), 2 * kWide * 4, 0, 0, 4), 2 * kWide * 8);
    EXPECT_EQ(out[0], 0xFF000000u);  // a new surface is black

    // Same width, other margin: kept. Other width: dropped. Width 0: off.
    uint16_t* s = sw_wide_set_target(0);
    sw_wide_clear(0, 0, 1, 0x7FFF);
    sw_wide_configure(kWide, 40);
    EXPECT_EQ(sw_wide_set_target(0), s);
    EXPECT_EQ(s[0], 0x7FFF);
    sw_wide_configure(400, 40);
    EXPECT_EQ(sw_render_wide_display(out.data(), 2 * kWide * 4, 0, 0, 1), 0);
    EXPECT_EQ(sw_wide_width(), 400);
    sw_wide_configure(0, 40);
    EXPECT_EQ(sw_wide_width(), 0);
    EXPECT_EQ(sw_wide_set_target(0), nullptr);
    sw_wide_clear(0, 0, 1, 0x7FFF);
    EXPECT_EQ(sw_render_wide_display(out.data(), 2 * kWide * 4, 0, 0, 1), 0);
}

TEST_F(Wide, ClearsIgnoreMaskPadsAndClip) {
    const struct {
        int width, margin, flags;
        int left_end, right_start;  // columns filled: [0, left_end) and [right_start, 2 * width)
    } cases[] = {{kWide, kMargin, 1, 48, 2 * kWide},
                 {kWide, kMargin, 2, 0, 2 * kWide - 48},
                 {kWide, kMargin, 3, 48, 2 * kWide - 48},
                 {kWide, 0, 3, 0, 2 * kWide},
                 {48, 24, 3, 0, 96},
                 {49, 24, 3, 48, 50}};
    for (const auto& c : cases) {
        sw_renderer_set_scale(2);
        sw_wide_configure(c.width, c.margin);
        sw_wide_set_view(1, 0, 5, 5);
        sw_set_draw_area(0, 100, 10, 110);
        sw_set_mask_bits(0, 1);
        sw_wide_clear(0, 0, 512, 0x8000);  // creates the surface; all masked
        sw_wide_clear_margins(0, -1, 3, 0x001F, c.flags);
        const uint16_t* s = sw_wide_set_target(0);
        ASSERT_NE(s, nullptr);
        const int w = 2 * c.width;
        for (int y : {0, 3}) {
            for (int x = 0; x < w; ++x) {
                const bool in = x < c.left_end || x >= c.right_start;
                ASSERT_EQ(s[y * w + x], in ? 0x001F : 0x8000)
                    << c.width << "/" << c.margin << " flags " << c.flags << " at " << x << ","
                    << y;
            }
        }
        EXPECT_EQ(s[4 * w], 0x8000);       // rows (y + h) * s onwards untouched
        sw_wide_clear(0, 511, 5, 0x1111);  // rows past the end are dropped
        EXPECT_EQ(s[1023 * w + w - 1], 0x1111);
        EXPECT_EQ(s[1021 * w], 0x8000);
        sw_set_mask_bits(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
        sw_set_draw_area(0, 0, 1023, 511);
        sw_wide_configure(0, 0);
    }
}

TEST_F(Wide, ScanOutsClampRowsAndCheckCapacity) {
    start(2);
    for (int y = 0; y < 1024; ++y) surf_[y * 2 * kWide + 5] = static_cast<uint16_t>(y & 0x7FFF);
    // Rows 1020 .. 1027 of the surface, the last four clamped to 1023.
    const int w = 2 * kWide;
    std::vector<uint32_t> out((w + 3) * 8, 9);
    EXPECT_EQ(sw_render_wide_display(out.data(), (w + 3) * 4, 0, 510, 4), w * 8);
    auto widened = [](uint16_t p) {
        uint32_t v = 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
            const uint32_t c = (p >> (5 * k)) & 31;
            v |= ((c << 3) | (c >> 2)) << (16 - 8 * k);
        }
        return v;
    };
    for (int r = 0; r < 8; ++r) {
        const int src = 1020 + r < 1023 ? 1020 + r : 1023;
        EXPECT_EQ(out[r * (w + 3) + 5], widened(static_cast<uint16_t>(src))) << r;
        EXPECT_EQ(out[r * (w + 3) + w], 9u);  // the gap of the pitch is left alone
    }
    EXPECT_EQ(sw_render_wide_display(out.data(), w * 4, 0, 0, 0), 0);

    const int n = w * 1024;
    std::vector<uint32_t> dump(n, 3);
    int dw = -1, dh = -1;
    EXPECT_EQ(sw_wide_dump_full(dump.data(), n - 1, &dw, &dh, 0), 0);
    EXPECT_EQ(dump[0], 3u);
    EXPECT_EQ(dw, -1);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), n, &dw, &dh, 0), n);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, 1024);
    EXPECT_EQ(dump[1023 * w + 5], widened(1023));
    EXPECT_EQ(sw_wide_dump_full(dump.data(), n, nullptr, nullptr, 0), n);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), n, &dw, &dh, 320), 0);  // never creates
    sw_wide_disable_target();
    sw_draw_flat_rect(0, 0, 320, 1, 0x001F);
    EXPECT_EQ(surf_[0], 0);
}

TEST_F(Wide, EmitTileDrawsAClippedSprite) {
    start(2);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) sw_vram_write(512 + x, 256 + y, 0x7FFF);
    // Rows from 10: the tile at y = 2 keeps its rows 8 .. 15 only.
    sw_wide_emit_tile(10, 100, 2, 0, 0, 0, 0, 8 | (1 << 4) | (2 << 7), 0x808080, 0, 0, 0);
    EXPECT_EQ(g_mod_r, 16);
    EXPECT_EQ(g_mod_g, 16);
    EXPECT_EQ(g_mod_b, 16);
    EXPECT_EQ(span(19).first, -1);
    EXPECT_EQ(span(20), std::make_pair(2 * 124, 2 * 140 - 1));
    EXPECT_EQ(span(35), std::make_pair(2 * 124, 2 * 140 - 1));
    EXPECT_EQ(span(36).first, -1);
    EXPECT_EQ(drawn(), 16 * 16);  // VRAM holds only the texture
}

}  // namespace
