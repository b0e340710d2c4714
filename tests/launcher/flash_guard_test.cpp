// The flash guard on ARGB8888 frames in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "launcher/ui/tarvo_flash_guard.h"

namespace {

using Frame = std::vector<uint32_t>;
constexpr int kW = 10, kH = 6;  // 3 sampled rows of 3 samples; rows of 10 leave a tail of 2

// Owns one guard for the length of a test, so each test begins without a previous frame. Copying
// it would destroy the guard twice.
struct Guard {
    TarvoFlashGuard* g = tarvo_flash_guard_create();
    ~Guard() { tarvo_flash_guard_destroy(g); }
    // Applies a flat frame and returns (result, the blue byte shown).
    std::pair<int, int> show(uint32_t colour) {
        Frame f(kW * kH, colour);
        // The guard works in place, and the pitch is in bytes. That is why show builds a new frame
        // for every call and reads the result out of it.
        const int r = tarvo_flash_guard_apply(g, f.data(), kW, kH, kW * 4);
        // A flat frame must come back flat, also in the two tail pixels of a row; only then does
        // one pixel speak for the whole frame.
        for (uint32_t p : f) EXPECT_EQ(p, f[0]);
        return {r, static_cast<int>(f[0] & 0xFF)};
    }
    TarvoFlashGuardStats stats() const {
        TarvoFlashGuardStats s;
        tarvo_flash_guard_get_stats(g, &s);
        return s;
    }
};

constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

TEST(FlashGuard, BlackAfterWhiteEasesTwiceThenPasses) {
    Guard g;
    EXPECT_EQ(g.show(kWhite), std::make_pair(0, 255));
    // The weight of the new frame is a of 256: (0 * 12 + 255 * 244) / 256 is 243. The next step
    // starts from the shown 243 and gives 231. After two eased frames in a row the third passes
    // whole.
    EXPECT_EQ(g.show(kBlack), std::make_pair(1, 243));  // a = 3072 / 255 = 12
    EXPECT_EQ(g.show(kBlack), std::make_pair(1, 231));
    EXPECT_EQ(g.show(kBlack), std::make_pair(0, 0));
    const TarvoFlashGuardStats s = g.stats();
    EXPECT_EQ(s.frames, 4u);
    EXPECT_EQ(s.limited_frames, 2u);
    EXPECT_EQ(s.flashes, 0u);
    // The size of the jump as it came in, before easing.
    EXPECT_EQ(s.max_delta, 255);
    EXPECT_EQ(s.active, 0);
}

TEST(FlashGuard, AlternatingFramesAreOneEpisode) {
    Guard g;
    g.show(kWhite);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const auto black = g.show(kBlack);
        EXPECT_EQ(black.first, 1);
        // Since black is shown no darker than 243, the way back to white is a jump of at most 12,
        // within the limit, so white passes with 0.
        EXPECT_GE(black.second, 255 - 12);
        EXPECT_EQ(g.show(kWhite), std::make_pair(0, 255));
        // The countdown is renewed by every black frame, so it stands at the same value after each
        // white one and the ten pairs count as one flash.
        EXPECT_EQ(g.g->hold, 44);
    }
    TarvoFlashGuardStats s = g.stats();
    EXPECT_EQ(s.flashes, 1u);
    EXPECT_EQ(s.active, 1);
    // Steady white counts the episode down.
    for (int i = 0; i < 44; ++i) g.show(kWhite);
    EXPECT_EQ(g.stats().active, 0);
}

TEST(FlashGuard, EasingStepsOfOneChannel) {
    // A jump of 200 in blue with limit 12: 11 (a = 15), then 11 more (a = 16).
    Guard g;
    g.show(0xFF000000u);
    // The step is 200 * 15 / 256, which is 11. From there the jump is 189, a is 3072 / 189 = 16,
    // and (200 * 16 + 11 * 240) / 256 gives 22.
    EXPECT_EQ(g.show(0xFF0000C8u).second, 11);
    EXPECT_EQ(g.show(0xFF0000C8u).second, 22);
    EXPECT_EQ(g.show(0xFF0000C8u).second, 200);
}

