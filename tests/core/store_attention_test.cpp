// The store-attention word: a CPU store to a quiet RAM line or an I/O port
// tests only it (and SR's cache-isolate bit) before skipping the bus's full
// chain, so every writer of a switch behind it must leave the word equal to
// what the switches say. A missing bit would let stores past a switch that
// wants to see them all.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "diagnostics/card_trace.h"
#include "diagnostics/parity_trace.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_native_stack.h"
#include "render/widescreen/render_pass_checkpoint.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/timed_load.h"
#include "runtime/dispatch/data_shards.h"
#include "runtime/dispatch/lockstep.h"

namespace {

// Computes from the switches what the store-attention word should hold and compares it with the
// word the writers maintain. writer_rows is one table of actions, each calling the real writers
// and naming the bits that must be left; the store, load and exit tests all walk it. Before each
// row quiet_inputs turns the switches off, so the rows do not build on one another, though they
// share s_cpu and s_freeze. A new switch behind the store word needs its term here, its reset in
// quiet_inputs and rows of its own.
uint32_t word_from_inputs() {
    // The flush counts as on when its pointer is set, and the native depth is read through a
    // pointer that the attached loader supplies, so attaching another loader can change the word
    // too.
    return (g_ls_mode != 0 ? PSX_STORE_LOCKSTEP : 0u) |
           (g_ds_recording != 0 ? PSX_STORE_DATA_SHARDS : 0u) |
           (g_psx_render_pass_active != 0 ? PSX_STORE_RENDER_PASS : 0u) |
           (g_overlay_flush_pending_cycles != nullptr ? PSX_STORE_OVERLAY_FLUSH : 0u) |
           (*g_code_watch_native_depth != 0 ? PSX_STORE_NATIVE_OVERLAY : 0u) |
           (g_parity_trace_armed != 0 ? PSX_STORE_PARITY : 0u) |
           (g_card_data_writes_armed != 0 ? PSX_STORE_CARD : 0u);
}

// Shared at file level so that quiet_inputs can end a pass that a row left open with the same
// object that began it.
CycleFreezeState s_freeze;
CPUState s_cpu;
// What a native routine saw of the word while it ran.
uint32_t s_inside_word, s_inside_inputs;
void no_flush() {}
void other_flush() {}

// overlay_native_call puts the outer flush back before it returns, so the state during the call
// has to be sampled from inside the routine.
void note_inside(CPUState*) {
    s_inside_word = g_psx_store_attention;
    s_inside_inputs = word_from_inputs();
}

// Every switch off, each through its own writer.
void quiet_inputs() {
    // Rows may end with a shadow, a block recording, a capture or a render pass still open, so
    // that work is closed here as well as the switches.
    ls_shadow_abort();
    ls_set_window(0, 0);
    psx_datashard_ret(&s_cpu);
    ds_set_enabled(0);
    if (g_psx_render_pass_active) psx_cycle_freeze_end(&s_freeze);
    psx_overlay_flush_set(nullptr);
    overlay_loader_set_native_nesting(0, 0);
    parity_trace_arm(0);
    card_data_writes_reset();
}

struct Row {
    const char* writer;
    std::function<void()> act;
    uint32_t bits;  // what the store word must hold after it
};

// Built once and used by all three tests. A failed ASSERT in a row leaves only that row's lambda;
// the test still goes on to compare the words.
const std::vector<Row>& writer_rows() {
    static const std::vector<Row> rows = {
        {"lockstep shadow recording begins", [] { ASSERT_EQ(ls_shadow_record_begin(), 1); },
         PSX_STORE_LOCKSTEP},
        {"lockstep shadow recording ends",
         [] {
             ASSERT_EQ(ls_shadow_record_begin(), 1);
             ls_shadow_record_end(nullptr, nullptr);
         },
         0},
        {"lockstep shadow replay begins",
         [] {
             ASSERT_EQ(ls_shadow_record_begin(), 1);
             ls_shadow_record_end(nullptr, nullptr);
             ASSERT_EQ(ls_shadow_replay_begin(), 1);
         },
         PSX_STORE_LOCKSTEP},
        {"lockstep shadow replay ends",
         [] {
             ASSERT_EQ(ls_shadow_record_begin(), 1);
             ls_shadow_record_end(nullptr, nullptr);
             ASSERT_EQ(ls_shadow_replay_begin(), 1);
             ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         0},
        {"lockstep shadow aborted",
         [] {
             ASSERT_EQ(ls_shadow_record_begin(), 1);
             ls_shadow_abort();
         },
         0},
        {"a lockstep block recording begins at a leader",
         [] {
             // The window is opened first, and the recording then starts when a block leader is
             // reached inside it.
             ls_set_window(0, 1000);
             ls_at_leader(0x80010000u, &s_cpu);
         },
         PSX_STORE_LOCKSTEP},
        {"closing the lockstep window ends it",
         [] {
             ls_set_window(0, 1000);
             ls_at_leader(0x80010000u, &s_cpu);
             ls_set_window(0, 0);
         },
         0},
        {"a data-shard capture begins",
         [] {
             ds_set_enabled(1);
             ASSERT_EQ(psx_datashard_enter(&s_cpu, 0x80012345u), 0);
         },
         PSX_STORE_DATA_SHARDS},
        {"the captured routine returns",
         [] {
             ds_set_enabled(1);
             psx_datashard_enter(&s_cpu, 0x80012345u);
             psx_datashard_ret(&s_cpu);
         },
         0},
        {"a render pass begins",
         [] { ASSERT_EQ(psx_cycle_freeze_begin(&s_freeze, 0, nullptr), 1); },
         PSX_STORE_RENDER_PASS},
        {"a render pass ends",
         [] {
             ASSERT_EQ(psx_cycle_freeze_begin(&s_freeze, 0, nullptr), 1);
             psx_cycle_freeze_end(&s_freeze);
         },
         0},
        {"a native overlay call with its library's flush, and the outer one back",
         [] {
             overlay_dll_flush_set(0, no_flush);
             psx_overlay_flush_set(other_flush);
             overlay_native_call(&s_cpu, note_inside, 0);
             // Inside the call the library's own flush is in place of the outer one, so the bit
             // stays on.
             EXPECT_EQ(s_inside_inputs, PSX_STORE_OVERLAY_FLUSH);
             EXPECT_EQ(s_inside_word, s_inside_inputs);
             // quiet_inputs does not clear a library's flush, and the next row relies on library 0
             // having none.
             overlay_dll_flush_set(0, nullptr);
         },
         PSX_STORE_OVERLAY_FLUSH},
        {"a native overlay call of a library without a flush",
         [] {
             psx_overlay_flush_set(other_flush);
             overlay_native_call(&s_cpu, note_inside, 0);
             EXPECT_EQ(s_inside_inputs, 0u);
             EXPECT_EQ(s_inside_word, s_inside_inputs);
             // The outer flush is back after the call, so the row clears it to end with no bits.
             psx_overlay_flush_set(nullptr);
         },
         0},
        {"an exception escape hands the flush over",
         [] {
             // The flush must be gone after the hook, pointer and bit together.
             psx_overlay_flush_set(other_flush);
             g_overlay_run_loop_hooks.escape_fixup(0, 0);
         },
         0},
        {"the scheduler's escape hands it over",
         [] {
             psx_overlay_flush_set(other_flush);
             g_overlay_run_loop_hooks.scheduler_escape_fixup();
         },
         0},
        {"a render pass puts the host's flush back",
         [] {
             static RenderPassHostValues saved;
             psx_overlay_flush_set(other_flush);
             render_pass_host_values_take(saved);
             // Cleared between take and restore, so the bit can come back only through the
             // restore.
             psx_overlay_flush_set(nullptr);
             render_pass_host_values_restore(saved);
         },
         PSX_STORE_OVERLAY_FLUSH},
        {"the native nesting restored with a routine running",
         [] { overlay_loader_set_native_nesting(1, 0x80100000); }, PSX_STORE_NATIVE_OVERLAY},
        {"the native nesting restored empty",
         [] {
             overlay_loader_set_native_nesting(2, 0x80100000);
             overlay_loader_set_native_nesting(0, 0);
         },
         0},
        {"a loader attached while its depth is not 0",
         [] {
             // No nesting call is made here: the bit has to appear because the depth is now read
             // from another variable.
             static const int32_t depth = 1;
             CodeWatchOverlayLoader loader = {};
             loader.native_active_depth = &depth;
             code_watch_attach_overlay_loader(&loader);
             EXPECT_EQ(g_psx_store_attention, word_from_inputs());
             // Going back to the real counter is part of the row; otherwise word_from_inputs would
             // keep reading the constant 1 in later rows.
             loader.native_active_depth = &g_overlay_native_active_depth;
             code_watch_attach_overlay_loader(&loader);
         },
         0},
        {"the parity trace armed", [] { parity_trace_arm(1); }, PSX_STORE_PARITY},
        {"the parity trace disarmed",
         [] {
             parity_trace_arm(1);
             parity_trace_arm(0);
         },
         0},
        {"the card data watch armed", [] { card_data_writes_arm(0x5A, 0, 0, 0); }, PSX_STORE_CARD},
        {"the card data watch seeing its byte",
         [] {
             card_data_writes_arm(0x5A, 0, 0, 0);
             // The first match disarms the watch, so its bit must go off without a reset call.
             ASSERT_EQ(card_data_writes_check(0x100, 0x5A, 1), 1);
         },
         0},
        {"the card data watch reset",
         [] {
             card_data_writes_arm(0x5A, 0, 0, 0);
             card_data_writes_reset();
         },
         0},
    };
    return rows;
}

TEST(StoreAttention, EveryWriterKeepsTheWordEqualToItsInputs) {
    for (const Row& row : writer_rows()) {
        SCOPED_TRACE(row.writer);
        quiet_inputs();
        EXPECT_EQ(g_psx_store_attention, 0u) << "the fixture starts with nothing watching";
        g_psx_store_attention = 0;  // a fault shows in its own row only
        row.act();
        // The switches themselves are checked against the row first: without this, an action that
        // no longer turned its switch on would pass, 0 against 0.
        EXPECT_EQ(word_from_inputs(), row.bits);
        EXPECT_EQ(g_psx_store_attention, word_from_inputs());
    }
    // Leaves the process-wide switches off for the tests that follow.
    quiet_inputs();
}

// A translated load tests only the load-attention word before reading RAM
// directly; a missing bit would let a load past the lockstep trace or a
// data-shard capture. The other switches must leave it alone.
TEST(LoadAttention, EveryWriterKeepsTheWordEqualToItsInputs) {
    const auto inputs = [] {
        return (g_ls_mode != 0 ? PSX_LOAD_LOCKSTEP : 0u) |
               (g_ds_recording != 0 ? PSX_LOAD_DATA_SHARDS : 0u);
    };
    int lockstep_rows = 0, shard_rows = 0;
    for (const Row& row : writer_rows()) {
        SCOPED_TRACE(row.writer);
        quiet_inputs();
        EXPECT_EQ(g_psx_load_attention, 0u) << "the fixture starts with nothing watching";
        psx_load_attention_put(~0u, 0);  // a fault shows in its own row only
        row.act();
        EXPECT_EQ(g_psx_load_attention, inputs());
        lockstep_rows += (inputs() & PSX_LOAD_LOCKSTEP) != 0;
        shard_rows += (inputs() & PSX_LOAD_DATA_SHARDS) != 0;
        // Turning the switch that is off on and off again keeps the other's bit.
        const bool lockstep_off = g_ls_mode == 0;
        // lockstep_off is fixed beforehand because the first call changes g_ls_mode. In a
        // data-shard row lockstep goes on and off: both bits are set in between, and
        // PSX_LOAD_DATA_SHARDS alone remains. A writer that stored the whole word instead of its
        // own bit would lose it.
        lockstep_off ? psx_ls_mode_set(1) : psx_ds_recording_set(1);
        EXPECT_EQ(g_psx_load_attention, inputs());
        lockstep_off ? psx_ls_mode_set(0) : psx_ds_recording_set(0);
        EXPECT_EQ(g_psx_load_attention, inputs());
    }
    // Guards against a table without such rows, with which the comparisons above would pass and
    // prove nothing.
    EXPECT_GT(lockstep_rows, 0) << "the table reaches the lockstep writers";
    EXPECT_GT(shard_rows, 0) << "the table reaches the data-shard writers";
    quiet_inputs();
}

// The idle route at a block exit reads lockstep's bit in the exit attention
// word instead of the mode itself; every lockstep writer keeps it.
TEST(ExitAttention, EveryLockstepWriterKeepsItsBit) {
    int lockstep_rows = 0;
    for (const Row& row : writer_rows()) {
        SCOPED_TRACE(row.writer);
        quiet_inputs();
        // Only the lockstep bit is compared; the exit word's other bits are left out of this test.
        EXPECT_EQ(g_psx_exit_attention & PSX_ATTEND_LOCKSTEP, 0u);
        row.act();
        EXPECT_EQ((g_psx_exit_attention & PSX_ATTEND_LOCKSTEP) != 0, g_ls_mode != 0);
        lockstep_rows += g_ls_mode != 0;
    }
    EXPECT_GT(lockstep_rows, 0) << "the table reaches the lockstep writers";
    quiet_inputs();
}

}  // namespace
