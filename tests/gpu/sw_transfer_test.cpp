/*
 * Checks fills, rectangle copies, single-pixel access and host transfers on a 1024 x 512 grid of
 * 16-bit pixels whose coordinates wrap at both edges. Each test seeds pixels and drawing state,
 * makes its calls, then compares pixels and, in most tests, the set of rows marked dirty. The
 * dirty set accumulates across calls, so track_clean() has to come after the setup and before the
 * call being measured.
 */
#include <algorithm>
#include <numeric>
#include <vector>

#include "sw_fixture.h"

namespace {

using Transfers = SwRaster;

TEST_F(Transfers, FillWrapsAndIgnoresDrawAreaMaskAndBlending) {
    sw_set_draw_area(100, 100, 200, 200);
    sw_set_mask_bits(1, 1);
    sw_set_semi_transparency(1, 1);
    px(1021, 510) = 0x8001;  // masked pixel is overwritten all the same
    track_clean();
    sw_fill_rect(1020, 510, 8, 3, 0x1234);
    for (int y : {510, 511, 0}) {
        for (int x : {1020, 1021, 1022, 1023, 0, 1, 2, 3})
            EXPECT_EQ(px(x, y), 0x1234) << x << "," << y;
        EXPECT_EQ(px(1019, y), 0);
        EXPECT_EQ(px(4, y), 0);
    }
    // 8 columns x 3 rows = 24, so nothing landed outside the wrapped rectangle, which lies wholly
    // outside the drawing area set above.
    EXPECT_EQ(drawn(), 24);
    EXPECT_EQ(dirty_rows(), (std::vector<int>{0, 510, 511}));
}

TEST_F(Transfers, FillTakesCoordinatesModuloVramAndSkipsEmptySizes) {
    track_clean();
    sw_fill_rect(1024 + 5, 512 + 6, 2, 1, 0x8007);  // colour stored as given
    EXPECT_EQ(px(5, 6), 0x8007);
    EXPECT_EQ(px(6, 6), 0x8007);
    // Either size being zero makes the fill a no-op: the pixel count stays 2 and row 0 is not
    // marked.
    sw_fill_rect(0, 0, 0, 5, 1);
    sw_fill_rect(0, 0, 5, 0, 1);
    EXPECT_EQ(drawn(), 2);
    EXPECT_EQ(dirty_rows(), (std::vector<int>{6}));
    // Only coordinates wrap, not sizes: 1024 taken modulo 1024 would be 0 and the fill would be
    // skipped as empty.
    sw_fill_rect(0, 0, 1024, 512, 3);
    EXPECT_EQ(drawn(), 1024 * 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
}

TEST_F(Transfers, CopyBuffersEachRowSoOverlapsWithinARowAreExact) {
    for (int x = 0; x < 16; ++x) px(x, 40) = static_cast<uint16_t>(x + 1);
    // Source and destination overlap by 15 pixels. Writing while reading from left to right would
    // spread the 1 over the whole row.
    sw_copy_rect(0, 40, 1, 40, 16, 1);
    EXPECT_EQ(px(0, 40), 1);
    for (int x = 1; x <= 16; ++x) EXPECT_EQ(px(x, 40), x) << x;
    sw_copy_rect(2, 40, 0, 40, 15, 1);  // shift left
    for (int x = 0; x < 15; ++x) EXPECT_EQ(px(x, 40), x + 2) << x;
}

TEST_F(Transfers, CopyDownwardsOverItselfRereadsCopiedRows) {
    // Rows run top to bottom with no choice of direction: copying a one-row
    // pattern one row down through a 4-row window smears it over all rows.
    for (int x = 0; x < 4; ++x) px(x, 50) = static_cast<uint16_t>(0x100 + x);
    sw_copy_rect(0, 50, 0, 51, 4, 4);
    for (int y = 51; y <= 54; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(px(x, y), 0x100 + x) << x << "," << y;
}

TEST_F(Transfers, CopyMaskBitsAndEdgeWrap) {
    for (int x = 0; x < 4; ++x)
        px(1022 + x - (x >= 2 ? 1024 : 0), 511) = static_cast<uint16_t>(10 + x);
    px(1, 1) = 0x8000 | 99;  // masked destination
    sw_set_mask_bits(1, 1);
    sw_set_draw_area(500, 500, 500, 500);  // copies ignore the drawing area
    track_clean();
    // The second row reads row 0 after the first row was written there, so its pixels already
    // carry bit 15. Row 511 is only read and must not become dirty.
    sw_copy_rect(1022, 511, 1022, 0, 4, 2);  // reads rows 511 and 0, writes rows 0 and 1
    EXPECT_EQ(px(1022, 0), 0x8000 | 10);
    EXPECT_EQ(px(1023, 0), 0x8000 | 11);
    EXPECT_EQ(px(0, 0), 0x8000 | 12);
    EXPECT_EQ(px(1, 0), 0x8000 | 13);
    EXPECT_EQ(px(1, 1), 0x8000 | 99);     // kept
    EXPECT_EQ(px(1022, 1), 0x8000 | 10);  // row 0 as it was after the first row
    EXPECT_EQ(dirty_rows(), (std::vector<int>{0, 1}));
    // Sizes beyond VRAM are limited to one VRAM's worth instead of running past
    // the row buffer.
    sw_set_mask_bits(0, 0);
    sw_copy_rect(0, 0, 0, 0, 5000, 5000);
    SUCCEED();
}

TEST_F(Transfers, SinglePixelsWrap) {
    track_clean();
    sw_vram_write(1024 + 3, -1, 0xBEEF);
    EXPECT_EQ(px(3, 511), 0xBEEF);
    EXPECT_EQ(sw_vram_read(3 - 1024, 511 + 512), 0xBEEF);
    EXPECT_EQ(dirty_rows(), (std::vector<int>{511}));
    sw_set_mask_bits(1, 1);
    // 0xBEEF has bit 15 set, so a mask check would keep it and a mask set would store 0x8001.
    sw_vram_write(3, 511, 0x0001);  // no mask handling for single pixels
    EXPECT_EQ(px(3, 511), 0x0001);
}

TEST_F(Transfers, TransferInWrapsAndMarksRows) {
    struct Case {
        int x, y, w, h;
    };
    // In order: wraps in x only (1000 + 48 > 1024), in y only (rows 510, 511, 0, 1), in both, and
    // in neither with an odd width.
    const Case cases[] = {{1000, 10, 48, 3}, {8, 510, 4, 4}, {1020, 509, 8, 5}, {100, 100, 7, 3}};
    for (const Case& c : cases) {
        vram_.assign(vram_.size(), 0);
        std::vector<uint16_t> src(static_cast<size_t>(c.w) * c.h);
        // Values start at 1, so no source pixel is mistaken for cleared VRAM in the drawn() count.
        std::iota(src.begin(), src.end(), uint16_t{1});
        sw_set_mask_bits(1, 1);  // transfers store pixels unchanged
        track_clean();
        sw_vram_transfer_in(c.x, c.y, c.w, c.h, src.data());
        std::vector<int> rows;
        for (int i = 0; i < c.h; ++i) {
            rows.push_back((c.y + i) & 511);
            for (int k = 0; k < c.w; ++k)
                ASSERT_EQ(px((c.x + k) & 1023, (c.y + i) & 511), src[i * c.w + k])
                    << c.x << "," << c.y << " pixel " << k << "," << i;
        }
        // Wrapped rows are collected as 510, 511, 0, 1, while dirty_rows() lists them in ascending
        // order.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(dirty_rows(), rows) << c.x << "," << c.y;
        EXPECT_EQ(drawn(), c.w * c.h);

        // Reading the same rectangle back gives the source again.
        std::vector<uint16_t> back(src.size(), 0);
        sw_vram_transfer_out(c.x, c.y, c.w, c.h, back.data());
        EXPECT_EQ(back, src) << c.x << "," << c.y;
    }
}

TEST_F(Transfers, WholeVramRoundTripAndEmptyTransfers) {
    std::vector<uint16_t> src(1024 * 512);
    // The product is shifted, then cut to 16 bits, giving neighbouring pixels and rows different
    // values, so a shifted or swapped row shows up.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    track_clean();
    sw_vram_transfer_in(0, 0, 1024, 512, src.data());
    EXPECT_EQ(vram_, src);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    std::vector<uint16_t> back(src.size());
    sw_vram_transfer_out(0, 0, 1024, 512, back.data());
    EXPECT_EQ(back, src);

    track_clean();
    uint16_t one = 7;
    // A zero or negative size, or a null buffer, must leave VRAM, the dirty rows and the caller's
    // buffer untouched.
    sw_vram_transfer_in(0, 0, 0, 1, &one);
    sw_vram_transfer_in(0, 0, 1, -1, &one);
    sw_vram_transfer_in(0, 0, 1, 1, nullptr);
    sw_vram_transfer_out(0, 0, 1, 1, nullptr);
    sw_vram_transfer_out(0, 0, -1, 1, &one);
    EXPECT_EQ(one, 7);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0u);
    EXPECT_EQ(vram_, src);
}

}  // namespace
