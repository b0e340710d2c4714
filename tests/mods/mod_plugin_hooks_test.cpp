// Plugin activation and hook dispatch with test plugins in the real registry
// and a committed resolution set straight into the runtime's record.
#include "mods/mod_plugin_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_plugin_registry.h"
#include "mods/mod_plugin_services.h"
#include "mods/mod_runtime_state.h"
#include "render/widescreen/widescreen.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/dispatch/dirty_ram.h"

namespace BrantovexV4 {
namespace {

// The log outlives the single test because the callbacks have no other way to reach a shared
// object. SetUp clears it, and tests that compare several dispatches clear it again in between.
std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

// Who the runtime says is running, as "<event>:<plugin id>".
void note(const char* event) {
    // current_plugin is null outside a plugin's callback. A hook run without its context would
    // therefore be logged as "<event>:none" and fail the comparison instead of crashing here.
    const ModResolution::Plugin* p = state().current_plugin;
    calls().push_back(std::string(event) + ":" + (p ? p->id : "none"));
}

// SetUp points this at the fixture's second CPU, which lets entry_b offer a CPU other than the one
// being dispatched.
CPUState* g_other_cpu;

// Logs the address exactly as the dispatcher passed it, in decimal, so a test can tell the called
// alias from the registered address.
void entry_a(CPUState*, uint32_t a) { note(("a@" + std::to_string(a)).c_str()); }
void entry_b(CPUState* cpu, uint32_t) {
    note("b");
    EXPECT_EQ(psx_mod_function_entry_active(), 1);
    // The foreign CPU has to be tried first: once the real one is accepted, a refusal would no
    // longer show that the CPU was the reason.
    EXPECT_EQ(psx_mod_finish_function(g_other_cpu), 0);
    EXPECT_EQ(psx_mod_finish_function(cpu), 1);
}
void entry_c(CPUState*, uint32_t) { note("c"); }
int filter_zero(CPUState*, uint32_t) {
    note("f0");
    return 0;
}
int filter_two(CPUState*, uint32_t) {
    note("f2");
    return 2;
}
void replacement(CPUState* cpu, uint32_t) {
    note("g");
    cpu->gpr[2] = 0x1234;
}
// Activation is not a function entry, so there is nothing to finish and the request is refused,
// while the activating flag is up for the length of the callback.
void on_activate() {
    note("act");
    EXPECT_TRUE(state().activating);
    EXPECT_EQ(psx_mod_finish_function(nullptr), 0);
}
void on_vblank() { note("vbl"); }
void instruction_hook(CPUState* cpu, uint32_t pc) {
    note("i");
    cpu->gpr[8] += 1;
    cpu->gpr[0] = 77;  // put back to 0 by the dispatcher
}
void changes_pc(CPUState* cpu, uint32_t) { cpu->pc += 4; }

ModResolution::Plugin plugin(const char* id) { return {id, std::string("pkg-") + id, "feat"}; }

// The registry belongs to the whole process and is not cleared here, so each test uses plugin ids
// of its own. Entries left by earlier tests stay inert because only ids in the committed plan are
// activated.
class PluginHooks : public ::testing::Test {
protected:
    void SetUp() override {
        calls().clear();
        RuntimeMods& s = state();
        s.initialized = true;
        s.committed = ModResolution();
        s.committed.ok = true;
        g_other_cpu = &other_;
    }
    void TearDown() override {
        RuntimeMods& s = state();
        // The plan is emptied before activation runs. The other way round, the finished test's
        // plugins would be activated once more and write to the log.
        s.committed = ModResolution();
        s.initialized = false;
        mod_runtime_activate_plugins();
        clear_function_entry_hooks();
    }
    // The order of ids becomes the plan order, which decides the order of activation and of hooks
    // at one address. Tests register first and commit afterwards, so activation finds the
    // callbacks.
    void commit(std::initializer_list<const char*> ids) {
        for (const char* id : ids) state().committed.plugins.push_back(plugin(id));
        mod_runtime_activate_plugins();
    }
    CPUState cpu_{}, other_{};
};

// The plugin is both registered and listed in the plan, so the cleared ok flag alone keeps it from
// being activated.
TEST_F(PluginHooks, WithoutACommittedPlanActivationOnlyResets) {
    ASSERT_TRUE(mod_register_activation_plugin("hooks-idle", on_activate));
    ASSERT_TRUE(mod_register_function_entry_plugin("hooks-idle", 0x80010000u, entry_a));
    state().committed.plugins.push_back(plugin("hooks-idle"));
    state().committed.ok = false;
    // The larger RAM request and the scene predicate play the part of leftovers from an earlier
    // activation; the activation call below has to withdraw both.
    psx_mod_set_main_ram_8mb(1);
    gpu_ws_set_native_scene_predicate([] { return 1; });
    mod_runtime_activate_plugins();
    EXPECT_EQ(s_ws_native_scene_predicate, nullptr);
    // The size comes back as an address mask, one less than the byte count.
    EXPECT_EQ(psx_ram_apply_size_request(), PSX_RAM_BYTES_2MB - 1);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0);
    EXPECT_EQ(psx_mod_function_entry(&cpu_, 0x80010000u), 0);
}

TEST_F(PluginHooks, EntryHooksRunInResolutionOrderOnEveryAlias) {
    // Registered in the opposite order to the plan, so the expected log can only come from the
    // plan order.
    ASSERT_TRUE(mod_register_activation_plugin("hooks-2nd", on_activate));
    ASSERT_TRUE(mod_register_activation_plugin("hooks-1st", on_activate));
    ASSERT_TRUE(mod_register_function_entry_plugin("hooks-2nd", 0x00012340u, entry_a));
    ASSERT_TRUE(mod_register_function_filter_plugin("hooks-1st", 0x80012340u, filter_zero));
    ASSERT_TRUE(mod_register_function_entry_plugin("hooks-1st", 0x80020000u, entry_c));
    commit({"hooks-1st", "hooks-2nd"});
    EXPECT_EQ(calls(), (std::vector<std::string>{"act:hooks-1st", "act:hooks-2nd"}));
    EXPECT_FALSE(state().activating);
    // Counts hooks over all active plugins: the filter and the entry hook on 0x12340, plus the
    // entry hook on 0x20000 that stays silent below.
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 3);
    // The three addresses are the unmapped, cached and uncached views of physical 0x00012340, and
    // hooks registered through one view must answer to all of them.
    for (uint32_t alias : {0x00012340u, 0x80012340u, 0xA0012340u}) {
        calls().clear();
        // A marker value: no hook finishes the function here, so the dispatcher has to leave the
        // PC alone.
        cpu_.pc = 0x5555;
        EXPECT_EQ(psx_mod_function_entry(&cpu_, alias), 0);
        EXPECT_EQ(calls(), (std::vector<std::string>{"f0:hooks-1st",
                                                     "a@" + std::to_string(alias) + ":hooks-2nd"}));
        EXPECT_EQ(cpu_.pc, 0x5555u);
    }
    EXPECT_EQ(state().current_plugin, nullptr);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
    EXPECT_EQ(psx_mod_function_entry(&cpu_, 0x80012344u), 0);
    EXPECT_EQ(psx_mod_function_entry(nullptr, 0x80012340u), 0);
}

