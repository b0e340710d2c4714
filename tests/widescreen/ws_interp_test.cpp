// The interpreter at listed widescreen sites: the layer's decision replaces
// the instruction's result, in the order the sites are consulted; anywhere
// else the instruction keeps its own result.
#include <cstring>

#include "render/widescreen/ws_sites.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/dispatch/interp.h"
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

}  // namespace
