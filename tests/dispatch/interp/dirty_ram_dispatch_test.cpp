// Dirty-RAM dispatch: who runs an address, the interpreter loop's exits, the
// calls interpreted code makes, the guards and confined spans.
#include <string>

#include "interp_fixture.h"
#include "runtime/core/code_watch.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/dispatch_overlay_hooks.h"
#include "runtime/dispatch/dispatch_records.h"

namespace {

using namespace asm_;

// Test routines end with a jump through s0, loaded with this address, because a JAL inside them
// overwrites r31. Passed as the dispatch's stop address, it ends the run with pc left here and a
// result of 1.
constexpr uint32_t kStop = 0x80000100u;

TEST_F(InterpTest, AddressesOutsideRamAreRefusedUnrun) {
    // The list takes in the BIOS ROM, the scratchpad and 0x00800000, the first address past the 8
    // MiB RAM window. A result of 0 with the instruction count unmoved means that nothing ran.
    const uint32_t cases[] = {0x1F000000u, 0x9F000000u, 0xBFC00000u, 0x1F800000u,
                              0x00800000u, 0xC0000000u, 0xFFFE0130u};
    for (uint32_t pc : cases) {
        SCOPED_TRACE(pc);
        const uint64_t ran = g_dirty_ram.g_dirty_ram_insns_run;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, pc, 0), 0);
        EXPECT_EQ(g_dirty_ram.g_dirty_ram_insns_run, ran);
    }
}

TEST_F(InterpTest, JumpOutOfRamEndsTheRunThere) {
    // LUI and ORI build 0xBFC00100 in t0. Unlike an entry outside RAM, which is refused with 0,
    // this run has already executed code, so it returns 1 and leaves the target in pc for the
    // caller to continue from.
    put(0x80030000u, {lui(t0, 0xBFC0), ori(t0, t0, 0x0100), jr(t0), nop});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, 0), 1);
    EXPECT_EQ(cpu.pc, 0xBFC00100u);
    EXPECT_EQ(g_dirty_ram.g_dirty_interp_chain_target, 0xBFC00100u);
}

TEST_F(InterpTest, DelaySlotPastTheRamWindowTakesTheUnmatchedTargetPath) {
    uint32_t next;
    g_dirty_ram.g_unsupported_seen = 0;
    // The jump sits in the last word of the window, so its delay slot would be at 0x80800000. That
    // address is the one reported, not the jump's target, and pc ends at zero.
    EXPECT_EQ(exec_one_fetched(&cpu, 0x807FFFFCu, j(0x80030000u), &next), 1);
    ASSERT_EQ(fake_interp::state().unknown_dispatches.size(), 1u);
    EXPECT_EQ(fake_interp::state().unknown_dispatches[0], 0x80800000u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(InterpTest, SentinelIsNeverInterpreted) {
    const uint64_t dirty = g_dirty_ram.g_sentinel_reach_dirty, traps = g_sentinel_reach_traps;
    // A recognisable value, so that the zero expected below shows that the dispatch wrote pc.
    cpu.pc = 0x1234u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_dirty_ram.g_sentinel_reach_dirty, dirty + 1);
    EXPECT_EQ(g_sentinel_reach_traps, traps + 1);

    // With a resume address waiting, the same sentinel continues there instead of clearing pc, and
    // the address is noted and counted.
    g_async_rfe_resume_pc = 0x80031230u;
    const uint64_t fired = g_async_rfe_fire_count;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000048u, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80031230u);
    EXPECT_EQ(g_sentinel_reach_async, 0x80031230u);
    EXPECT_EQ(g_async_rfe_fire_count, fired + 1);
}

TEST_F(InterpTest, InterpretedCodeLeavesAtCleanCode) {
    auto& fake = fake_interp::state();
    // Page numbers are physical addresses shifted right by 12, so 0x41 covers 0x80041000. The
    // first two words below lie in dirty page 0x40 and the third is the first word of the clean
    // page. The run must stop before it, leaving v0 at 1 and not 3.
    fake.clean_pages.insert(0x00041u);
    put(0x80040FF8u, {addiu(v0, zero, 1), addiu(v1, zero, 2), addiu(v0, zero, 3)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80040FF8u, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80041000u);
    EXPECT_EQ(cpu.gpr[v0], 1u);
    EXPECT_EQ(cpu.gpr[v1], 2u);

    // Inside the game text, the unchanged translated routine there runs.
    fake.text_lo = 0x00040000u;
    fake.text_hi = 0x00050000u;
    // The same crossing now finds a translated routine inside the text range, so it runs within
    // the same dispatch and its 30 replaces the 1 left by the interpreted code.
    fake.native.insert(0x80041000u);
    fake.run_native = [](CPUState* c, uint32_t) {
        c->gpr[v0] = 30;
        c->pc = 0;
        return 1;
    };
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80040FF8u, 0), 1);
    ASSERT_EQ(fake.native_runs.size(), 1u);
    EXPECT_EQ(fake.native_runs[0], 0x80041000u);
    EXPECT_EQ(cpu.gpr[v0], 30u);
}