TEST_F(PluginHooks, FinishingOrAFilterSkipsTheFunction) {
    ASSERT_TRUE(mod_register_function_entry_plugin("hooks-fin", 0x80030000u, entry_b));
    ASSERT_TRUE(mod_register_function_entry_plugin("hooks-after", 0x80030000u, entry_c));
    ASSERT_TRUE(mod_register_function_filter_plugin("hooks-after", 0x80031000u, filter_two));
    ASSERT_TRUE(mod_register_function_entry_plugin("hooks-fin", 0x80031000u, entry_c));
    commit({"hooks-after", "hooks-fin"});
    // Register 31 holds the return address. Skipping a function means continuing there, so the PC
    // must end up with this value.
    cpu_.gpr[31] = 0x80040008u;
    // The finishing hook runs last here: "after" comes first in the plan.
    EXPECT_EQ(psx_mod_function_entry(&cpu_, 0x80030000u), 1);
    EXPECT_EQ(cpu_.pc, 0x80040008u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"c:hooks-after", "b:hooks-fin"}));
    calls().clear();
    // Cleared so that the PC check below proves the filter path sets it too, rather than seeing
    // the value left by the first dispatch.
    cpu_.pc = 0;
    EXPECT_EQ(psx_mod_function_entry(&cpu_, 0x80031000u), 1);  // a filter's 2 counts as 1
    // The entry hook of hooks-fin on the same address would add "c:hooks-fin" if dispatch went on
    // after the filter's answer.
    EXPECT_EQ(calls(), (std::vector<std::string>{"f2:hooks-after"}));
    EXPECT_EQ(cpu_.pc, 0x80040008u);
    EXPECT_FALSE(state().finished);
}

