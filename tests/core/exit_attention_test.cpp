// The block-exit gate's attention word: translated code tests only it (and
// CAUSE) at a block exit, so every writer of an input behind it must leave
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
#include "runtime/core/timed_load.h"
#include "runtime/devices/console.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/precise_slice.h"

namespace {

// The word recomputed from its inputs. No deferred switch is made here, so
// that bit is always clear.
uint32_t word_from_inputs() {
    return (psx_get_in_exception() ? PSX_ATTEND_EXCEPTION : 0u) |
           (g_ls_suppress_record > 0 ? PSX_ATTEND_SUPPRESS_RECORD : 0u) |
           (g_psx_render_pass_active ? PSX_ATTEND_RENDER_PASS : 0u) |
           (g_idle_skip_enabled != 0 ? PSX_ATTEND_IDLE_SKIP : 0u) |
           (g_psx_precise_slice != 0 ? PSX_ATTEND_SLICER : 0u) |
           ((i_stat & i_mask) != 0 ? PSX_ATTEND_LINES : 0u);
}

// Every input quiet, each through its own writer.
void quiet_inputs() {
    interrupts_init();
    psx_safe_point_resync_after_restore();
    psx_idle_skip_set_enabled(0);
    psx_precise_slice_set(0);
}

TEST(ExitAttention, EveryWriterKeepsTheWordEqualToItsInputs) {
    static CycleFreezeState freeze;
    static std::vector<uint8_t> snapshot;
    console_install();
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
