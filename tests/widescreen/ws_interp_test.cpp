// The interpreter at listed widescreen sites: the layer's decision replaces
// the instruction's result, in the order the sites are consulted; anywhere
// else the instruction keeps its own result.
#include <cstring>

#include "render/widescreen/draw_distance_clamp.h"
#include "render/widescreen/ws_cone_cull.h"
#include "render/widescreen/ws_backdrop_widening.h"
#include "render/widescreen/ws_sites.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/interp_ws_classify.h"
#include "ws_fixture.h"

namespace {

constexpr uint32_t kA0 = 4, kA1 = 5, kT0 = 8;

class WsInterp : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        psx_cycles_reset_for_boot();
        cpu_ = CPUState{};
        psx_cpu_attach_bus(&cpu_);
        cpu_.pending_load_reg = PSX_NO_REG;
        cpu_.last_load_slot = PSX_NO_REG;
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1);  // a margin of 53
    }
    void TearDown() override {
        gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_angle_sites(nullptr, nullptr, 0);
        gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0);
        gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
        gpu_ws_set_depth_cull_sites(nullptr, 0);
        gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
        gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        psx_ws_set_backdrop_sites(nullptr, 0);
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
        WsTest::TearDown();
    }
    // Runs the word at pc (a nop after it for a branch's delay slot).
    void run(uint32_t pc, uint32_t word) {
        std::memcpy(memory_get_ram_ptr() + (pc & 0x1FFFFF), &word, 4);
        std::memset(memory_get_ram_ptr() + (pc & 0x1FFFFF) + 4, 0, 4);
        uint32_t next = 0;
        cpu_.pc = pc;
        exec_one_fetched(&cpu_, pc, word, &next);
        next_ = next;
    }
    CPUState cpu_{};
    uint32_t next_ = 0;
};

TEST_F(WsInterp, ComparesAtSlti) {
    const uint32_t slti = 0x28880140u;       // slti t0, a0, 320
    const uint32_t slti_self = 0x28840140u;  // slti a0, a0, 320
    cpu_.gpr[kA0] = 360;
    run(0x80010000u, slti);
    EXPECT_EQ(cpu_.gpr[kT0], 0u);  // no site yet
    EXPECT_EQ(g_ws_sites_live, 0u);
    const uint32_t sites[] = {0x80010000u, 0x80010010u};
    gpu_ws_set_explicit_cull_sites(nullptr, 0, sites, 2, nullptr, 0);
    run(0x80010000u, slti);
    EXPECT_EQ(cpu_.gpr[kT0], 1u);  // 360 < 373
    run(0x80010010u, slti_self);   // the compare reads a0 before it is written
    EXPECT_EQ(cpu_.gpr[kA0], 1u);

    // A cull-keep site comes first, then a depth site.
    const uint32_t keep_addr[] = {0x80010000u}, keep_word[] = {slti};
    const int32_t keep_result[] = {0};
    gpu_ws_set_cull_keep_sites(keep_addr, keep_word, keep_result, 1);
    cpu_.gpr[kA0] = 360;
    run(0x80010000u, slti);
    EXPECT_EQ(cpu_.gpr[kT0], 0u);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_depth_cull_sites(sites, 1);
    cpu_.gpr[kA0] = 400;  // 400 < 320 x 16 / 12 = 426.67, rounded to 427
    run(0x80010000u, slti);
    EXPECT_EQ(cpu_.gpr[kT0], 1u);
}

TEST_F(WsInterp, AddsTheActivationMarginAndWidensAngles) {
    gpu_ws_set_activation_guard_pixels(7);
    const uint32_t bias[] = {0x80020000u};
    gpu_ws_set_explicit_cull_sites(bias, 1, nullptr, 0, nullptr, 0);
    cpu_.gpr[kA1] = 100;
    run(0x80020000u, 0x24A4000Au);   // addiu a0, a1, 10
    EXPECT_EQ(cpu_.gpr[kA0], 170u);  // 110 + 53 + 7
    run(0x80020004u, 0x24A4000Au);
    EXPECT_EQ(cpu_.gpr[kA0], 110u);

    const uint32_t angle_addr[] = {0x80020000u}, angle_word[] = {0x24040200u};
    gpu_ws_set_angle_sites(angle_addr, angle_word, 1);
    run(0x80020000u, 0x24040200u);  // addiu a0, zero, 512: the angle site wins
    EXPECT_EQ(cpu_.gpr[kA0], 604u);
}

