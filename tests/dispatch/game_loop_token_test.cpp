// The BIOS loop's token: a routine holding it enters the next routine itself
// only where the loop and the dirty-RAM dispatch would do nothing between the
// two but the recent-dispatch record and the entry check; anywhere else the
// entry leaves with nothing done, and the loop takes over.
#include <gtest/gtest.h>

#include <functional>

#include "diagnostics/parity_trace.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/memory.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_dispatch_image.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/dispatch_mod_hooks.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/lockstep.h"

namespace {

constexpr uint32_t kShellBase = 0x30000u, kShellSize = 0x20000u;
constexpr uint32_t kRoutine = 0x80060000u, kStack = 0x801FFF00u;

int hle_hook(CPUState*, uint32_t) { return 1; }

class GameLoopToken : public ::testing::Test {
protected:
    CPUState ctx{};
    PsxGameVerdict verdict{};

    void SetUp() override {
        // The loop over an image whose table holds no address of RAM: its
        // shell window is the one the entry keeps out of. The address given
        // is not RAM, so the dispatch itself only refuses it.
        static const BiosDispatchImage image = {nullptr, 0,          0x500u,     0xE000u,
                                                0,       kShellBase, kShellSize, 0};
        CPUState probe{};
        EXPECT_EQ(dirty_ram_dispatch_bios_loop(&image, &probe, 0x1F000000u, 0), 0);
        wanted_ = g_fntrace_wanted;
        g_fntrace_wanted = 0;
        ram_size_ = g_psx_ram_size;
        ram_mask_ = g_psx_ram_mask;
        floor_ = g_dirty_ram.g_overlay_region_floor;
        g_psx_ram_size = 0;  // no RAM rule makes the text dirty
        ctx.gpr[29] = kStack;
        ctx.gpr[31] = kRoutine + 0x40u;
        ctx.pc = kRoutine;
        g_fntrace_prev_sp = kStack;
        g_fntrace_last_flat = g_psx_bail_flattened;
        g_dirty_ram.s_last_dirty_irq_pump_insns = g_dirty_ram.g_dirty_ram_insns_run;
        verdict = {1, dirty_ram_code_stamp()};
        g_psx_game_verdicts = &verdict;
    }
    void TearDown() override {
        g_fntrace_wanted = wanted_;
        g_psx_ram_size = ram_size_;
        g_psx_ram_mask = ram_mask_;
        g_dirty_ram.g_overlay_region_floor = floor_;
        g_psx_game_verdicts = nullptr;
        g_psx_call_bail = 0;
        g_psx_mod_guest_functions = 0;
        g_psx_bios_hle_hook = nullptr;
        g_psx_bios_hle_shell_offer = 0;
        g_parity_trace_armed = 0;
        g_rfe_escape_pending = 0;
        g_dirty_ram.s_span_lo = g_dirty_ram.s_span_hi = 0;
        ls_func_set_window(0, 0);
    }