TEST(FlashGuard, SteadyFramesOnlyCount) {
    Guard g;
    g.show(0xFF808080u);
    EXPECT_EQ(g.show(0xFF808080u), std::make_pair(0, 0x80));
    EXPECT_EQ(g.show(0xFF848484u), std::make_pair(0, 0x84));  // within the limit
    const TarvoFlashGuardStats s = g.stats();
    EXPECT_EQ(s.frames, 3u);
    EXPECT_EQ(s.limited_frames, 0u);
    EXPECT_EQ(s.max_delta, 4);
}

TEST(FlashGuard, MeanReadsEveryFourthPixelOfEverySecondRow) {
    Guard g;
    g.show(kBlack);
    // White only where no sample falls: the mean stays black and it passes.
    Frame f(kW * kH, kBlack);
    // The samples lie at x 0, 4, 8 of rows 0, 2, 4. All other 51 pixels turn white.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (y % 2 || x % 4) f[y * kW + x] = kWhite;
    EXPECT_EQ(tarvo_flash_guard_apply(g.g, f.data(), kW, kH, kW * 4), 0);
    EXPECT_EQ(f[1], kWhite);
    // White on the sampled pixels only is a full jump.
    Frame s(kW * kH, kBlack);
    // Nine white pixels of 60 are enough, because they are all the mean sees.
    for (int y = 0; y < kH; y += 2)
        for (int x = 0; x < kW; x += 4) s[y * kW + x] = kWhite;
    EXPECT_EQ(tarvo_flash_guard_apply(g.g, s.data(), kW, kH, kW * 4), 1);
}

TEST(FlashGuard, LimitsAndOff) {
    Guard g;
    struct Case {
        int set, stored;
    } cases[] = {{300, 255}, {-5, 0}, {40, 40}};
    for (const Case& c : cases) {
        // Limits are clamped to 0..255.
        tarvo_flash_guard_set_limit(g.g, c.set);
        EXPECT_EQ(tarvo_flash_guard_get_limit(g.g), c.stored);
    }
    EXPECT_EQ(tarvo_flash_guard_get_limit(nullptr), 0);
    // A limit of 0 turns the guard off: white to black passes unchanged and the frames are not
    // even counted.
    tarvo_flash_guard_set_limit(g.g, 0);
    g.show(kWhite);
    EXPECT_EQ(g.show(kBlack), std::make_pair(0, 0));
    EXPECT_EQ(g.stats().frames, 0u);
}

TEST(FlashGuard, NewSizeAndResetStartOver) {
    Guard g;
    g.show(kWhite);
    Frame small(4, kBlack);
    // A frame of another size has nothing to be compared with, so black after white passes here.
    EXPECT_EQ(tarvo_flash_guard_apply(g.g, small.data(), 2, 2, 8), 0);
    EXPECT_EQ(small[0], kBlack);
    g.show(kWhite);  // back to the first size: unprimed again
    tarvo_flash_guard_reset(g.g);
    EXPECT_EQ(g.show(kBlack), std::make_pair(0, 0));
    EXPECT_EQ(g.stats().frames, 4u);  // statistics stay across a reset
}

TEST(FlashGuard, StatsOfNullAndBadFrames) {
    TarvoFlashGuardStats s;
    // Filled with junk first, so the zeros below must have been written by the call.
    std::memset(&s, 0xAB, sizeof s);
    tarvo_flash_guard_get_stats(nullptr, &s);
    EXPECT_EQ(s.frames, 0u);
    EXPECT_EQ(s.limited_frames, 0u);
    EXPECT_EQ(s.flashes, 0u);
    EXPECT_EQ(s.max_delta, 0);
    EXPECT_EQ(s.active, 0);
    tarvo_flash_guard_get_stats(nullptr, nullptr);

    Guard g;
    Frame f(4, kWhite);
    // A row of two pixels needs 8 bytes, so a pitch of 7 is refused. Refused frames do not reach
    // the statistics.
    EXPECT_EQ(tarvo_flash_guard_apply(g.g, f.data(), 2, 2, 7), 0);
    EXPECT_EQ(tarvo_flash_guard_apply(g.g, nullptr, 2, 2, 8), 0);
    EXPECT_EQ(tarvo_flash_guard_apply(nullptr, f.data(), 2, 2, 8), 0);
    EXPECT_EQ(g.stats().frames, 0u);
    tarvo_flash_guard_destroy(nullptr);
}

}  // namespace
