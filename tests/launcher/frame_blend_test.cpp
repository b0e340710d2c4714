// The previous-frame blend on ARGB8888 frames in memory.
#include <gtest/gtest.h>

#include <vector>

#include "launcher/ui/tarvo_frame_blend.h"

namespace {

using Frame = std::vector<uint32_t>;

struct Blend {
    TarvoFrameBlend* fb = tarvo_frame_blend_create();
    ~Blend() { tarvo_frame_blend_destroy(fb); }
    int apply(Frame& f, int w, int h) { return tarvo_frame_blend_apply(fb, f.data(), w, h, w * 4); }
    int hold(Frame& f, int w, int h) {
        return tarvo_frame_blend_apply_holding(fb, f.data(), w, h, w * 4);
    }
};

TEST(FrameBlend, EachByteBecomesTheFloorMean) {
    Blend b;
    // 7 pixels: one block of four and a tail of three.
    Frame first(7, 0x10101010u), second(7, 0x21212121u);
    first[6] = 0xFF00FF01u;
    second[6] = 0x00FF0003u;
    EXPECT_EQ(b.apply(first, 7, 1), 0);
    EXPECT_EQ(first[0], 0x10101010u);  // the first frame passes unchanged
    EXPECT_EQ(b.apply(second, 7, 1), 1);
    EXPECT_EQ(second[0], 0x18181818u);
    EXPECT_EQ(second[5], 0x18181818u);
    EXPECT_EQ(second[6], 0x7F7F7F02u);
    // The history now holds the second frame as it came in.
    Frame third(7, 0x21212121u);
    EXPECT_EQ(b.apply(third, 7, 1), 1);
    EXPECT_EQ(third[0], 0x21212121u);
}

TEST(FrameBlend, ResetPassesTheNextFrame) {
    Blend b;
    Frame a(4, 0x00000000u), c(4, 0x40404040u), d(4, 0x80808080u);
    b.apply(a, 2, 2);
    tarvo_frame_blend_reset(b.fb);
    EXPECT_EQ(b.apply(c, 2, 2), 0);
    EXPECT_EQ(c[0], 0x40404040u);
    EXPECT_EQ(b.apply(d, 2, 2), 1);
    EXPECT_EQ(d[3], 0x60606060u);
}

TEST(FrameBlend, HoldingBlendsWithTheSameStoredFrame) {
    Blend b;
    Frame stored(4, 0x00000000u), x(4, 0x80808080u), y(4, 0x40404040u);
    b.apply(stored, 4, 1);
    EXPECT_EQ(b.hold(x, 4, 1), 1);
    EXPECT_EQ(b.hold(y, 4, 1), 1);
    EXPECT_EQ(x[0], 0x40404040u);
    EXPECT_EQ(y[0], 0x20202020u);
    // Holding never primes: a new size passes and stays unprimed.
    Frame big(8, 0x80808080u);
    EXPECT_EQ(b.hold(big, 8, 1), 0);
    EXPECT_EQ(b.hold(big, 8, 1), 0);
    EXPECT_EQ(big[0], 0x80808080u);
}

TEST(FrameBlend, NewSizeStartsANewHistoryAndRowsKeepTheirPadding) {
    Blend b;
    Frame small(4, 0x10101010u);
    b.apply(small, 2, 2);
    // 3x2 in rows of 5 pixels: the padding is neither read into the mean nor written.
    Frame padded(10, 0xEEEEEEEEu), next(10, 0x00000000u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) padded[y * 5 + x] = next[y * 5 + x] = 0x20202020u * (y + 1);
    next[0] = 0;
    EXPECT_EQ(tarvo_frame_blend_apply(b.fb, padded.data(), 3, 2, 20), 0);
    EXPECT_EQ(tarvo_frame_blend_apply(b.fb, next.data(), 3, 2, 20), 1);
    EXPECT_EQ(next[0], 0x10101010u);
    EXPECT_EQ(next[6], 0x40404040u);
    EXPECT_EQ(next[3], 0u);  // padding of row 0
    EXPECT_EQ(next[9], 0u);
}

TEST(FrameBlend, RefusesBadFrames) {
    Blend b;
    Frame f(4, 0x10101010u);
    EXPECT_EQ(tarvo_frame_blend_apply(nullptr, f.data(), 2, 2, 8), 0);
    EXPECT_EQ(tarvo_frame_blend_apply(b.fb, nullptr, 2, 2, 8), 0);
    EXPECT_EQ(tarvo_frame_blend_apply(b.fb, f.data(), 0, 2, 8), 0);
    EXPECT_EQ(tarvo_frame_blend_apply(b.fb, f.data(), 2, -1, 8), 0);
    EXPECT_EQ(tarvo_frame_blend_apply(b.fb, f.data(), 2, 2, 7), 0);
    EXPECT_EQ(tarvo_frame_blend_apply_holding(b.fb, f.data(), 2, 2, 7), 0);
    EXPECT_EQ(b.fb->history, nullptr);
    tarvo_frame_blend_reset(nullptr);
    tarvo_frame_blend_destroy(nullptr);
}

}  // namespace