TEST_F(WsInterp, BranchesAndLoads) {
    const uint32_t bltz_site[] = {0x80030000u}, keep_site[] = {0x80030020u};
    gpu_ws_set_branch_cull_sites(bltz_site, 1, nullptr, 0, keep_site, 1);
    cpu_.gpr[kA0] = uint32_t(-50);
    run(0x80030000u, 0x04800004u);  // bltz a0: -50 is inside the widened edge
    EXPECT_EQ(cpu_.pc, 0x80030008u);
    cpu_.gpr[kA0] = uint32_t(-60);
    run(0x80030000u, 0x04800004u);
    EXPECT_EQ(cpu_.pc, 0x80030014u);
    cpu_.gpr[kA0] = 0;
    run(0x80030020u, 0x10800004u);  // beq a0, zero at a keep site: not taken
    EXPECT_EQ(cpu_.pc, 0x80030028u);
    run(0x80030040u, 0x10800004u);
    EXPECT_EQ(cpu_.pc, 0x80030054u);

    const uint32_t edge[] = {0x80030100u};
    gpu_ws_set_clip_edge_x_load_sites(edge, 1, 320);
    const uint32_t width = 320;
    std::memcpy(memory_get_ram_ptr() + 0x5000, &width, 4);
    cpu_.gpr[kA1] = 0x80005000u;
    run(0x80030100u, 0x8CA40000u);  // lw a0, 0(a1)
    EXPECT_EQ(cpu_.gpr[kA0], 373u);
    run(0x80030104u, 0x8CA40000u);
    EXPECT_EQ(cpu_.gpr[kA0], 320u);
}

// The aspect cone is asked first at SLTI, after cull scale at SLT, and
// never at SLTU. Forward along z, threshold 724, margin 53: (1300, 1000) is
// inside the widened cone, (1500, 1000) outside.
TEST_F(WsInterp, AspectConeAtSltiAndSlt) {
    const uint16_t forward[3] = {0, 4096, 0};
    std::memcpy(memory_get_ram_ptr() + 0x6000, forward, sizeof forward);
    const uint32_t slti = 0x28820001u;  // slti v0, a0, 1: 1 culls
    const uint32_t slt = 0x0085102Au;   // slt v0, a0, a1
    const uint32_t sltu = 0x0085102Bu;  // sltu v0, a0, a1
    const uint32_t addr[] = {0x80040000u, 0x80040010u, 0x80040020u};
    const uint32_t word[] = {slti, slt, sltu}, threshold[] = {724, 724, 724};
    const uint8_t object[] = {6, 6, 6}, x[] = {7, 7, 7}, z[] = {8, 8, 8}, y[] = {9, 9, 9},
                  guard[] = {0, 0, 0};
    gpu_ws_set_aspect_cone(addr, word, threshold, object, x, z, y, guard, 3, 0x80006000u, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    const uint32_t keep_addr[] = {0x80040000u}, keep_word[] = {slti};
    const int32_t keep_result[] = {1};
    gpu_ws_set_cull_keep_sites(keep_addr, keep_word, keep_result, 1);
    cpu_.gpr[kA0] = 0;  // the game culls: 0 < 1
    cpu_.gpr[6] = 0x80120000u;
    cpu_.gpr[7] = 1300;
    cpu_.gpr[8] = 1000;
    run(0x80040000u, slti);
    EXPECT_EQ(cpu_.gpr[2], 0u);  // the cone keeps it before the cull-keep site forces 1
    cpu_.gpr[7] = 1500;
    run(0x80040000u, slti);
    EXPECT_EQ(cpu_.gpr[2], 1u);
    cpu_.gpr[7] = 1300;
    run(0x80040004u, slti);
    EXPECT_EQ(cpu_.gpr[2], 1u);  // no site

    cpu_.gpr[kA1] = 1;
    run(0x80040010u, slt);
    EXPECT_EQ(cpu_.gpr[2], 0u);
    run(0x80040020u, sltu);
    EXPECT_EQ(cpu_.gpr[2], 1u);  // SLTU is no cone compare

    // A cull-scale site at the same SLT decides first: 0 < 1 scaled stays 1.
    const uint32_t scale_word[] = {slt}, operand[] = {1};
    const int32_t half[] = {160};
    gpu_ws_set_cull_scale_sites(&addr[1], scale_word, operand, half, 1);
    run(0x80040010u, slt);
    EXPECT_EQ(cpu_.gpr[2], 1u);
    WsAspectConeSiteDebug d{};
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(addr[1], &d), 1);
    EXPECT_EQ(d.counts.calls, 1u);
}