TEST_F(PluginHooks, GuestFunctionsReplaceTheCall) {
    ASSERT_TRUE(mod_register_guest_function_plugin("hooks-guest", 0x8F000100u, replacement));
    commit({"hooks-guest"});
    EXPECT_EQ(g_psx_mod_guest_functions, 1);
    cpu_.gpr[31] = 0x80010010u;
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu_, 0x0F000100u), 1);
    EXPECT_EQ(cpu_.gpr[2], 0x1234u);
    EXPECT_EQ(cpu_.pc, 0x80010010u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"g:hooks-guest"}));
    // The low 29 bits of 0xCF000100 are also 0x0F000100, so masking alone would find the function;
    // the address is refused because it lies above the three views.
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu_, 0xCF000100u), 0);
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu_, 0x8F000104u), 0);
}

TEST_F(PluginHooks, VBlanksAreCountedWithOrWithoutPlugins) {
    ASSERT_TRUE(mod_register_vblank_plugin("hooks-vbl", on_vblank));
    // The counter runs for the whole process, so only the difference is checked: one blank before
    // the commit, without a callback, and one after it.
    const uint64_t before = mod_counters_vblanks();
    mod_runtime_on_vblank();
    EXPECT_TRUE(calls().empty());
    commit({"hooks-vbl"});
    mod_runtime_on_vblank();
    EXPECT_EQ(mod_counters_vblanks(), before + 2);
    EXPECT_EQ(calls(), (std::vector<std::string>{"vbl:hooks-vbl"}));
}

class InstructionHooks : public PluginHooks {
protected:
    void SetUp() override {
        PluginHooks::SetUp();
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
        // The hooks compare against guest memory through the bus.
        std::fill(g_psx_ram, g_psx_ram + 0x100, uint8_t(0));
    }
    // Folds any view of an address into the 2 MiB of RAM and stores the word low byte first:
    // 0x24080001 at 0x40 becomes 01 00 08 24.
    void put(uint32_t address, uint32_t word) {
        for (int i = 0; i < 4; ++i) g_psx_ram[(address & 0x1FFFFF) + i] = uint8_t(word >> (8 * i));
    }
};

TEST_F(InstructionHooks, RunOnlyWhileMemoryHoldsTheirWord) {
    constexpr uint32_t kWord = 0x24080001u;  // addiu t0, zero, 1
    ASSERT_TRUE(
        mod_register_instruction_plugin("hooks-insn", 0x80000040u, kWord, instruction_hook));
    commit({"hooks-insn"});
    ASSERT_EQ(g_psx_mod_instruction_hooks, 1);
    put(0x40, kWord);
    psx_mod_instruction(&cpu_, 0x00000040u, kWord);
    EXPECT_EQ(cpu_.gpr[8], 1u);
    EXPECT_EQ(cpu_.gpr[0], 0u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"i:hooks-insn"}));
    // Overwritten code: the hook stays out even when handed its word.
    put(0x40, 0);
    // Two mismatches in turn: the word handed in is right but memory differs, then both agree on 0
    // but not on the registered word.
    psx_mod_instruction(&cpu_, 0x80000040u, kWord);
    psx_mod_instruction(&cpu_, 0x80000040u, 0);
    EXPECT_EQ(cpu_.gpr[8], 1u);
}

