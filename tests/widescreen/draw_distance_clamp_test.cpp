// Draw-distance clamps: the live flag, the sorted sites and their lookup and
// the cap message.
#include <gtest/gtest.h>

#include <vector>

#include "render/widescreen/draw_distance_clamp.h"

namespace {

constexpr uint32_t kSlti = 0x28A20064u;  // slti v0, a1, 100

class DrawDistanceClamp : public ::testing::Test {
protected:
    // The sites and the switch are process-wide, so both are cleared or one test would leak into
    // the next.
    void TearDown() override {
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
    }
};

TEST_F(DrawDistanceClamp, LiveNeedsTheSwitchAndASite) {
    const DrawDistanceClampRecord site[] = {{0x80010000u, kSlti, 5, 100}};
    struct Step {
        const char* what;
        int sites, on, returned, live;
    };
    // The steps build on each other, since nothing is reset between them. The switch call returns
    // whether sites are stored, not the new switch state: "switch off" still returns 1. The live
    // flag needs both.
    const Step steps[] = {
        {"switch on, no sites", 0, 1, 0, 0}, {"sites stored while on", 1, 1, 1, 1},
        {"switch off", 1, 0, 1, 0},          {"switch on again", 1, 1, 1, 1},
        {"sites removed", 0, 1, 0, 0},
    };
    for (const Step& s : steps) {
        const int stored = psx_draw_distance_set_clamp_sites(s.sites ? site : nullptr, s.sites);
        EXPECT_EQ(stored, s.sites) << s.what;
        EXPECT_EQ(psx_mod_set_draw_distance_clamp(s.on), s.returned) << s.what;
        EXPECT_EQ(g_psx_draw_distance_clamp_live, s.live) << s.what;
        EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), s.on) << s.what;
    }
    // A negative count stores nothing. The switch is still on from the last step, so the live flag
    // is 0 here for lack of sites.
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(site, -1), 0);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
}

TEST_F(DrawDistanceClamp, SortedSitesAndLookup) {
    // Given out of order and in three address segments. The table keeps physical addresses, so
    // 0xA0020000 is stored as 0x00020000 and is found through 0x80020000 too.
    const DrawDistanceClampRecord sites[] = {
        {0x80030000u, 0x111u, 1, 1}, {0xA0020000u, 0x222u, 2, 2}, {0x00010000u, 0x333u, 3, 3}};
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(sites, 3), 3);
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 3);
    const DrawDistanceClampRecord* hit = psx_draw_distance_clamp_find(0x80020000u, 0x222u);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->address, 0x00020000u);
    EXPECT_EQ(hit->reg, 2u);
    EXPECT_NE(psx_draw_distance_clamp_find(0x80010000u, 0x333u), nullptr);
    EXPECT_NE(psx_draw_distance_clamp_find(0x00030000u, 0x111u), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80020000u, 0x223u), nullptr);  // another word
    // The address has to match exactly: one instruction further on is a miss, even with the right
    // word.
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80020004u, 0x222u), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80040000u, 0x111u), nullptr);
}

TEST_F(DrawDistanceClamp, TooManySites) {
    std::vector<DrawDistanceClampRecord> sites;
    // Addresses fall as the index rises, so the cut must come before the sort. Index 255
    // (0x8007FC04) is kept and index 256 (0x8007FC00) is dropped, though sorting first would have
    // kept the lowest addresses instead.
    for (uint32_t i = 0; i < 300; i++) sites.push_back({0x80080000u - 4 * i, kSlti, 5, 100});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), 300), 256);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "brantovex: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    EXPECT_NE(psx_draw_distance_clamp_find(0x80080000u - 4 * 255, kSlti), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80080000u - 4 * 256, kSlti), nullptr);
}

}  // namespace