// An SH at a backdrop site stores the widened x, in squeeze 3/4 here.
TEST_F(WsInterp, BackdropStore) {
    const uint32_t sh = 0xA4A40000u;  // sh a0, 0(a1)
    const uint32_t site[] = {0x80050000u};
    psx_ws_set_backdrop_sites(site, 1);
    cpu_.gpr[kA1] = 0x80007000u;
    cpu_.gpr[kA0] = 0xABCD0000u;  // x 0 in the low half-word
    run(0x80050000u, sh);
    uint16_t stored = 0;
    std::memcpy(&stored, memory_get_ram_ptr() + 0x7000, 2);
    EXPECT_EQ(stored, 40u);
    cpu_.gpr[kA0] = 0xFFFFu;  // -1
    run(0x80050000u, sh);
    std::memcpy(&stored, memory_get_ram_ptr() + 0x7000, 2);
    EXPECT_EQ(stored, 0xFFFFu & uint32_t(psx_ws_backdrop_x(-1)));
    run(0x80050004u, sh);  // elsewhere: the register as it is
    std::memcpy(&stored, memory_get_ram_ptr() + 0x7000, 2);
    EXPECT_EQ(stored, 0xFFFFu);
    cpu_.gpr[kA0] = 0;
    run(0x80050000u, 0xACA40000u);  // sw at the site is no backdrop store
    uint32_t word = 1;
    std::memcpy(&word, memory_get_ram_ptr() + 0x7000, 4);
    EXPECT_EQ(word, 0u);
}

// This test program has no translated game, so no address lies in the
// game's text and a clamp site does nothing (brantovex-runner's clamp test
// shows the clamp inside the text).
TEST_F(WsInterp, ClampsOnlyInTheGameText) {
    const uint32_t slti = 0x28A20064u;  // slti v0, a1, 100
    const DrawDistanceClampRecord site[] = {{0x80010000u, slti, kA1, 100}};
    psx_draw_distance_set_clamp_sites(site, 1);
    psx_mod_set_draw_distance_clamp(1);
    ASSERT_EQ(g_psx_draw_distance_clamp_live, 1);
    ASSERT_EQ(psx_game_address_in_text(0x80010000u), 0);
    cpu_.gpr[kA1] = 5000;
    run(0x80010000u, slti);
    EXPECT_EQ(cpu_.gpr[kA1], 5000u);
    EXPECT_EQ(cpu_.gpr[2], 0u);
}

TEST_F(WsInterp, AutomaticCullInARoutineThatComparesWidthAndHeight) {
    std::memset(&interp_ws, 0, sizeof interp_ws);
    const int32_t w[] = {320}, h[] = {240};
    gpu_ws_set_cull_imms(w, 1, h, 1);
    gpu_ws_set_auto_hooks(1, 0);
    const uint32_t slti = 0x28880140u;  // slti t0, a0, 320
    const uint32_t pc = 0x80010000u;
    cpu_.gpr[kA0] = 360;
    run(pc, slti);  // no height compare around it
    EXPECT_EQ(cpu_.gpr[kT0], 0u);

    const uint32_t height = 0x28A900F0u;  // slti t1, a1, 240
    std::memcpy(memory_get_ram_ptr() + ((pc - 8) & 0x1FFFFF), &height, 4);
    run(pc, slti);
    EXPECT_EQ(cpu_.gpr[kT0], 0u);  // the memo still answers for this code
    g_dirty_ram_code_gen++;
    run(pc, slti);
    EXPECT_EQ(cpu_.gpr[kT0], 1u);  // 360 < 320 + 53

    // Configuring sites keeps the automatic mode on, and turning it off
    // leaves the sites.
    const uint32_t sites[] = {0x80020000u};
    gpu_ws_set_explicit_cull_sites(nullptr, 0, sites, 1, nullptr, 0);
    EXPECT_EQ(g_ws_sites_live, WS_LIVE_SITES | WS_LIVE_AUTO_CULL);
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(g_ws_sites_live, WS_LIVE_SITES);
    run(pc, slti);
    EXPECT_EQ(cpu_.gpr[kT0], 0u);
    gpu_ws_set_cull_imms(nullptr, 0, nullptr, 0);
}

}  // namespace