// A run keeps the verdict of the page a transfer found dirty only while the
// code generation stands still: a callee that makes that page clean (as the
// game-start baseline does) ends the run at the next transfer onto it.
TEST_F(InterpTest, APageThatWentCleanEndsTheRunAtTheNextTransfer) {
    auto& fake = fake_interp::state();
    // The callee's page is clean and has no translated routine, so the JAL goes through the
    // dispatcher, where the fake can change the caller's page in the middle of the run.
    fake.clean_pages.insert(0x00060u);
    fake.dispatch_call = [&fake](CPUState* c, uint32_t, uint32_t) {
        fake.clean_pages.insert(0x00030u);
        // The generation has to move together with the page's state, or the run would go on using
        // the dirty verdict it kept.
        g_dirty_ram_code_gen++;
        c->pc = 0;
    };
    put(0x80030000u, {
                         beq(zero, zero, 1),  // onto its own dirty page
                         nop,
                         jal(0x80060000u),  // the callee cleans the page
                         nop,
                         beq(zero, zero, 1),  // onto it again: clean now
                         nop,
                         addiu(v0, zero, 9),
                         jr(s0),
                         nop,
                     });
    cpu.gpr[s0] = kStop;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, kStop), 1);
    // The second branch, at 0x80030010, still runs after the call returns. Its target is
    // 0x80030010 + 4 + 4 = 0x80030018, where the page is now found clean, so the run stops before
    // v0 is set to 9.
    EXPECT_EQ(cpu.pc, 0x80030018u);
    EXPECT_EQ(cpu.gpr[v0], 0u);
    EXPECT_EQ(fake.dispatch_calls.size(), 1u);
}

// The last field is the expected outcome: a callee that returns with a different sp has broken the
// call contract.
struct CallCase {
    const char* name;
    int sp_change;  // what the native callee does to sp
    bool bails;
};

// A JAL to translated code continues in line when the callee returned as it
// was called, and raises a bail that continues at r31 when it did not.
TEST_F(InterpTest, CallsIntoTranslatedCodeCheckTheContract) {
    const CallCase cases[] = {{"returns as called", 0, false}, {"moves sp", 8, true}};
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        interp_power_on(cpu);
        auto& fake = fake_interp::state();
        fake.native.insert(0x80050000u);
        const int change = c.sp_change;
        fake.run_native = [change](CPUState* ctx, uint32_t) {
            ctx->gpr[v0] += 10;
            ctx->gpr[sp] += uint32_t(change);
            ctx->pc = 0;
            return 1;
        };
        // The delay slot lowers sp by 16 before the callee starts, so the callee has to hand back
        // 0x801FFEF0, not the value set below. Adding 8 gives 0x801FFEF8 and raises the bail.
        put(0x80030000u, {jal(0x80050000u), addiu(sp, sp, -16), addiu(v0, v0, 1), jr(s0), nop});
        cpu.gpr[s0] = kStop;
        cpu.gpr[sp] = 0x801FFF00u;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, kStop), 1);
        if (c.bails) {
            EXPECT_EQ(g_psx_call_bail, 1u);
            // The bail resumes at the return address, the word after the delay slot. That word has
            // not run yet, so v0 is 10 here and 11 in the case without a bail.
            EXPECT_EQ(cpu.pc, 0x80030008u);
            EXPECT_EQ(cpu.gpr[v0], 10u);
            ASSERT_EQ(fake.bails.size(), 1u);
            EXPECT_EQ(fake.bails[0], 0x80030008u);
        } else {
            EXPECT_EQ(g_psx_call_bail, 0u);
            EXPECT_EQ(cpu.pc, kStop);
            EXPECT_EQ(cpu.gpr[v0], 11u);
            EXPECT_TRUE(fake.bails.empty());
        }
    }
}

