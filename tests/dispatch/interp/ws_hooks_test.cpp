// The interpreter's widescreen decisions with no layer behind them, and an
// attach that fills only some of them.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/dispatch/interp_ws_hooks.h"

namespace {

// The fake fills the automatic modes only: the listed-site decisions keep
// what an instruction computes on its own.
TEST(InterpWsHooks, UnfilledDecisionsKeepThePlainResult) {
    const InterpWsHooks& h = g_interp_ws_hooks;
    const uint32_t gpr[32] = {};
    for (uint32_t plain : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(h.site_result(0x80010000u, 0x28410140u, gpr, plain), plain);
        EXPECT_EQ(h.site_load(0x80010000u, 0x8C410000u, plain), plain);
        EXPECT_EQ(h.site_store(0x80010000u, 0xA4410000u, plain), plain);
    }
    for (int taken : {0, 1}) EXPECT_EQ(h.site_branch(0x80010000u, 0x04200003u, gpr, taken), taken);
    EXPECT_EQ(h.site_listed(0x80010000u), 0);
    EXPECT_EQ(h.is_cull_bltz_site(0x80010000u), 0);
    EXPECT_EQ(h.draw_distance_clamp_find(0x80010000u, 0x28410140u), nullptr);
}

uint32_t load_plus_one(uint32_t, uint32_t, uint32_t loaded) { return loaded + 1; }

TEST(InterpWsHooks, AttachTakesTheFilledFieldsAndKeepsTheRest) {
    const InterpWsHooks before = g_interp_ws_hooks;
    InterpWsHooks part{};
    part.site_load = load_plus_one;
    interp_ws_attach_hooks(&part);
    interp_ws_attach_hooks(nullptr);
    InterpWsHooks expected = before;
    expected.site_load = load_plus_one;
    EXPECT_EQ(std::memcmp(&g_interp_ws_hooks, &expected, sizeof expected), 0);
    EXPECT_EQ(g_interp_ws_hooks.site_load(0, 0, 41), 42u);
    g_interp_ws_hooks = before;
}

}  // namespace
