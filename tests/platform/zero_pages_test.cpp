// Zeroing by handing pages back: whole pages and the partial ends both read 0,
// bytes outside the range keep their values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/zero_pages.h"

namespace {

alignas(4096) uint8_t s_block[6 * 4096];

TEST(ZeroPages, ClearsWholePagesAndPartialEndsOnly) {
    struct Case {
        size_t from, length;
    };
    const Case cases[] = {
        {0, sizeof s_block},  // whole pages only
        {100, 3 * 4096},      // partial pages at both ends
        {4096 + 7, 20},       // inside one page
        {4095, 2},            // across one page boundary
        {0, 0},               // nothing
    };
    for (const Case& c : cases) {
        std::memset(s_block, 0xA5, sizeof s_block);
        psx_zero_pages(s_block + c.from, c.length);
        for (size_t i = 0; i < sizeof s_block; i++) {
            const bool inside = i >= c.from && i < c.from + c.length;
            ASSERT_EQ(s_block[i], inside ? 0 : 0xA5) << "byte " << i << " of case " << c.from;
        }
    }
}

TEST(ZeroPages, HeapMemoryReadsZeroAfterwards) {
    std::vector<uint8_t> heap(64 * 4096 + 123, 0x5A);
    psx_zero_pages(heap.data(), heap.size());
    for (uint8_t b : heap) ASSERT_EQ(b, 0);
    heap.assign(heap.size(), 1);  // the pages are usable again
    EXPECT_EQ(heap[40 * 4096], 1);
}

}  // namespace
