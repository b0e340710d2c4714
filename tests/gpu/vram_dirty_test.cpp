/*
 * Exercises the dirty tracking of the 512 VRAM rows by comparing two views of it: the raw bit
 * mask, decoded into row numbers, and the count and any queries. The views agree while tracking is
 * on, but with it off the mask is empty and the queries still report everything dirty. Tracking
 * state outlives a single test, so tests that need a known mask switch tracking on and then clear
 * it before marking.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/gpu/vram_dirty.h"

namespace {

class VramDirty : public ::testing::Test {
protected:
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
    // Lists set rows in ascending order, so wrapped rows come first in expected lists. Row 510 is
    // bit 62 of word 7.
    static std::vector<int> rows() {
        std::vector<int> out;
        const uint64_t* m = gpu_vram_dirty_mask();
        for (int r = 0; r < 512; ++r)
            if ((m[r / 64] >> (r % 64)) & 1) out.push_back(r);
        return out;
    }
};

TEST_F(VramDirty, TrackingOffReportsEveryRowAndIgnoresMarks) {
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    gpu_vram_dirty_mark_rows(3, 2);
    gpu_vram_dirty_mark_rect(0, 7, 4, 4);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
}

TEST_F(VramDirty, TurningTrackingOnStartsAllDirtyUntilCleared) {
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    EXPECT_EQ(rows().size(), 512u);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0u);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
}

TEST_F(VramDirty, RowsAndRectanglesWrapAtTheBottom) {
    struct Case {
        const char* what;
        void (*mark)();
        std::vector<int> expected;
    };
    // Rows are taken modulo 512: 510 + 4 covers 510, 511, 0 and 1, and y -1 with height 2 covers
    // 511 and 0. Empty or negative sizes mark nothing.
    const Case cases[] = {
        {"rows 510+4", [] { gpu_vram_dirty_mark_rows(510, 4); }, {0, 1, 510, 511}},
        {"rows count 0", [] { gpu_vram_dirty_mark_rows(5, 0); }, {}},
        {"row 513 is row 1", [] { gpu_vram_dirty_mark_row_impl(513); }, {1}},
        {"rect y 509 h 4", [] { gpu_vram_dirty_mark_rect(100, 509, 8, 4); }, {0, 509, 510, 511}},
        {"rect width 0", [] { gpu_vram_dirty_mark_rect(0, 9, 0, 4); }, {}},
        {"rect height -1", [] { gpu_vram_dirty_mark_rect(0, 9, 4, -1); }, {}},
        {"rect negative y", [] { gpu_vram_dirty_mark_rect(0, -1, 4, 2); }, {0, 511}},
    };
    for (const Case& c : cases) {
        gpu_vram_dirty_set_tracking(1);
        // Switching tracking on marks every row, so without this clear each case would see all
        // 512.
        gpu_vram_dirty_clear();
        c.mark();
        EXPECT_EQ(rows(), c.expected) << c.what;
        EXPECT_EQ(gpu_vram_dirty_row_count(), c.expected.size()) << c.what;
        EXPECT_EQ(gpu_vram_dirty_any(), c.expected.empty() ? 0 : 1) << c.what;
    }
}

TEST_F(VramDirty, WholeHeightMarksAllUntilNextClear) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(0, 0, 1024, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0u);
    // The 88 rows past the end wrap onto rows already marked and are not counted twice.
    gpu_vram_dirty_mark_rows(0, 600);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);
}

TEST_F(VramDirty, ClearAndMarkAllDoNothingWhileTrackingIsOff) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rows(4, 1);
    gpu_vram_dirty_set_tracking(0);  // clears the mask
    gpu_vram_dirty_mark_all();
    EXPECT_TRUE(rows().empty());
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512u);  // off: everything counts as dirty
}

TEST_F(VramDirty, VerifySwitchIsReadOnce) {
    // Must be set before the first query in the process, because that result is kept and later
    // changes are ignored.
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
    const int first = gpu_vram_dirty_verify_enabled();
    EXPECT_EQ(first, 1);
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", first ? "0" : "1", 1);
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), first);
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
}

}  // namespace