    uint32_t wanted_ = 0, ram_size_ = 0, ram_mask_ = 0, floor_ = 0;
};

// Where the loop would do more than run the next routine, the entry leaves
// with nothing recorded, nothing checked and ctx->pc as it was; the same
// entry under the runner loop's token, which knows none of these duties,
// goes on, so each case is the kind's own.
TEST_F(GameLoopToken, LeavesWhereTheLoopWouldDoMoreThanRunTheRoutine) {
    struct Case {
        const char* what;
        uint32_t address;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a bail unwinding", kRoutine, [] { g_psx_call_bail = 1; }},
        {"mod guest functions", kRoutine, [] { g_psx_mod_guest_functions = 1; }},
        {"the HLE hook offered the address", kRoutine,
         [] {
             g_psx_bios_hle_hook = hle_hook;
             g_psx_bios_hle_shell_offer = kRoutine & 0x1FFFFFFFu;
         }},
        {"the shell window's first word", 0x80000000u | kShellBase, [] {}},
        {"the shell window's last word", 0x80000000u | (kShellBase + kShellSize - 4), [] {}},
        {"the kernel area", 0x8000F000u, [] {}},
        {"a confined span", kRoutine,
         [] {
             g_dirty_ram.s_span_lo = (kRoutine & 0x1FFFFFFFu) - 0x100u;
             g_dirty_ram.s_span_hi = (kRoutine & 0x1FFFFFFFu) + 4;
         }},
        {"the first noted site", 0x80000000u | PSX_SITE_A954_PHYS, [] {}},
        {"the second noted site", 0x80000000u | PSX_SITE_46264_PHYS, [] {}},
        {"the interrupt pump due", kRoutine,
         [] {
             g_dirty_ram.s_last_dirty_irq_pump_insns =
                 g_dirty_ram.g_dirty_ram_insns_run - DIRTY_RAM_PUMP_GAP;
         }},
        {"a function lockstep window", kRoutine, [] { ls_func_set_window(0, 100); }},
        {"entry tracing wanted", kRoutine, [] { g_fntrace_wanted = FNTRACE_WANT_ENTRIES; }},
        {"the game start awaited", kRoutine, [] { g_fntrace_wanted = FNTRACE_WANT_GAME_START; }},
        {"the parity trace armed", kRoutine, [] { g_parity_trace_armed = 1; }},
        {"a flattened bail to note", kRoutine,
         [] { g_fntrace_last_flat = g_psx_bail_flattened - 1; }},
        {"the stack moved to another 64 KiB", kRoutine, [] { g_fntrace_prev_sp = 0x1F800300u; }},
        {"the text dirty by the RAM rules", kRoutine,
         [] {
             g_psx_ram_size = 0x200000u;
             g_psx_ram_mask = 0x1FFFFFu;
             g_dirty_ram.g_overlay_region_floor = 0x50000u;  // the routine lies above it
         }},
    };
    const uint64_t bios = uint64_t(PSX_DIRECT_LEVELS) * PSX_DIRECT_LEVEL | PSX_DIRECT_BIOS_LOOP;
    const uint64_t runner = uint64_t(PSX_DIRECT_LEVELS) * PSX_DIRECT_LEVEL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.arrange();
        verdict.stamp = dirty_ram_code_stamp();  // kept under what the case changed
        ctx.pc = c.address;
        const uint64_t records = g_disp_tail_seq, quiet = psx_quiet_exits();
        EXPECT_EQ(psx_game_direct_enter(&ctx, c.address, 0, bios), 0);
        EXPECT_EQ(ctx.pc, c.address);
        EXPECT_EQ(g_disp_tail_seq, records);
        EXPECT_EQ(psx_quiet_exits(), quiet);
        EXPECT_EQ(psx_game_direct_enter(&ctx, c.address, 0, runner), 1);
    }
}

// With nothing else to do, the entry makes the loop's record of the address
// and the routine's entry check, and clears ctx->pc for the routine's entry.
TEST_F(GameLoopToken, EntersWithTheLoopsRecordAndEntryCheck) {
    const uint64_t bios = uint64_t(PSX_DIRECT_LEVELS) * PSX_DIRECT_LEVEL | PSX_DIRECT_BIOS_LOOP;
    // The HLE hook installed but not offered this address changes nothing.
    g_psx_bios_hle_hook = hle_hook;
    const uint64_t records = g_disp_tail_seq, quiet = psx_quiet_exits();
    ASSERT_EQ(psx_game_direct_enter(&ctx, kRoutine, 0, bios), 1);
    EXPECT_EQ(ctx.pc, 0u);
    ASSERT_EQ(g_disp_tail_seq, records + 1);
    const PsxDispTailEntry& e = g_disp_tail[records & (PSX_DISP_TAIL_SIZE - 1)];
    EXPECT_EQ(e.address, kRoutine);
    EXPECT_EQ(e.r31, kRoutine + 0x40u);
    EXPECT_EQ(e.sp, kStack);
    EXPECT_EQ(psx_quiet_exits(), quiet + 1);

    // The kind's tests come after the ones every token makes: an escape
    // pending or the verdict gone leave before anything is recorded.
    g_rfe_escape_pending = 1;
    ctx.pc = kRoutine;
    EXPECT_EQ(psx_game_direct_enter(&ctx, kRoutine, 0, bios), 0);
    g_rfe_escape_pending = 0;
    verdict.stamp--;
    EXPECT_EQ(psx_game_direct_enter(&ctx, kRoutine, 0, bios), 0);
    EXPECT_EQ(g_disp_tail_seq, records + 1);
    EXPECT_EQ(ctx.pc, kRoutine);
}