TEST_F(InterpTest, DirtyDecodableCalleeIsFollowedInsideTheInterpreter) {
    // The callee's page is dirty and its first word can be decoded, so the interpreter steps into
    // it without a nested dispatch. The result is 7 from the callee plus 1 after the return.
    put(0x80060000u, {addiu(v0, zero, 7), jr(ra), nop});
    put(0x80030000u, {jal(0x80060000u), nop, addiu(v0, v0, 1), jr(s0), nop});
    cpu.gpr[s0] = kStop;
    EXPECT_EQ(run_until(0x80030000u, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 8u);
    EXPECT_TRUE(fake_interp::state().dispatch_calls.empty());
}

TEST_F(InterpTest, OtherCalleesGoThroughTheDispatcher) {
    auto& fake = fake_interp::state();
    // A clean page without a translated routine can be neither followed nor run natively, which
    // leaves the dispatcher. Its 3 plus the caller's 1 gives the 4 expected below.
    fake.clean_pages.insert(0x00060u);
    fake.dispatch_call = [](CPUState* c, uint32_t, uint32_t) {
        c->gpr[v0] = 3;
        c->pc = 0;
    };
    put(0x80030000u, {jal(0x80060000u), nop, addiu(v0, v0, 1), jr(s0), nop});
    cpu.gpr[s0] = kStop;
    EXPECT_EQ(run_until(0x80030000u, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 4u);
    ASSERT_EQ(fake.dispatch_calls.size(), 1u);
    EXPECT_EQ(fake.dispatch_calls[0], 0x80060000u);
    EXPECT_EQ(g_dirty_ram.g_nl_exit_code, 13u);
}

// A callee followed once is followed again from the kept verdict only while
// what the verdict read holds: the code stamp (moved here by hand, as code
// watching moves it with a page's verdict), a JAL's callee word and no
// overlay loader to ask.
TEST_F(InterpTest, KeptCallVerdictsHoldOnlyWhileWhatTheyReadHolds) {
    auto& fake = fake_interp::state();
    fake.dispatch_call = [](CPUState* c, uint32_t, uint32_t) {
        c->gpr[v0] += 100;
        c->pc = 0;
    };
    put(0x80060000u, {addiu(v0, v0, 1), jr(ra), nop});
    put(0x80030000u, {jal(0x80060000u), nop, jr(s0), nop});
    // Clearing v0 first makes the result name the path taken: 1 when the callee was interpreted,
    // 100 when the call went through the dispatcher.
    const auto call = [&] {
        cpu.gpr[v0] = 0;
        cpu.gpr[s0] = kStop;
        EXPECT_EQ(run_until(0x80030000u, kStop), 1);
        return cpu.gpr[v0];
    };
    g_code_watch_stamp = 7;
    EXPECT_EQ(call(), 1u) << "followed";
    EXPECT_EQ(call(), 1u) << "followed again";

    // The page state and the stamp change together, because a kept verdict is not read again while
    // the stamp stands still.
    fake.clean_pages.insert(0x00060u);
    g_code_watch_stamp++;
    EXPECT_EQ(call(), 100u) << "the page went clean with the stamp";
    fake.clean_pages.clear();
    g_code_watch_stamp++;
    EXPECT_EQ(call(), 1u) << "dirty again";

    // Written with the stamp left alone, so only the comparison of the callee's word can reject
    // the kept verdict.
    interp_ram_write32(0x80060000u, 0xFFFFFFFFu);
    EXPECT_EQ(call(), 100u) << "a word never followed, the stamp standing";
    interp_ram_write32(0x80060000u, addiu(v0, v0, 1));

    const DispatchOverlayHooks saved = g_dispatch_overlay_hooks;
    // Static, so that the lambda below can use it without a capture. It is zeroed separately
    // because a static keeps its value if the test is run again in the same process.
    static int asked;
    asked = 0;
    // Returning 0 declines the call, so the callee is still interpreted and the result stays 1
    // even though the loader was asked.
    g_dispatch_overlay_hooks.call_native = [](CPUState*, uint32_t) {
        asked++;
        return 0;
    };
    EXPECT_EQ(call(), 1u);
    EXPECT_EQ(asked, 1) << "an attached loader is asked at every call";
    // The hooks and the stamp are globals, so both are put back for the tests that follow.
    g_dispatch_overlay_hooks = saved;
    g_code_watch_stamp = 0;
}

TEST_F(InterpTest, EndlessLoopYieldsAfterAMillionInstructions) {
    // An offset of -1 counts from the delay slot, so the branch targets itself: 0x80070004 - 4 =
    // 0x80070000.
    put(0x80070000u, {beq(zero, zero, -1), nop});
    const uint64_t ran = g_dirty_ram.g_dirty_ram_insns_run,
                   yields = g_dirty_ram.g_dirty_ram_guard_yields;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80070000u, 0), 1);
    // Delay slots count: 500,000 branches and their slots.
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_insns_run - ran, 1000000u);
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_guard_yields, yields + 1);
    // The yield falls on an instruction boundary with pc at the branch, so a later dispatch can
    // pick the loop up again.
    EXPECT_EQ(cpu.pc, 0x80070000u);
    EXPECT_STREQ(g_dirty_ram.g_dirty_ram_last_unsupported_reason, "instruction guard");
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_last_unsupported_insns, 1000000u);
    // Interrupts keep being checked while the loop spins, not just once at entry.
    EXPECT_GT(fake_interp::state().interrupt_checks, 100u);
}

