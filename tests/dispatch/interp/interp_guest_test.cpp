// Guest programs built with the mipsel tool chain, run through the
// interpreter from their entry until they jump to the harness's stop address.
#include <cstdio>
#include <string>
#include <vector>

#include "interp_fixture.h"

namespace {

constexpr uint32_t kStop = 0x80000100u;
constexpr uint32_t kOut = 0x80008000u;
constexpr uint32_t kCount = 0x80007FFCu;

std::vector<uint32_t> reference_results() {
    std::vector<uint32_t> out;
    std::FILE* p = popen("qemu-mipsel " INTERP_OPS_LINUX, "r");
    if (p == nullptr) return out;
    char line[64];
    while (std::fgets(line, sizeof line, p) != nullptr)
        out.push_back(uint32_t(std::stoul(line, nullptr, 16)));
    pclose(p);
    return out;
}

// The instruction cases give, word for word, what a reference MIPS CPU gives.
TEST_F(InterpTest, InstructionCasesMatchTheReferenceCpu) {
    const std::vector<uint32_t> expected = reference_results();
    ASSERT_GT(expected.size(), 500u) << "qemu-mipsel did not run " INTERP_OPS_LINUX;

    const uint32_t entry = load_exe(INTERP_OPS_EXE);
    ASSERT_NE(entry, 0u);
    cpu.gpr[31] = kStop;
    const uint64_t abandoned = g_dirty_ram.g_dirty_ram_unsupported_midblock;
    const int dispatches = run_until(entry, kStop, 100000);
    ASSERT_EQ(cpu.pc, kStop) << "dispatches " << dispatches;
    EXPECT_TRUE(fake_interp::state().traps.empty());
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_unsupported_midblock, abandoned);

    ASSERT_EQ(word(kCount), expected.size());
    int mismatches = 0;
    for (size_t i = 0; i < expected.size() && mismatches < 10; ++i) {
        const uint32_t got = word(kOut + 4 * uint32_t(i));
        if (got != expected[i]) {
            ADD_FAILURE() << "case " << i << ": interpreter 0x" << std::hex << got
                          << ", reference 0x" << expected[i];
            ++mismatches;
        }
    }
}

// The same program run twice ends with the same registers and cycle count:
// nothing in the interpreter depends on anything but guest state.
TEST_F(InterpTest, GuestProgramRunsAreRepeatable) {
    uint64_t cycles[2];
    uint32_t regs[2][32];
    for (int pass = 0; pass < 2; ++pass) {
        interp_power_on(cpu);
        const uint32_t entry = load_exe(INTERP_OPS_EXE);
        cpu.gpr[31] = kStop;
        const uint64_t before = psx_get_cycle_count();
        run_until(entry, kStop, 100000);
        ASSERT_EQ(cpu.pc, kStop);
        cycles[pass] = psx_get_cycle_count() - before;
        std::memcpy(regs[pass], cpu.gpr, sizeof regs[pass]);
    }
    EXPECT_EQ(cycles[0], cycles[1]);
    EXPECT_GT(cycles[0], 10000u);
    EXPECT_EQ(0, std::memcmp(regs[0], regs[1], sizeof regs[0]));
}

// A routine patched in RAM runs in its new form the next time it is called.
TEST_F(InterpTest, PatchedRoutineRunsItsNewCode) {
    using namespace asm_;
    const uint32_t fn = 0x80030000u;
    put(fn, {addiu(v0, zero, 5), jr(ra), nop});
    cpu.gpr[ra] = kStop;
    ASSERT_GE(run_until(fn, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 5u);

    // Guest code rewrites the immediate of the routine's first instruction.
    const uint32_t patcher = 0x80031000u;
    put(patcher, {lui(t0, 0x8003), lui(t1, 0x2402), ori(t1, t1, 42), sw(t1, t0, 0), jr(ra), nop});
    cpu.gpr[ra] = kStop;
    ASSERT_GE(run_until(patcher, kStop), 1);
    ASSERT_EQ(word(fn), addiu(v0, zero, 42));

    cpu.gpr[ra] = kStop;
    ASSERT_GE(run_until(fn, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 42u);
}

}  // namespace