TEST_F(InstructionHooks, AHookThatMovesThePcEndsTheProcessWithItsLine) {
    // The expected word 0 matches the memory SetUp has zeroed, so the hook fires without a put.
    ASSERT_TRUE(mod_register_instruction_plugin("hooks-pc", 0x80000044u, 0, changes_pc));
    commit({"hooks-pc"});
    cpu_.pc = 0x80000044u;
    // The statement runs in a child process, so the exit does not end the test program; the text
    // is matched against the child's stderr.
    EXPECT_EXIT(psx_mod_instruction(&cpu_, 0x80000044u, 0), testing::ExitedWithCode(1),
                "mod instruction hook of plugin hooks-pc at 0x80000044 changed the PC from "
                "0x80000044 to 0x80000048");
}

}  // namespace
}  // namespace BrantovexV4

namespace BrantovexV4 {
namespace {

// Guest code from changed RAM, run by the real dirty-RAM interpreter.
uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    // The mask keeps a negative immediate from spilling into the register fields. addiu(2, 2, 1)
    // gives 0x24420001.
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}
uint32_t addiu(uint32_t t, uint32_t s, int32_t imm) { return I(9, s, t, uint32_t(imm)); }
// The instruction holds only bits 2 to 27 of the target: jal(0x800A0100) gives 0x0C028040. The top
// four bits come from the address of the delay slot.
uint32_t jal(uint32_t target) { return 3u << 26 | ((target >> 2) & 0x03FFFFFFu); }
uint32_t jr(uint32_t s) { return s << 21 | 8; }

void e2e_entry(CPUState* cpu, uint32_t) {
    note("e");
    cpu->gpr[2] = 40;
    psx_mod_finish_function(cpu);
}
void e2e_insn(CPUState* cpu, uint32_t) {
    note("i");
    cpu->gpr[8] = 5;
}

TEST_F(InstructionHooks, HooksFireInCodeTheInterpreterRuns) {
    // Above the overlay floor every RAM page counts as changed code.
    const uint32_t caller = 0x800A0000u, callee = 0x800A0100u, stop = 0x800A0200u;
    // The zeros are no-ops in the delay slots, which run before a jump takes effect. The caller
    // adds 1 to the callee's result and leaves through register 16.
    const uint32_t code[] = {jal(callee), 0, addiu(2, 2, 1), jr(16), 0};
    for (uint32_t i = 0; i < 5; ++i) put(caller + 4 * i, code[i]);
    put(callee, addiu(2, 0, 7));
    put(callee + 4, jr(31));
    put(callee + 8, 0);
    put(stop, 0);
    ASSERT_TRUE(mod_register_function_entry_plugin("e2e-entry", 0x000A0100u, e2e_entry));
    ASSERT_TRUE(mod_register_instruction_plugin("e2e-insn", caller + 8, addiu(2, 2, 1), e2e_insn));
    // The plan lists the instruction plugin first, yet the log below has the entry hook first:
    // between different addresses the executed code sets the order.
    commit({"e2e-insn", "e2e-entry"});
    cpu_.gpr[16] = stop;
    cpu_.gpr[29] = 0x801FFF00u;
    uint32_t pc = caller;
    // A dispatch may return before the stop address is reached, so the loop resumes at the PC it
    // left. Ten rounds bound a run that never arrives.
    for (int i = 0; i < 10 && pc != stop && pc != 0; ++i) {
        ASSERT_EQ(dirty_ram_dispatch(&cpu_, pc, stop), 1);
        pc = cpu_.pc;
    }
    EXPECT_EQ(pc, stop);
    // 40 from the entry hook plus the caller's 1. Had the callee run, its 7 would have made this
    // 8.
    EXPECT_EQ(cpu_.gpr[2], 41u);  // the callee was skipped with 40
    EXPECT_EQ(cpu_.gpr[8], 5u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"e:e2e-entry", "i:e2e-insn"}));
}

}  // namespace
}  // namespace BrantovexV4
