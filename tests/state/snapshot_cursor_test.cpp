/*
 * Runs the same writes twice, first with no buffer to count bytes and then into a buffer of
 * exactly that size, and reads the result back. Writes and reads that do not fit return false.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/core/snapshot_cursor.h"

namespace {

TEST(SnapshotCursor, CountingRunSizesTheWriterAndRealRunMatches) {
    SnapshotCursor count = pst_cursor(nullptr, 0);
    const uint8_t tail[3] = {7, 8, 9};
    EXPECT_TRUE(pst_w_u32(&count, 0x11223344));
    EXPECT_TRUE(pst_w_bytes(&count, tail, 3));
    // Four bytes for the word plus three for the tail.
    EXPECT_EQ(count.counted, 7u);

    uint8_t buf[7];
    SnapshotCursor w = pst_cursor(buf, sizeof buf);
    EXPECT_TRUE(pst_w_u32(&w, 0x11223344));
    EXPECT_TRUE(pst_w_bytes(&w, tail, 3));
    EXPECT_EQ(buf[0], 0x44);         // little-endian
    EXPECT_FALSE(pst_w_u32(&w, 1));  // full

    SnapshotCursor r = pst_cursor(buf, sizeof buf);
    uint32_t v = 0;
    uint16_t h = 0;
    EXPECT_TRUE(pst_r_u32(&r, &v));
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_TRUE(pst_r_u16(&r, &h));
    // The tail bytes 7 and 8, low byte first.
    EXPECT_EQ(h, 0x0807);
    EXPECT_FALSE(pst_r_u16(&r, &h));  // one byte left
    EXPECT_EQ(h, 0x0807);             // untouched on failure
}

TEST(SnapshotCursor, ReadsFailWithoutABuffer) {
    SnapshotCursor r = pst_cursor(nullptr, 0);
    uint32_t v = 5;
    EXPECT_FALSE(pst_r_u32(&r, &v));
    EXPECT_EQ(v, 5u);
    // A start without an end is not taken for a counting run, so the write is refused.
    SnapshotCursor no_end = {reinterpret_cast<uint8_t*>(&v), nullptr, 0};
    EXPECT_FALSE(pst_w_u32(&no_end, 1));
}

}  // namespace