TEST_F(InterpTest, RecursionLimitSetting) {
    struct Case {
        const char* value;
        int limit;
    };
    // Unset and empty text give the default of 256. Values below 32, negative ones included, are
    // raised to 32, and 300 is taken as it is.
    const Case cases[] = {{nullptr, 256}, {"", 256},    {"5", 32}, {"31", 32},
                          {"32", 32},     {"300", 300}, {"-4", 32}};
    for (const Case& c : cases)
        EXPECT_EQ(dirty_ram_parse_recursion_limit(c.value), c.limit)
            << (c.value ? c.value : "unset");
}

TEST_F(InterpTest, RunawayRecursionStopsTheProgramOnce) {
    dirty_ram_recursion_guard_reset_for_tests();  // not tripped by an earlier case
    put(0x80030000u, {jr(s0), nop});
    cpu.gpr[s0] = kStop;
    // A depth equal to the limit is still allowed; the guard trips at one more.
    g_psx_dispatch_depth = dirty_ram_recursion_limit();
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, kStop), 1);
    // The depth is not lowered again before the last dispatch below, so that one succeeds because
    // the guard has already tripped, not because the recursion ended.
    g_psx_dispatch_depth = dirty_ram_recursion_limit() + 1;
    try {
        dirty_ram_dispatch(&cpu, 0x80030000u, kStop);
        // Reached only when the dispatch returns without the halt, which the fake raises as an
        // exception.
        ADD_FAILURE() << "no fatal stop";
    } catch (const fake_interp::Halt& h) {
        EXPECT_EQ(std::string(h.what()),
                  "dispatch recursion guard tripped — runaway self-call (see dispatch_depth + "
                  "dirty_block cycle for the recursing PC)");
    }
    // The crash report names where it tripped.
    EXPECT_EQ(g_dirty_ram.g_psx_recursion_func, 0x80030000u);
    // The guard trips once; later dispatches go on.
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, kStop), 1);
}

TEST_F(InterpTest, UnsupportedWordFirstIsRefusedLaterEndsTheRun) {
    // Nothing has run when the first word cannot be decoded, so the dispatch can still refuse the
    // address with 0.
    put(0x80030000u, {0xFC000000u});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, 0), 0);

    // Two instructions have taken effect before the bad word at 0x80031008, so refusal is no
    // longer possible. The run returns 1 with pc at zero and records the entry, the entry's r31,
    // the failing address and the count of 2.
    put(0x80031000u, {addiu(v0, zero, 1), addiu(v1, zero, 2), 0xFC000000u});
    cpu.gpr[ra] = 0x80012340u;
    const uint64_t mid = g_dirty_ram.g_dirty_ram_unsupported_midblock;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80031000u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_unsupported_midblock, mid + 1);
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_last_unsupported_entry, 0x80031000u);
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_last_unsupported_entry_ra, 0x80012340u);
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_last_unsupported_pc, 0x80031008u);
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_last_unsupported_insns, 2u);
    EXPECT_STREQ(g_dirty_ram.g_dirty_ram_last_unsupported_reason, "primary opcode");
}

