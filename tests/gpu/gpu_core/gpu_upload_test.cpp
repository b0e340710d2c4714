// CPU-to-VRAM uploads through the GP0 port against the one-pixel rule: pixel
// i of a w x h upload goes to ((x + i % w) & 1023, (y + i / w) & 511), unless
// the mask test keeps a pixel whose bit 15 is set; the mask-set bit is ORed in.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu_fixture.h"
#include "runtime/gpu/vram_dirty.h"

namespace {

using Upload = GpuTest;

struct Case {
    const char* name;
    uint32_t x, y, size;  // size is the command's third word: h << 16 | w
    uint32_t e6;          // bit 0 sets the mask bit, bit 1 checks it
    int words;            // -1: the whole upload; otherwise cut short by GP1(01)
};

uint32_t width(uint32_t size) { return (size & 0x3FF) ? size & 0x3FF : 1024; }
uint32_t height(uint32_t size) { return ((size >> 16) & 0x1FF) ? (size >> 16) & 0x1FF : 512; }

// A VRAM pattern with bit 15 on about one pixel in three.
void fill_pattern() {
    uint16_t* v = gpu_get_vram();
    uint32_t s = 12345;
    for (int i = 0; i < 1024 * 512; i++) {
        s = s * 1103515245u + 12345u;
        v[i] = uint16_t(s >> 16);
    }
}

TEST_F(Upload, EveryShapeMatchesThePixelRule) {
    const Case cases[] = {
        {"one pixel", 40, 40, 0x00010001u, 0, -1},
        {"odd width", 10, 20, 0x00030005u, 0, -1},
        {"wraps right, odd width", 1021, 100, 0x00030005u, 0, -1},
        {"wraps bottom", 600, 510, 0x00040004u, 0, -1},
        {"wraps both, set mask", 1020, 509, 0x00050007u, 1, -1},
        {"check mask", 300, 200, 0x00040006u, 2, -1},
        {"check and set mask, odd", 301, 201, 0x00030009u, 3, -1},
        {"width field 0 is 1024", 0, 7, 0x00010000u, 0, -1},
        {"height field 0 is 512, wraps bottom", 1000, 300, 0x00000002u, 0, -1},
        {"wide rows wrap right", 700, 3, 0x00020181u, 0, -1},
        {"cut short mid-row", 100, 100, 0x00040010u, 0, 10},
        {"cut short, odd width, check mask", 1022, 50, 0x00050005u, 2, 7},
        {"cut short before any data", 5, 5, 0x00020002u, 0, 0},
        {"two wide: every word ends a row", 50, 60, 0x00060002u, 0, -1},
        {"even width wraps right, set mask", 1022, 30, 0x00030004u, 1, -1},
        {"cut short where a row ends", 200, 100, 0x00040008u, 0, 8},
        {"long odd rows wrap right mid-word, set mask", 901, 40, 0x0003012Du, 1, -1},
        {"long rows, check mask", 64, 8, 0x00030100u, 2, -1},
        {"long rows cut short mid-row, set mask", 64, 8, 0x00030100u, 1, 300},
        {"long odd width ends mid-word", 3, 300, 0x00030033u, 0, -1},
        {"even rows end at VRAM's right edge", 1000, 20, 0x00030018u, 0, -1},
        {"even rows wrap right between words", 1020, 30, 0x00040008u, 0, -1},
        {"full-width rows, set mask", 0, 100, 0x00030000u, 1, -1},
        {"even rows wrap bottom, cut short", 40, 500, 0x00200010u, 0, 150},
    };
    // The dirty tracking on and off: rows the tracking has not marked take
    // another road.
    for (const int tracking : {1, 0})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(tracking ? "tracking on" : "tracking off");
            fill_pattern();
            const uint32_t w = width(c.size), h = height(c.size);
            const uint32_t total = (w * h + 1) / 2;
            const uint32_t sent = c.words < 0 ? total : uint32_t(c.words);
            std::vector<uint32_t> data(sent);
            for (uint32_t i = 0; i < sent; i++)
                data[i] = 0x7FFF7FFFu & (i * 0x9E3779B9u + 0x01230456u);

            std::vector<uint16_t> want(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
            bool row_written[512] = {};
            const uint32_t pixels = std::min(sent * 2, w * h);
            for (uint32_t i = 0; i < pixels; i++) {
                const uint32_t px_x = (c.x + i % w) & 1023, px_y = (c.y + i / w) & 511;
                uint16_t& p = want[px_y * 1024 + px_x];
                if ((c.e6 & 2) && (p & 0x8000)) continue;
                p = uint16_t(data[i / 2] >> (16 * (i % 2))) | ((c.e6 & 1) ? 0x8000 : 0);
                row_written[px_y] = true;
            }

            gpu_vram_dirty_set_tracking(tracking);
            gpu_vram_dirty_clear();
            g_gpu_fake_calls.clear();
            gp0({0xE6000000u | c.e6, 0xA0000000u, vertex(int(c.x), int(c.y)), c.size});
            for (uint32_t word : data) gpu_write_gp0(word);
            if (c.words >= 0) gpu_write_gp1(0x01000000u);

            EXPECT_EQ(std::memcmp(want.data(), gpu_get_vram(), want.size() * 2), 0);
            const uint64_t* mask = gpu_vram_dirty_mask();
            for (uint32_t row = 0; tracking && row < 512; row++)
                EXPECT_EQ((mask[row / 64] >> (row % 64)) & 1, row_written[row] ? 1u : 0u) << row;
            EXPECT_EQ(gpu_fake_count("text_xlate_vram_upload"), c.words < 0 ? 1 : 0);
            gpu_vram_dirty_set_tracking(0);

            // The port takes commands again: the next words are a 1x1 fill.
            gp0({0xE6000000u, 0x020000FFu, vertex(16, 480), 0x00010001u});
            EXPECT_EQ(px(16, 480), 0x001F);
        }
}

// A clear of the dirty rows in the middle of a row: the row's next words
// mark it again, and the next row is marked once its words come, not before.
TEST_F(Upload, RowsWrittenAfterADirtyClearAreMarkedAgain) {
    gpu_vram_dirty_set_tracking(1);
    gp0({0xA0000000u, vertex(0, 20), 0x00020040u});  // 64 x 2: rows of 32 words
    for (uint32_t i = 0; i < 10; i++) gpu_write_gp0(0x00010001u * i);
    gpu_vram_dirty_clear();
    const uint64_t* mask = gpu_vram_dirty_mask();
    EXPECT_EQ(mask[0], 0u);
    gpu_write_gp0(0x12341234u);
    EXPECT_EQ(mask[0], 1u << 20);
    for (uint32_t i = 11; i < 40; i++) gpu_write_gp0(0x00010001u * i);
    EXPECT_EQ(mask[0], 3u << 20);
    gpu_vram_dirty_clear();
    for (uint32_t i = 40; i < 63; i++) gpu_write_gp0(0x00010001u * i);
    EXPECT_EQ(mask[0], 2u << 20);
    gpu_write_gp0(0x003F003Fu);  // the last word hands the whole upload on
    EXPECT_EQ(px(20, 20), 0x1234);
    EXPECT_EQ(px(63, 21), 63);
    gpu_vram_dirty_set_tracking(0);
}

// The transfer history keeps an upload's first four words and counts all of
// them, whichever path the words took.
TEST_F(Upload, HistoryCountsEveryWordOfALongUpload) {
    ASSERT_LT(gpu_get_a0_count(), 128u);
    const int slot = int(gpu_get_a0_count());
    gp0({0xA0000000u, vertex(0, 0), 0x00020010u});  // 16 x 2: 16 words
    for (uint32_t i = 0; i < 16; i++) gpu_write_gp0(0x00010001u * (i + 1));
    uint32_t x, y, w, h, w0, w1, count;
    ASSERT_EQ(gpu_get_a0_history(slot, &x, &y, &w, &h, &w0, &w1, &count), 1);
    EXPECT_EQ(w0, 0x00010001u);
    EXPECT_EQ(w1, 0x00020002u);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(px(15, 1), 16);
}

}  // namespace
