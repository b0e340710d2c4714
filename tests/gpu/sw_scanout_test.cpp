#include <vector>

#include "sw_fixture.h"

namespace {

using ScanOut = SwRaster;

uint32_t expand(uint16_t p) {
    auto c8 = [](int c) { return static_cast<uint32_t>((c << 3) | (c >> 2)); };
    return 0xFF000000u | (c8(p & 31) << 16) | (c8((p >> 5) & 31) << 8) | c8((p >> 10) & 31);
}

TEST_F(ScanOut, KnownColours) {
    const struct {
        uint16_t in;
        uint32_t out;
    } cases[] = {{0x7FFF, 0xFFFFFFFF}, {0x8000, 0xFF000000}, {0x001F, 0xFFFF0000},
                 {0x03E0, 0xFF00FF00}, {0x7C00, 0xFF0000FF}, {0x0421, 0xFF080808}};
    for (const auto& c : cases) {
        px(0, 0) = c.in;
        uint32_t out = 0;
        EXPECT_EQ(sw_render_display(&out, 4, 0, 0, 1, 1), 1);
        EXPECT_EQ(out, c.out) << std::hex << c.in;
    }
}

// Every 16-bit value, through the eight-at-a-time path and the tail.
TEST_F(ScanOut, EveryPixelValueMatchesTheExpansion) {
    for (int i = 0; i < 65536; ++i) vram_[i] = static_cast<uint16_t>(i);
    std::vector<uint32_t> out(65536, 0);
    ASSERT_EQ(sw_render_display(out.data(), 1024 * 4, 0, 0, 1024, 64), 65536);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(out[i], expand(static_cast<uint16_t>(i))) << i;
    // Odd widths and starts exercise the tail loop.
    std::vector<uint32_t> odd(13 * 3, 0);
    ASSERT_EQ(sw_render_display(odd.data(), 13 * 4, 5, 2, 13, 3), 39);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 13; ++c) EXPECT_EQ(odd[r * 13 + c], expand(px(5 + c, 2 + r)));
}

TEST_F(ScanOut, WrapsAtVramEdgesAndHonoursPitch) {
    for (int x = 0; x < 1024; ++x) {
        px(x, 511) = static_cast<uint16_t>(x);
        px(x, 0) = static_cast<uint16_t>(0x4000 | x);
    }
    const int w = 20, pitch_px = 24;  // pitch leaves four untouched words per row
    std::vector<uint32_t> out(pitch_px * 2, 0xDEADBEEF);
    EXPECT_EQ(sw_render_display(out.data(), pitch_px * 4, 1014, 511, w, 2), w * 2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < w; ++c)
            EXPECT_EQ(out[r * pitch_px + c], expand(px((1014 + c) & 1023, (511 + r) & 511)))
                << r << "," << c;
        for (int c = w; c < pitch_px; ++c) EXPECT_EQ(out[r * pitch_px + c], 0xDEADBEEF);
    }
    EXPECT_EQ(sw_render_display(out.data(), 4, 0, 0, 0, 5), 0);
    EXPECT_EQ(sw_render_display(out.data(), 4, 0, 0, 5, -1), 0);
}

TEST_F(ScanOut, TwentyFourBitRows) {
    // Bytes of row 3 from column 0: R, G, B of pixel 0 are 1, 2, 3 and so on.
    uint8_t* row = reinterpret_cast<uint8_t*>(&px(0, 3));
    for (int b = 0; b < 2048; ++b) row[b] = static_cast<uint8_t>(b + 1);
    std::vector<uint32_t> out(700, 0);
    EXPECT_EQ(sw_render_display24(out.data(), 700 * 4, 0, 3, 700, 1), 700);
    EXPECT_EQ(out[0], 0xFF010203u);
    EXPECT_EQ(out[1], 0xFF040506u);
    for (int n = 0; n < 682; ++n)
        ASSERT_EQ(out[n], 0xFF000000u | (uint32_t{row[3 * n]} << 16) |
                              (uint32_t{row[3 * n + 1]} << 8) | row[3 * n + 2])
            << n;
    // Pixel 681 is bytes 2043-2045, the last that fits; 682 would need 2048.
    EXPECT_EQ(out[681], 0xFF000000u | (uint32_t{uint8_t(2044)} << 16) |
                            (uint32_t{uint8_t(2045)} << 8) | uint8_t(2046));
    for (int n = 682; n < 700; ++n) EXPECT_EQ(out[n], 0xFF000000u) << n;
    // A picture starting at column 1023 has no whole pixel in the row.
    std::vector<uint32_t> edge(4, 0);
    EXPECT_EQ(sw_render_display24(edge.data(), 16, 1023, 3, 4, 1), 4);
    for (uint32_t p : edge) EXPECT_EQ(p, 0xFF000000u);
    // Odd start columns begin mid-word.
    EXPECT_EQ(sw_render_display24(edge.data(), 16, 1, 3, 1, 1), 1);
    EXPECT_EQ(edge[0], 0xFF030405u);
}

}  // namespace