TEST_F(InterpTest, CleanCodeOutsideTheTextRunsOnlyInTheOverlayWindow) {
    auto& fake = fake_interp::state();
    // Both pages are clean and no text range is set, so only the address decides. 0x800A0000 is
    // run and its physical address marked executable; 0x80008000 is refused and v0 keeps the 5
    // from the first run.
    fake.clean_pages = {0x000A0u, 0x00008u};
    put(0x800A0000u, {addiu(v0, zero, 5), jr(s0), nop});
    cpu.gpr[s0] = kStop;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x800A0000u, kStop), 1);
    EXPECT_EQ(cpu.gpr[v0], 5u);
    ASSERT_EQ(fake.marked_executable.size(), 1u);
    EXPECT_EQ(fake.marked_executable[0], 0x000A0000u);

    put(0x80008000u, {addiu(v0, zero, 6), jr(s0), nop});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80008000u, kStop), 0);
    EXPECT_EQ(cpu.gpr[v0], 5u);
}

TEST_F(InterpTest, ConfinedSpanRunsToItsStop) {
    // The stop address is exclusive: the words at 0x80080000 and 0x80080004 run and the one at
    // 0x80080008 does not, so v0 ends at 2.
    put(0x80080000u, {addiu(v0, zero, 1), addiu(v0, v0, 1), addiu(v0, v0, 1)});
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80080000u, 0x80080008u, 100), 1);
    EXPECT_EQ(cpu.gpr[v0], 2u);
    // Both start nonzero, so the zero read back shows that the finished run took its span down.
    uint32_t lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(hi, 0u);
}

TEST_F(InterpTest, ConfinedSpanRefusesBadArguments) {
    struct Case {
        const char* name;
        uint32_t start, stop;
        bool active;
    };
    // In "two segments" the physical addresses are in order, but the start lies in KUSEG and the
    // stop in KSEG0. Each of these cases must be refused with the same reason.
    const Case cases[] = {
        {"empty", 0x80080000u, 0x80080000u, false},
        {"reversed", 0x80080010u, 0x80080000u, false},
        {"misaligned", 0x80080002u, 0x80080010u, false},
        {"two segments", 0x00080000u, 0x80080010u, false},
        {"already active", 0x80080000u, 0x80080010u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zero pair means that no span is active. The last case installs one first, because a
        // second span may not start inside another.
        dirty_ram_span_set(c.active ? 0x90000u : 0u, c.active ? 0x91000u : 0u);
        EXPECT_EQ(dirty_ram_run_span(&cpu, c.start, c.stop, 100), 0);
        DirtyRamSpanFailure f{};
        dirty_ram_span_last_failure(&f);
        EXPECT_EQ(f.reason, 6u);
        dirty_ram_span_set(0, 0);
    }
}

TEST_F(InterpTest, ConfinedSpanFailsWhenControlLeavesIt) {
    // The jump's target lies beyond the stop at 0x80080010. The failure keeps that target with its
    // segment bits, although the code there is in RAM and could be decoded.
    put(0x80080000u, {j(0x80090000u), nop});
    put(0x80090000u, {nop, nop});
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80080000u, 0x80080010u, 100), 0);
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 2u);
    EXPECT_EQ(f.address, 0x80090000u);
}

TEST_F(InterpTest, HeldLoadSurvivesARenderPassSnapshot) {
    put(0x80005000u, {77u});
    // A load in this kernel code is held back instead of reaching its register at once, which
    // leaves something to save after a single step.
    put(0x80001000u, {lw(v0, a0, 0)});
    cpu.gpr[a0] = 0x80005000u;
    ASSERT_EQ(step(0x80001000u), 0);
    DirtyRamLdDelayRecord saved{};
    dirty_ram_ld_delay_save(&saved);
    EXPECT_EQ(saved.reg, v0);
    EXPECT_EQ(saved.value, 77u);
    EXPECT_EQ(saved.armed, 1u);
    // Dropping the held load first means that the flush below can only find what the restore
    // brought back.
    dirty_ram_ld_delay_discard();
    dirty_ram_ld_delay_restore(&saved);
    uint32_t regs[32] = {};
    // The flush writes into the register array it is given, returns the register's number and
    // disarms the record, so the load lands once.
    EXPECT_EQ(dirty_ram_ld_delay_flush(regs), v0);
    EXPECT_EQ(regs[v0], 77u);
    EXPECT_EQ(g_dirty_ram.s_ld_pend_armed, 0);
}

}  // namespace

