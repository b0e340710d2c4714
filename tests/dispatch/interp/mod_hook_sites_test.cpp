// Where interpreted code meets mod hooks: function entries (the dispatched
// address and the calls the loop follows) and every instruction, each only
// while its count is non-zero.
#include <string>

#include "interp_fixture.h"
#include "runtime/dispatch/dispatch.h"

namespace {

using namespace asm_;

constexpr uint32_t kStop = 0x80000100u;
using Calls = std::vector<std::string>;

class ModHookSites : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        put(0x80060000u, {addiu(v0, zero, 7), jr(ra), nop});
        put(0x80030000u, {jal(0x80060000u), nop, addiu(v0, v0, 1), jr(s0), nop});
        cpu.gpr[s0] = kStop;
    }
};

TEST_F(ModHookSites, NoCountsNoCalls) {
    EXPECT_EQ(run_until(0x80030000u, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 8u);
    EXPECT_TRUE(fake_interp::state().mod_calls.empty());
}

TEST_F(ModHookSites, EntryHooksSeeTheEntryAndEveryFollowedCall) {
    g_psx_mod_function_entry_hooks = 1;
    EXPECT_EQ(run_until(0x80030000u, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 8u);
    EXPECT_EQ(fake_interp::state().mod_calls, (Calls{"entry 0x80030000", "entry 0x80060000"}));
}

TEST_F(ModHookSites, AnEntryHookThatTakesTheCallSkipsTheFunction) {
    g_psx_mod_function_entry_hooks = 1;
    fake_interp::state().mod_entry = [](CPUState* ctx, uint32_t address) {
        if (address != 0x80060000u) return 0;
        ctx->gpr[v0] = 40;
        ctx->pc = ctx->gpr[ra];
        return 1;
    };
    EXPECT_EQ(run_until(0x80030000u, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 41u);
    // Taken at the dispatched entry, the call ends there.
    fake_interp::state().mod_entry = [](CPUState* ctx, uint32_t) {
        ctx->pc = ctx->gpr[ra];
        return 1;
    };
    cpu.gpr[ra] = 0x80031234u;
    const uint64_t ran = g_dirty_ram.g_dirty_ram_insns_run;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, kStop), 1);
    EXPECT_EQ(cpu.pc, 0x80031234u);
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_insns_run, ran);
}

TEST_F(ModHookSites, InstructionHooksRunBeforeEachInstructionWithItsRegisters) {
    g_psx_mod_instruction_hooks = 1;
    // The hook changes the operand of the ADDIU at 0x80060000's return.
    fake_interp::state().mod_instruction = [](CPUState* ctx, uint32_t pc, uint32_t insn) {
        if (pc == 0x80030008u) {
            EXPECT_EQ(insn, addiu(v0, v0, 1));
            ctx->gpr[v0] = 100;
        }
    };
    EXPECT_EQ(run_until(0x80030000u, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 101u);
    EXPECT_EQ(fake_interp::state().mod_calls,
              (Calls{"insn 0x80030000", "insn 0x80030004", "insn 0x80060000", "insn 0x80060004",
                     "insn 0x80060008", "insn 0x80030008", "insn 0x8003000C", "insn 0x80030010"}));
}

}  // namespace
