// The block-exit gate's attention word: translated code tests only it at a
// block exit, so every writer of an input behind it (CAUSE too) must leave
// the word equal to what the inputs say. A missing bit would skip an
// interrupt check the exact gate makes.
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
#include "runtime/core/timed_load.h"
#include "runtime/devices/console.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/precise_slice.h"
#include "state/savestate_sections.h"

namespace {

// The CPU whose CAUSE the writers below change.
CPUState g_cpu;

// The word recomputed from its inputs. No deferred switch is made here, so
// that bit is always clear.
uint32_t word_from_inputs() {
    return (psx_get_in_exception() ? PSX_ATTEND_EXCEPTION : 0u) |
           (g_ls_suppress_record > 0 ? PSX_ATTEND_SUPPRESS_RECORD : 0u) |
           (g_psx_render_pass_active ? PSX_ATTEND_RENDER_PASS : 0u) |
           (g_idle_skip_enabled != 0 ? PSX_ATTEND_IDLE_SKIP : 0u) |
           (g_psx_precise_slice != 0 ? PSX_ATTEND_SLICER : 0u) |
           ((i_stat & i_mask) != 0 ? PSX_ATTEND_LINES : 0u) |
           ((g_cpu.cop0[PSX_COP0_CAUSE] & 0x300u) != 0 ? uint32_t(PSX_ATTEND_SOFT_LINES) : 0u);
}

// MTC0 from t0 to CAUSE, run by the interpreter.
void interp_cause_write(uint32_t value) {
    g_cpu.gpr[8] = value;
    uint32_t next = 0;
    ASSERT_EQ(exec_one_fetched(&g_cpu, 0x80010000u, 0x40886800u, &next), 0);
}

// A thread context in RAM whose CAUSE word is `cause`, brought back.
void tcb_restore(uint32_t cause) {
    constexpr uint32_t kTcb = 0x00002000u;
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
    CPUState saved = g_cpu;
    saved.cop0[PSX_COP0_CAUSE] = cause;
    ASSERT_EQ(cpu->write(bytes.data(), &saved), 1);
    ASSERT_EQ(cpu->read(bytes.data(), bytes.size(), &g_cpu), 1);
}

// Every input quiet, each through its own writer.
void quiet_inputs() {
    g_cpu.cop0[PSX_COP0_CAUSE] = 0;
    psx_exit_attention_note_cause(&g_cpu);
    interrupts_init();
    psx_safe_point_resync_after_restore();
    psx_idle_skip_set_enabled(0);
    psx_precise_slice_set(0);
}

TEST(ExitAttention, EveryWriterKeepsTheWordEqualToItsInputs) {
    static CycleFreezeState freeze;
    static std::vector<uint8_t> snapshot;
    console_install();
    psx_cpu_attach_bus(&g_cpu);
    // A line raised and let through by the mask, through the writers.
    auto line_pending = [] {
        psx_write_word(0x1F801074u, 1u << PSX_IRQ_VBLANK);
        psx_irq_raise(PSX_IRQ_VBLANK, 0);
    };
    struct Row {
        const char* writer;
        std::function<void()> act;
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
         PSX_ATTEND_IDLE_SKIP},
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
             ASSERT_EQ(psx_cycle_freeze_begin(&freeze, 0, nullptr), 1);
             psx_safe_point_reset_for_boot();
         },
         PSX_ATTEND_RENDER_PASS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.writer);
        quiet_inputs();
        ASSERT_EQ(g_psx_exit_attention, 0u) << "the fixture starts with nothing asking";
        row.act();
        EXPECT_EQ(word_from_inputs(), row.bits);
        EXPECT_EQ(g_psx_exit_attention, word_from_inputs());
        if (g_psx_render_pass_active) psx_cycle_freeze_end(&freeze);
    }
    quiet_inputs();
}

}  // namespace
