// The displayed picture: 15-bit pixels through the colour table, 24-bit
// scan-out and the uploaded span.
#include <cstdlib>
#include <vector>

#include "gpu_fixture.h"

namespace {

using Picture = GpuTest;

// Puts known data into VRAM, directly or through a GP0 upload, and compares the row presenter, the
// single-pixel readers and the span limit with values worked out by hand. info_at() sets just the
// origin and the depth and leaves the rest zero, so output row 0 is VRAM line y. The upload span
// and the screen kind are state inside the GPU, so the steps of the tests that use them depend on
// their order.
GpuDisplayInfo info_at(uint32_t x, uint32_t y, bool d24) {
    GpuDisplayInfo i{};
    i.display_x = x;
    i.display_y = y;
    i.depth24 = d24;
    return i;
}

TEST_F(Picture, Depth24RowHolds682PixelsFromXZero) {
    uint8_t* row = reinterpret_cast<uint8_t*>(gpu_get_vram() + 3 * 1024);
    // Steps of 7 make neighbouring bytes differ, so swapped channels or a shifted start would
    // show.
    for (int b = 0; b < 2048; b++) row[b] = uint8_t(b * 7);
    const GpuDisplayInfo info = info_at(0, 3, true);
    std::vector<uint32_t> out(700, 0);
    gpu_depth24_present_row(&info, 0, out.data(), 700);
    EXPECT_EQ(out[0], 0xFF000000u | uint32_t(uint8_t(0)) << 16 | uint8_t(7) << 8 | uint8_t(14));
    // A line has 2048 bytes, enough for 682 whole pixels. The last one, 681, takes bytes 2043 to
    // 2045; pixel 682 would need byte 2048 and comes out opaque black.
    const int b = 3 * 681;
    EXPECT_EQ(out[681], 0xFF000000u | uint32_t(uint8_t(b * 7)) << 16 |
                            uint32_t(uint8_t((b + 1) * 7)) << 8 | uint8_t((b + 2) * 7));
    EXPECT_EQ(out[682], 0xFF000000u);
    EXPECT_EQ(out[699], 0xFF000000u);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 681, 0), out[681]);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 682, 0), 0xFF000000u);
}

TEST_F(Picture, Depth24AtX1023IsBlack) {
    uint8_t* row = reinterpret_cast<uint8_t*>(gpu_get_vram());
    for (int b = 0; b < 2048; b++) row[b] = 0xEE;
    // Column 1023 starts at byte 2046, so even the first pixel lacks its third byte. The 0xEE fill
    // would show if the read wrapped or ran on.
    const GpuDisplayInfo info = info_at(1023, 0, true);
    std::vector<uint32_t> out(4, 0);
    gpu_depth24_present_row(&info, 0, out.data(), 4);
    for (uint32_t v : out) EXPECT_EQ(v, 0xFF000000u);
    for (uint32_t c = 0; c < 4; c++) EXPECT_EQ(gpu_display_pixel_argb(&info, c, 0), 0xFF000000u);
}

TEST_F(Picture, UploadSpanLimitsTheVisiblePixels) {
    gpu_write_gp1(0x08000010u);                     // 24-bit
    gp0({0xA0000000u, vertex(0, 0), 0x00010280u});  // 640 x 1
    for (int i = 0; i < 320; i++) gpu_write_gp0(0);
    // 640 halfwords are 1280 bytes, which hold 426 whole 3-byte pixels. A smaller request is
    // returned as it is.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 1000), 426u);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 100u);
    EXPECT_EQ(gpu_depth24_rgb_limit(639, 100), 0u);  // d = 2
    EXPECT_EQ(gpu_depth24_rgb_limit(640, 100), 0u);
    // A narrow upload does not move the span; 15-bit mode ignores it.
    gp0({0xA0000000u, vertex(700, 0), 0x00010010u});
    for (int i = 0; i < 8; i++) gpu_write_gp0(0);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 1000), 426u);
    // A change of vertical range holds the present and resets the span.
    gpu_write_gp1(0x07000000u | 0x100u << 10 | 0x10u);
    // The first range spans 240 lines and this one 224, so the height really changes.
    gpu_write_gp1(0x07000000u | 0x0F0u << 10 | 0x10u);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 1000), 0u);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    gpu_depth24_on_savestate_loaded();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 1000), 1000u);
}

TEST_F(Picture, FifteenBitPixelsUseTheScreenTable) {
    gpu_get_vram()[5 * 1024 + 9] = 0x7FFF;
    const GpuDisplayInfo info = info_at(1020, 5, false);  // column 13 wraps to x 9
    gpu_set_screen_kind(0);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 13, 0), 0xFFF8F8F8u);
    gpu_set_screen_kind(1);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 13, 0), 0xFF010203u);
    EXPECT_EQ(gpu_fake_last("color_lut_create")->a, 1);
    setenv("PSX_SCREEN", "raw", 1);
    gpu_set_screen_kind(2);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 13, 0), 0xFFF8F8F8u);
    // Cleared before the next kind is set, so that the raw colours below come from kind 7 and not
    // from the variable.
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(7);  // raw
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&info, 13, 0, &r, &g, &b);
    EXPECT_EQ(r, 248);
    EXPECT_EQ(b, 248);
}

}  // namespace