// The entry keeps an address found clean while the code stamp stands still:
// a page made dirty after (which moves the stamp) is seen at the next entry.
TEST_F(GameLoopToken, ACleanAnswerKeptFallsWhenThePageGoesDirty) {
    const uint64_t bios = uint64_t(PSX_DIRECT_LEVELS) * PSX_DIRECT_LEVEL | PSX_DIRECT_BIOS_LOOP;
    const uint32_t phys = kRoutine & 0x1FFFFFFFu;
    g_psx_ram_size = 0x200000u;
    g_psx_ram_mask = 0x1FFFFFu;
    ASSERT_LT(phys, g_dirty_ram.g_overlay_region_floor);
    ASSERT_EQ(dirty_ram_is_dirty(phys), 0);
    for (int round = 0; round < 2; round++) {
        ctx.pc = kRoutine;
        EXPECT_EQ(psx_game_direct_enter(&ctx, kRoutine, 0, bios), 1) << round;
    }
    dirty_ram_mark_executable_range(phys, 4);
    ASSERT_EQ(dirty_ram_is_dirty(phys), 1);
    verdict.stamp = dirty_ram_code_stamp();  // the routine's own code is unchanged
    ctx.pc = kRoutine;
    const uint64_t records = g_disp_tail_seq;
    EXPECT_EQ(psx_game_direct_enter(&ctx, kRoutine, 0, bios), 0);
    EXPECT_EQ(g_disp_tail_seq, records);
    EXPECT_EQ(ctx.pc, kRoutine);
    dirty_ram_clear_image_baseline();  // the page clean again for the tests after
    EXPECT_EQ(dirty_ram_is_dirty(phys), 0);
}

// A switch that is on but does not concern this address, or was on and is
// off again, still lets the entry through with its record and entry check.
TEST_F(GameLoopToken, EntersWhereASwitchOnLeavesTheAddressAlone) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a confined span elsewhere",
         [] {
             g_dirty_ram.s_span_lo = (kRoutine & 0x1FFFFFFFu) + 0x100u;
             g_dirty_ram.s_span_hi = (kRoutine & 0x1FFFFFFFu) + 0x200u;
         }},
        {"the HLE hook offered another address with a span set",
         [] {
             g_psx_bios_hle_hook = hle_hook;
             g_psx_bios_hle_shell_offer = (kRoutine & 0x1FFFFFFFu) + 4;
             g_dirty_ram.s_span_lo = 0x10000u;
             g_dirty_ram.s_span_hi = 0x10004u;
         }},
        {"a function lockstep window set and cleared",
         [] {
             ls_func_set_window(0, 100);
             ls_func_set_window(0, 0);
         }},
    };
    const uint64_t bios = uint64_t(PSX_DIRECT_LEVELS) * PSX_DIRECT_LEVEL | PSX_DIRECT_BIOS_LOOP;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.arrange();
        const uint64_t records = g_disp_tail_seq, quiet = psx_quiet_exits();
        EXPECT_EQ(psx_game_direct_enter(&ctx, kRoutine, 0, bios), 1);
        EXPECT_EQ(ctx.pc, 0u);
        EXPECT_EQ(g_disp_tail_seq, records + 1);
        EXPECT_EQ(psx_quiet_exits(), quiet + 1);
    }
}

}  // namespace
