// The block-exit gate's attention word: translated code tests only it (through
// the countdown that follows it) at a block exit, so every writer of an input
// behind it (CAUSE too) must leave the word equal to what the inputs say. A
// missing bit would skip an interrupt check the exact gate makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/timed_load.h"
#include "runtime/devices/console.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/lockstep_suppress.h"
#include "runtime/dispatch/precise_slice.h"
#include "render/widescreen/render_pass_checkpoint.h"
#include "state/savestate_sections.h"
#include "state/selfcheck.h"
#include "state/selfcheck_internal.h"

namespace {

// The CPU whose CAUSE the writers below change.
CPUState g_cpu;

// The word recomputed from its inputs. No deferred switch is made here, so
// that bit is always clear; the safe point's held recording is its own (a
// tool's suppression only keeps the idle route off).
uint32_t word_from_inputs() {
    // Both 0 and 1 count as a settled switch, so any other value, such as -1 or 2, adds the unread
    // bit here and also the idle-skip bit below, which tests for nonzero: the table's rows for -1
    // and 2 expect the pair.
    const int32_t skip = g_idle_skip_enabled;
    const uint32_t idle_holds =
        (skip != 0 && skip != 1 ? uint32_t(PSX_ATTEND_SKIP_UNREAD) : 0u) |
        (g_ls_mode != 0 ? uint32_t(PSX_ATTEND_LOCKSTEP) : 0u) |
        (g_precise_mode != 0 ? uint32_t(PSX_ATTEND_PRECISE) : 0u) |
        (g_idle_note_suppress != 0 ? uint32_t(PSX_ATTEND_NOTE_SUPPRESS) : 0u) |
        ((g_psx_selfcheck_on | g_psx_netplay_on) != 0 ? uint32_t(PSX_ATTEND_SELFCHECK) : 0u) |
        (g_ls_suppress_record != 0 ? uint32_t(PSX_ATTEND_RECORD_HELD) : 0u) |
        (g_dirty_safe_resume_pc != 0 ? uint32_t(PSX_ATTEND_RESUME_PC) : 0u);
    // The mask 0x300 picks bits 8 and 9 of CAUSE, its two software interrupt lines. A hardware
    // line counts when it is both raised and let through, hence the AND of i_stat and i_mask
    // rather than a test of either.
    return idle_holds | (psx_get_in_exception() ? PSX_ATTEND_EXCEPTION : 0u) |
           (g_ls_suppress_record > 0 ? PSX_ATTEND_SUPPRESS_RECORD : 0u) |
           (g_psx_render_pass_active ? PSX_ATTEND_RENDER_PASS : 0u) |
           (g_idle_skip_enabled != 0 ? PSX_ATTEND_IDLE_SKIP : 0u) |
           (g_psx_precise_slice != 0 ? PSX_ATTEND_SLICER : 0u) |
           ((i_stat & i_mask) != 0 ? PSX_ATTEND_LINES : 0u) |
           ((g_cpu.cop0[PSX_COP0_CAUSE] & 0x300u) != 0 ? uint32_t(PSX_ATTEND_SOFT_LINES) : 0u);
}

// MTC0 from t0 to CAUSE, run by the interpreter.
void interp_cause_write(uint32_t value) {
    // Register 8 is t0, the source the instruction word names: 0x40886800 splits into opcode 0x10,
    // move-to 4, register 8 and coprocessor register 13, which is CAUSE. The failing ASSERT
    // returns from this helper alone, so the calling row would carry on to its checks.
    g_cpu.gpr[8] = value;
    uint32_t next = 0;
    ASSERT_EQ(exec_one_fetched(&g_cpu, 0x80010000u, 0x40886800u, &next), 0);
}

// A thread context in RAM whose CAUSE word is `cause`, brought back.
void tcb_restore(uint32_t cause) {
    constexpr uint32_t kTcb = 0x00002000u;
    // The block is zeroed first so that nothing an earlier row left in RAM comes back with the
    // context. The word at 0x88 is the resume address, which the restore must return, and the one
    // at 0x98 is CAUSE.
    for (uint32_t off = 0; off < 0xC0u; off += 4) psx_write_word(kTcb + off, 0);
    psx_write_word(kTcb + 0x88u, 0x80013000u);
    psx_write_word(kTcb + 0x98u, cause);
    ASSERT_EQ(psx_restore_context_from_tcb(&g_cpu, kTcb), 0x80013000u);
}

// The CPU section of a save state taken with CAUSE = `cause`, read back.
void state_cpu_restore(uint32_t cause) {
    const bx_state::Section* cpu = bx_state::section_for(1);
    ASSERT_NE(cpu, nullptr);
    std::vector<uint8_t> bytes(cpu->bytes());
    // The altered CAUSE goes into a copy, so g_cpu keeps its old value until the section is read
    // back. A changed word can then come from the read and not from the setup.
    CPUState saved = g_cpu;
    saved.cop0[PSX_COP0_CAUSE] = cause;
    ASSERT_EQ(cpu->write(bytes.data(), &saved), 1);
    ASSERT_EQ(cpu->read(bytes.data(), bytes.size(), &g_cpu), 1);
}

// Every input quiet, each through its own writer.
void quiet_inputs() {
    // CAUSE is stored straight into the register array here, which leaves the attention word as it
    // was, so the note call has to follow to bring the software-line bit up to date.
    g_cpu.cop0[PSX_COP0_CAUSE] = 0;
    psx_exit_attention_note_cause(&g_cpu);
    interrupts_init();
    psx_safe_point_resync_after_restore();
    psx_idle_skip_set_enabled(0);
    psx_precise_slice_set(0);
    psx_ls_mode_set(0);
    psx_precise_mode_set(0);
    // Suppression is a running count, so adding its own negative brings it to zero from whatever
    // depth the last row left: a count of 1 gets -1.
    psx_idle_note_suppress_add(-g_idle_note_suppress);
    psx_safe_resume_pc_set(0);
    // The self-check flag is a plain global without a setter in use here, so after it is cleared
    // the note call must recompute its bit. An active render pass is not ended by this function;
    // the row loop does that itself.
    if (g_psx_selfcheck_on) {
        bx_selfcheck::selfcheck_reset_for_tests();
        g_psx_selfcheck_on = 0;
        psx_exit_attention_note_selfcheck();
    }
}

TEST(ExitAttention, EveryWriterKeepsTheWordEqualToItsInputs) {
    // Static storage lets the capture-less lambdas below use these two, and keeps the freeze state
    // alive from the row that begins a render pass until the loop ends it.
    static CycleFreezeState freeze;
    static std::vector<uint8_t> snapshot;
    console_install();
    psx_cpu_attach_bus(&g_cpu);
    // A line raised and let through by the mask, through the writers.
    auto line_pending = [] {
        // The mask is opened before the raise, so here the raise is what sets the bit. The row
        // that opens the mask after the raise covers the opposite order, where the mask write must
        // set it.
        psx_write_word(0x1F801074u, 1u << PSX_IRQ_VBLANK);
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
    };
    struct Row {
        const char* writer;
        std::function<void()> act;
        // These expected bits are written by hand, so a writer that failed to change its input
        // would be caught even though the word and its inputs still agreed with each other.
        uint32_t bits;  // what the word must hold after it
    } rows[] = {
        {"a raise outside the mask", [] { psx_irq_raise(PSX_IRQ_VBLANK, 0); }, 0},
        {"a raise inside the mask", line_pending, PSX_ATTEND_LINES},
        {"the mask let a pending line in",
         [] {
             psx_irq_raise(PSX_IRQ_VBLANK, 0);
             psx_write_word(0x1F801074u, 1u << PSX_IRQ_VBLANK);
         },
         PSX_ATTEND_LINES},
        {"the mask shut the line out",
         [&] {
             line_pending();
             psx_write_word(0x1F801074u, 0);
         },
         0},
        {"the acknowledge cleared the line",
         [&] {
             line_pending();
             // Writing the interrupt status register clears the lines whose bits are 0 and leaves
             // those written as 1, so the inverted value acknowledges VBlank alone.
             psx_write_word(0x1F801070u, ~(1u << PSX_IRQ_VBLANK));
         },
         0},
        {"the boot reset of the controller",
         [&] {
             line_pending();
             interrupts_init();
         },
         0},
        {"a snapshot taken with a line brought back",
         [&] {
             line_pending();
             snapshot.assign(interrupts_snapshot_bytes(), 0);
             ASSERT_EQ(interrupts_snapshot_write(snapshot.data()), 1);
             // The controller is reset between writing and reading the snapshot, so the pending
             // line can come back from the saved bytes and from nowhere else.
             interrupts_init();
             ASSERT_EQ(interrupts_snapshot_read(snapshot.data(), uint32_t(snapshot.size())), 1);
         },
         PSX_ATTEND_LINES},
        {"a render pass begins", [] { ASSERT_EQ(psx_cycle_freeze_begin(&freeze, 0, nullptr), 1); },
         PSX_ATTEND_RENDER_PASS},
        {"a render pass ends",
         [] {
             ASSERT_EQ(psx_cycle_freeze_begin(&freeze, 0, nullptr), 1);
             psx_cycle_freeze_end(&freeze);
         },
         0},
        {"idle skip switched on", [] { psx_idle_skip_set_enabled(1); }, PSX_ATTEND_IDLE_SKIP},
        {"idle skip left to the environment", [] { psx_idle_skip_set_enabled(-1); },
         PSX_ATTEND_IDLE_SKIP | PSX_ATTEND_SKIP_UNREAD},
        {"the environment read says idle skip is on",
         [] {
             setenv("PSX_IDLE_SKIP", "1", 1);
             // Setting -1 puts the switch back to unread, and the query that follows makes it read
             // the environment. The query's result is ignored: what counts is that the read itself
             // drops the unread bit.
             psx_idle_skip_set_enabled(-1);
             psx_idle_skip_is_enabled();
             unsetenv("PSX_IDLE_SKIP");
         },
         PSX_ATTEND_IDLE_SKIP},
        {"idle skip set neither on nor off", [] { psx_idle_skip_set_enabled(2); },
         PSX_ATTEND_IDLE_SKIP | PSX_ATTEND_SKIP_UNREAD},
        {"lockstep mode on", [] { psx_ls_mode_set(2); }, PSX_ATTEND_LOCKSTEP},
        {"precise mode on", [] { psx_precise_mode_set(1); }, PSX_ATTEND_PRECISE},
        {"the idle note suppressed twice, released once",
         [] {
             psx_idle_note_suppress_add(1);
             psx_idle_note_suppress_add(1);
             psx_idle_note_suppress_add(-1);
         },
         PSX_ATTEND_NOTE_SUPPRESS},
        {"the self-check begins and forces idle skip off",
         [] {
             // Idle skip is on before the self-check starts, yet the row expects the self-check
             // bit alone, so the start must clear the idle-skip bit as well as set its own.
             psx_idle_skip_set_enabled(1);
             setenv("PSX_RB_SELFCHECK", "1", 1);
             psx_selfcheck_init(&g_cpu, 0, 0x80010000u);
             unsetenv("PSX_RB_SELFCHECK");
             ASSERT_EQ(psx_selfcheck_enabled(), 1);
         },
         PSX_ATTEND_SELFCHECK},
        {"an interpreter resume pc set", [] { psx_safe_resume_pc_set(0x80010000u); },
         PSX_ATTEND_RESUME_PC},
        {"the dirty-RAM pump puts the outer resume pc back",
         [] {
             psx_safe_resume_pc_set(0x80010000u);
             ASSERT_EQ(dirty_ram_pump_boundary(&g_cpu, 0x80010100u, 1), 0);
         },
         PSX_ATTEND_RESUME_PC},
        {"the dirty-RAM pump at a thread's site drops it",
         [] {
             psx_safe_resume_pc_set(0x80010000u);
             ASSERT_EQ(dirty_ram_pump_boundary(&g_cpu, 0x80010100u, 4), 0);
         },
         0},
        {"a render pass puts precise mode and a resume pc back",
         [] {
             RenderPassHostValues v;
             render_pass_host_values_take(v);
             // The values are edited in the taken copy, so the live mode and resume pc stay quiet
             // until the restore. The restore must therefore update the word as well as the
             // globals.
             v.precise_mode = 1;
             v.safe_resume_pc = 0x80010000u;
             render_pass_host_values_restore(v);
         },
         PSX_ATTEND_PRECISE | PSX_ATTEND_RESUME_PC},
        {"a render pass puts them back cleared",
         [] {
             RenderPassHostValues v;
             render_pass_host_values_take(v);
             psx_precise_mode_set(1);
             psx_safe_resume_pc_set(0x80010000u);
             render_pass_host_values_restore(v);
         },
         0},
        {"the safe point's restore drops a held recording and the resume pc",
         [] {
             ls_suppress_begin();
             psx_safe_resume_pc_set(0x80010000u);
             psx_safe_point_resync_after_restore();
         },
         0},
        {"the environment read says idle skip is off",
         [] {
             unsetenv("PSX_IDLE_SKIP");
             psx_idle_skip_set_enabled(-1);
             psx_idle_skip_is_enabled();
         },
         0},
        {"the slicer switched on", [] { psx_precise_slice_set(1); }, PSX_ATTEND_SLICER},
        {"the environment switches the slicer on",
         [] {
             setenv("PSX_PRECISE_SLICE", "1", 1);
             psx_precise_slice_init_from_env();
             unsetenv("PSX_PRECISE_SLICE");
         },
         PSX_ATTEND_SLICER},
        {"the safe point's restore keeps the other owners' bits",
         [&] {
             line_pending();
             psx_idle_skip_set_enabled(1);
             psx_precise_slice_set(1);
             psx_safe_point_resync_after_restore();
         },
         PSX_ATTEND_LINES | PSX_ATTEND_IDLE_SKIP | PSX_ATTEND_SLICER},
        {"an interpreted MTC0 raised a software line", [] { interp_cause_write(0x100u); },
         PSX_ATTEND_SOFT_LINES},
        {"an interpreted MTC0 cleared the software lines",
         [] {
             interp_cause_write(0x300u);
             interp_cause_write(0);
         },
         0},
        {"an interpreted MTC0 that keeps the lines",
         [] {
             interp_cause_write(0x200u);
             // The second value still has bit 9 set: 0x2FC & 0x300 is 0x200. The other bits it
             // carries, 2 to 7, must not disturb the software-line bit.
             interp_cause_write(0x2FCu);
         },
         PSX_ATTEND_SOFT_LINES},
        {"a thread brought back with a software line", [] { tcb_restore(0x200u); },
         PSX_ATTEND_SOFT_LINES},
        {"a thread brought back without one",
         [] {
             interp_cause_write(0x100u);
             tcb_restore(0x24u);
         },
         0},
        {"a save state's CPU with a software line", [] { state_cpu_restore(0x100u); },
         PSX_ATTEND_SOFT_LINES},
        {"a save state's CPU without one",
         [] {
             interp_cause_write(0x300u);
             // Bit 10 lies just above the two software lines, so 0x400 & 0x300 is 0. Both lines
             // are raised beforehand, so the read has a bit to clear.
             state_cpu_restore(0x400u);
         },
         0},
        {"the safe point's restore keeps the software lines",
         [] {
             interp_cause_write(0x100u);
             psx_safe_point_resync_after_restore();
         },
         PSX_ATTEND_SOFT_LINES},
        {"the safe point's boot reset keeps them too",
         [] {
             // The pass begun here is still active after the reset, so its bit must remain. The
             // freeze is ended by the loop after the checks.
             ASSERT_EQ(psx_cycle_freeze_begin(&freeze, 0, nullptr), 1);
             psx_safe_point_reset_for_boot();
         },
         PSX_ATTEND_RENDER_PASS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.writer);
        quiet_inputs();
        // This is fatal because the rows lean on a clean start: a bit left over from the previous
        // row would be blamed on the next writer.
        ASSERT_EQ(g_psx_exit_attention, 0u) << "the fixture starts with nothing asking";
        // With no maintenance exit near, the word alone decides whether the gate passes below.
        psx_quiet_exits_set(1000);  // far from a maintenance exit
        row.act();
        // The first check ties the inputs to the table and the second ties the stored word to the
        // inputs, so a failure shows whether the writer missed its input or the word.
        EXPECT_EQ(word_from_inputs(), row.bits);
        EXPECT_EQ(g_psx_exit_attention, word_from_inputs());
        // The next block exit stays quiet exactly when the word is clear.
        const uint64_t count = psx_quiet_exits();
        EXPECT_EQ(psx_exit_gate_pass_loose(&g_cpu) != 0, g_psx_exit_attention == 0);
        EXPECT_EQ(psx_quiet_exits(), count + (g_psx_exit_attention == 0 ? 1u : 0u));
        // This must come before the next quiet_inputs, which leaves the render pass bit standing
        // and would fail the clean-start check.
        if (g_psx_render_pass_active) psx_cycle_freeze_end(&freeze);
    }
    quiet_inputs();
}

// The gate's quiet case by its rule: nothing in the word, and the exit not
// the one whose count runs the maintenance polls. Exits the gate declines
// are counted as the runtime's quiet check counts them.
TEST(ExitAttention, TheGatePassesWhereTheWordAndTheCountSay) {
    constexpr uint64_t kPeriod = PSX_QUIET_EXIT_MAINTENANCE_MASK + 1u;
    const struct {
        const char* what;
        uint64_t start;
        uint64_t exits;
        // Indices ascend, since the loop consumes them in order. With a start of kPeriod - 3 and
        // flips at 1, 2, 3 and 5, the word is set for exit 1, clear for exit 2, which is the
        // maintenance one, set for 3 and 4, and clear from 5 on.
        std::vector<uint64_t> toggles;  // exits before which the word flips
    } rows[] = {
        {"two periods from 0", 0, 2 * kPeriod + 3, {}},
        {"two before a maintenance exit", kPeriod - 2, 4, {}},
        {"at a maintenance count", kPeriod, 3, {}},
        {"the word flips around the maintenance exit", kPeriod - 3, 8, {1, 2, 3, 5}},
        {"the word held across it", 3 * kPeriod - 2, 6, {0, 4}},
        {"past 32 bits", (uint64_t(1) << 32) - 3, kPeriod + 6, {7, 9}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        psx_exit_attention_store(0);
        psx_quiet_exits_set(row.start);
        uint64_t count = row.start;
        bool word = false;
        size_t next_toggle = 0;
        for (uint64_t i = 0; i < row.exits; i++) {
            if (next_toggle < row.toggles.size() && row.toggles[next_toggle] == i) {
                next_toggle++;
                word = !word;
                psx_exit_attention_store(word ? PSX_ATTEND_SLICER : 0u);
                ASSERT_EQ(psx_quiet_exits(), count) << "a writer leaves the count";
            }
            // The test looks at the count this exit will bring about, not the present one.
            // Starting from kPeriod - 2, exit 0 leads to kPeriod - 1 and is quiet, while exit 1
            // leads to kPeriod and is due.
            const bool due = ((count + 1) & PSX_QUIET_EXIT_MAINTENANCE_MASK) == 0;
            ASSERT_EQ(psx_quiet_exit_due() != 0, due) << "exit " << i;
            const bool passed = psx_exit_gate_pass_loose(&g_cpu) != 0;
            ASSERT_EQ(passed, !word && !due) << "exit " << i;
            if (!passed) {
                ASSERT_EQ(psx_quiet_exits(), count) << "a declined exit counts nothing";
                // A declined exit must still be counted by the caller. Without this, a count
                // standing at kPeriod - 1 would stay due at every later exit and the gate would
                // not pass again.
                ASSERT_EQ(psx_quiet_exits_add(), count + 1);
            }
            count++;
            ASSERT_EQ(psx_quiet_exits(), count) << "exit " << i;
        }
    }
    psx_exit_attention_store(0);
    psx_quiet_exits_set(0);
}

// A tool's record suppression keeps only the idle route off: the safe
// point's own held recording, which sends every exit to the check, stays
// the safe point's.
TEST(ExitAttention, ATooledSuppressionHoldsOnlyTheIdleRoute) {
    psx_safe_point_resync_after_restore();
    // The pairs cover a held recording, a balanced one, nesting that leaves one open, and one end
    // too many. In the last, 1 begin and 2 ends must leave the bit clear, just as a balanced pair
    // does.
    const struct { int begins, ends; } rows[] = {{1, 0}, {1, 1}, {2, 1}, {1, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.begins << " begins, " << r.ends << " ends");
        for (int i = 0; i < r.begins; i++) ls_suppress_begin();
        for (int i = 0; i < r.ends; i++) ls_suppress_end();
        EXPECT_EQ((g_psx_exit_attention & PSX_ATTEND_RECORD_HELD) != 0, r.begins > r.ends);
        EXPECT_EQ(g_psx_exit_attention & PSX_ATTEND_SUPPRESS_RECORD, 0u);
        // Rows such as 1 begin with 0 ends leave a suppression open. The restore drops it, so the
        // next row counts from zero again.
        psx_safe_point_resync_after_restore();
        EXPECT_EQ(g_psx_exit_attention & PSX_ATTEND_RECORD_HELD, 0u);
    }
}

}  // namespace