namespace {

using namespace asm_;

// A deliverable interrupt at entry is taken before the first instruction.
TEST_F(InterpTest, PendingInterruptIsTakenAtEntry) {
    auto& fake = fake_interp::state();
    // The fake stands in for delivery by moving pc to the exception vector at 0x80000080.
    fake.on_check = [](CPUState* c) { c->pc = 0x80000080u; };
    put(0x80030000u, {addiu(v0, zero, 1), jr(s0), nop});
    cpu.gpr[s0] = 0x80000100u;
    i_stat = 1;
    i_mask = 1;
    // 0x401 sets the interrupt enable in bit 0 and the mask for the hardware line in bit 10. The
    // second half uses 0x400, which keeps the mask but clears the enable, so the same pending
    // request is not taken.
    cpu.cop0[PSX_COP0_SR] = 0x401u;
    const uint64_t ran = g_dirty_ram.g_dirty_ram_insns_run;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, 0x80000100u), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    // The unchanged count shows that the vector was taken before any instruction of the routine
    // ran.
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_insns_run, ran);
    EXPECT_EQ(cpu.gpr[v0], 0u);

    // Masked off in SR: the routine runs.
    cpu.cop0[PSX_COP0_SR] = 0x400u;
    fake.on_check = nullptr;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80030000u, 0x80000100u), 1);
    EXPECT_EQ(cpu.pc, 0x80000100u);
    EXPECT_EQ(cpu.gpr[v0], 1u);
    i_stat = 0;
    i_mask = 0;
}

}  // namespace

namespace {

using namespace asm_;

// A load held back in kernel code lands before a native callee runs, so the
// callee's result is not overwritten by it afterwards.
TEST_F(InterpTest, HeldLoadLandsBeforeANativeCallee) {
    auto& fake = fake_interp::state();
    fake.native.insert(0x80050000u);
    uint32_t seen = 0;
    fake.run_native = [&seen](CPUState* c, uint32_t) {
        seen = c->gpr[v0];
        c->gpr[v0] = 99;
        c->pc = 0;
        return 1;
    };
    put(0x80005000u, {77u});
    // The load sits in the JAL's delay slot, so it is still held when the call is made. Landing
    // late, it would put 77 over the callee's 99, and the ADDU would copy the wrong value into v1.
    put(0x80002000u, {jal(0x80050000u), lw(v0, a0, 0), addu(v1, v0, zero), jr(s0), nop});
    cpu.gpr[a0] = 0x80005000u;
    cpu.gpr[s0] = 0x80000100u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80002000u, 0x80000100u), 1);
    EXPECT_EQ(seen, 77u);
    EXPECT_EQ(cpu.gpr[v0], 99u);
    EXPECT_EQ(cpu.gpr[v1], 99u);
}

}  // namespace

namespace {

// Each run keeps its entry registers as the one-record block log, and the
// nth dispatch to the instruction-freeze address sets the freeze flag.
TEST_F(InterpTest, RunsLogTheirBlockAndCountTheInstructionFreeze) {
    auto& fake = fake_interp::state();
    fake.clean_pages = {0x000A0u};
    put(0x800A0000u, {addiu(v0, zero, 5), jr(s0), nop});
    cpu.gpr[s0] = kStop;
    cpu.gpr[a0] = 0x11u;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0x80012345u;
    // The freeze address is physical and still matches the dispatch to 0x800A0000.
    g_dirty_ram.g_insn_freeze_addr = 0x000A0000u;
    g_dirty_ram.g_insn_freeze_nth = 2;
    g_dirty_ram.g_insn_freeze_count = g_dirty_ram.g_insn_freeze_reached = 0;
    const uint64_t before = g_dirty_ram.g_dirty_ram_block_log_seq;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x800A0000u, kStop), 1);
    EXPECT_EQ(g_dirty_ram.g_dirty_ram_block_log_seq, before + 1);
    // There is a single record and this is a reference to it, so its fields are checked before the
    // second dispatch. Its sequence number is the one from before the increment.
    const DirtyRamBlockLog& b = g_dirty_ram.g_dirty_ram_block_log;
    EXPECT_EQ(b.seq, before);
    EXPECT_EQ(b.target, 0x800A0000u);
    EXPECT_EQ(b.a0, 0x11u);
    EXPECT_EQ(b.sp, 0x801FFF00u);
    EXPECT_EQ(b.ra, 0x80012345u);
    // The first dispatch brings the count to 1, short of the 2 asked for; the second reaches it
    // and sets the flag.
    EXPECT_EQ(g_dirty_ram.g_insn_freeze_reached, 0u);
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x800A0000u, kStop), 1);
    EXPECT_EQ(g_dirty_ram.g_insn_freeze_count, 2u);
    EXPECT_EQ(g_dirty_ram.g_insn_freeze_reached, 1u);
    // Cleared so that dispatches in later tests are not measured against this address.
    g_dirty_ram.g_insn_freeze_addr = 0;
}

}  // namespace
