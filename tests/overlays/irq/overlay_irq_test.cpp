// The interrupt policy of native overlay code: which check points reach the
// safe point under each switch, what the CD-ROM deferral leaves pending,
// the call-unit depth, the pump's budget, and the switches' messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fakes/overlay_irq_neighbours_fake.h"
#include "overlays/overlay_irq.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/memory.h"

namespace {

// Bits 0 and 2 of the console's interrupt status and mask registers.
constexpr uint32_t kVblank = 1, kCdrom = 4;

// Each test raises bits in the global i_stat, calls a check point, and looks at what reached the
// fake neighbours. The fake records every delivery with the state seen during the call, so a test
// can tell that state from what is left afterwards.
class OverlayIrqTest : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        // Both resets are needed: one empties the fake's record, the other clears the switches and
        // counters that the overlay code keeps between tests.
        fake_irq_neighbours_reset();
        overlay_irq_reset();
        // Bit 0 is the global interrupt enable and bit 10 the mask bit of the hardware interrupt
        // line; delivery needs both.
        cpu.cop0[PSX_COP0_SR] = 0x401u;  // interrupts enabled
        i_mask = 0xFFFu;
    }
    size_t delivered() const { return fake_irq_neighbours().calls.size(); }
};

TEST_F(OverlayIrqTest, RateLimitLetsEveryThirdCheckThrough) {
    overlay_loader_set_irq_suppress(1, 3);
    std::string passed;
    for (int i = 1; i <= 9; i++) {
        // Raised before every check, so that each round has something pending and only the limit
        // can hold it back.
        i_stat = kVblank;
        const size_t before = delivered();
        overlay_ci_wrapper(&cpu);
        passed += delivered() > before ? 'x' : '.';
    }
    EXPECT_EQ(passed, "..x..x..x");
    uint64_t suppressed = 0;
    int flag = 0;
    // Nine checks with a limit of 3 let numbers 3, 6 and 9 through, which leaves six suppressed.
    uint32_t limit = 0;
    overlay_loader_get_irq_suppress(&flag, &limit, &suppressed);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(limit, 3u);
    EXPECT_EQ(suppressed, 6u);
    // Limit 0 suppresses every check.
    overlay_loader_set_irq_suppress(1, 0);
    i_stat = kVblank;
    overlay_ci_wrapper(&cpu);
    // The count runs over the whole test: three from the loop and none from the check with limit
    // 0.
    EXPECT_EQ(delivered(), 3u);
}

TEST_F(OverlayIrqTest, CdromOnlySuppressionHoldsBackOnlyALoneCdromInterrupt) {
    // The three flags are, in order, CD-ROM-only suppression, CD-ROM deferral and the pump after a
    // dispatch.
    overlay_irq_set_flags(1, 0, 0);
    i_stat = kCdrom;
    overlay_ci_at_wrapper(&cpu, 0x80100010u);
    EXPECT_EQ(delivered(), 0u);
    i_stat = kCdrom | kVblank;
    overlay_ci_at_wrapper(&cpu, 0x80100010u);
    ASSERT_EQ(delivered(), 1u);
    uint64_t unit, supp, none, sr, deliv, enter;
    overlay_loader_get_ci_skip_diag(&unit, &supp, &none, &sr, &deliv, &enter);
    // The lone CD-ROM check was counted as suppressed; the one with both bits went in, since a
    // second source lifts the suppression.
    EXPECT_EQ(supp, 1u);
    EXPECT_EQ(enter, 1u);
}

TEST_F(OverlayIrqTest, CdromDeferralDeliversTheVblankAndKeepsTheCdromBit) {
    overlay_irq_set_flags(0, 1, 0);
    // Traced in numbers: i_stat starts as 5, the delivery sees 1, and 4 is left at the end. If the
    // CD-ROM bit were not put back, that interrupt would be lost.
    i_stat = kCdrom | kVblank;
    overlay_ci_wrapper(&cpu);
    ASSERT_EQ(delivered(), 1u);
    EXPECT_EQ(fake_irq_neighbours().calls[0].i_stat, kVblank);  // hidden during the call
    EXPECT_EQ(i_stat, kCdrom);                                  // pending again afterwards
}

TEST_F(OverlayIrqTest, NothingIsDeliveredInsideACallUnit) {
    g_call_unit_depth = 1;
    i_stat = kVblank;
    overlay_ci_wrapper(&cpu);
    overlay_ci_at_wrapper(&cpu, 0x80100000u);
    // Back to 0 before the checks, because the depth is a global and is expected to read 0 at the
    // end.
    g_call_unit_depth = 0;
    EXPECT_EQ(delivered(), 0u);
    uint64_t unit = 0;
    // Counters that are not wanted may be passed as null. Both forms of the check point count
    // here, hence 2.
    overlay_loader_get_ci_skip_diag(&unit, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(unit, 2u);
    EXPECT_EQ(overlay_loader_call_unit_depth(), 0);
}

// Each row fails exactly one condition and leaves the others met, so each counter must end at 1
// and none of the checks may count as entered.
TEST_F(OverlayIrqTest, ChecksThatFindNothingToDoCountWhy) {
    const struct {
        const char* what;
        uint32_t stat, sr;
        bool needed;
    } cases[] = {
        {"nothing pending", 0, 0x401u, true},
        {"masked in SR", kVblank, 0x400u, true},
        {"delivery not needed", kVblank, 0x401u, false},
    };
    for (const auto& c : cases) {
        i_stat = c.stat;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        fake_irq_neighbours().delivery_needed = c.needed;
        overlay_ci_wrapper(&cpu);
        EXPECT_EQ(delivered(), 0u) << c.what;
    }
    uint64_t unit, supp, none, sr, deliv, enter;
    overlay_loader_get_ci_skip_diag(&unit, &supp, &none, &sr, &deliv, &enter);
    EXPECT_EQ(none, 1u);
    EXPECT_EQ(sr, 1u);
    EXPECT_EQ(deliv, 1u);
    EXPECT_EQ(enter, 0u);
}

TEST_F(OverlayIrqTest, ACheckAtTheReturnAddressKeepsTheIdleNoteQuiet) {
    // Register 31 holds the return address. The first check's pc equals it and the delivery runs
    // with the idle note quiet; the second's differs and it does not.
    cpu.gpr[31] = 0x80010040u;
    i_stat = kVblank;
    overlay_ci_at_wrapper(&cpu, 0x80010040u);
    i_stat = kVblank;
    overlay_ci_at_wrapper(&cpu, 0x80100040u);
    ASSERT_EQ(delivered(), 2u);
    EXPECT_EQ(fake_irq_neighbours().calls[0].idle_quiet, 1);
    EXPECT_EQ(fake_irq_neighbours().calls[1].idle_quiet, 0);
    // The flag is raised only for the length of the call and must be down again afterwards.
    EXPECT_EQ(g_idle_note_suppress, 0);
}

// A library's MTC0 to CAUSE writes the gate's attention word in place: both
// check points let the countdown follow it first, whether they reach the
// safe point (which may run a handler's translated code) or not.
TEST_F(OverlayIrqTest, CheckPointsLetTheGateFollowAWordWrittenInPlace) {
    const struct {
        const char* what;
        bool at;
        int32_t unit_depth;
    } rows[] = {
        {"a check that delivers", false, 0},
        {"a check at a pc that delivers", true, 0},
        {"a check inside a call unit", false, 1},
        {"a check at a pc inside a call unit", true, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Empties the fake's record for each row, so that delivered() counts this row alone.
        fake_irq_neighbours_reset();
        psx_exit_attention_store(0);
        psx_quiet_exits_set(100);
        // Written directly and not through psx_exit_attention_store, so the countdown does not yet
        // know of it. That is the gap the check point has to close.
        g_psx_exit_attention |= OVERLAY_EXIT_ATTENTION_SOFT_LINES;  // as a library writes it
        g_call_unit_depth = r.unit_depth;
        i_mask = 0xFFFu;
        i_stat = kVblank;
        if (r.at)
            overlay_ci_at_wrapper(&cpu, 0x80100010u);
        else
            overlay_ci_wrapper(&cpu);
        g_call_unit_depth = 0;
        ASSERT_EQ(delivered(), r.unit_depth == 0 ? 1u : 0u);
        // During the delivery the countdown has dropped to 1, while the 100 quiet exits set above
        // are still reported in full afterwards.
        if (delivered() != 0) EXPECT_EQ(fake_irq_neighbours().calls[0].countdown, 1u);
        EXPECT_EQ(psx_quiet_exits(), 100u);
        EXPECT_EQ(psx_exit_gate_pass_loose(&cpu), 0);
    }
    // The attention word is a global, so it is cleared here for the tests that follow.
    psx_exit_attention_store(0);
}

TEST_F(OverlayIrqTest, PumpWithABudgetRunsOnceForTwoCallsWithinIt) {
    overlay_irq_set_flags(0, 0, 1);
    // With a budget of 1000, the call at 10000 runs, the one at 10500 is only 500 later and does
    // not, and the one at 11000 does: exactly one budget is enough.
    overlay_irq_set_budget(1000);
    cpu.pc = 0x80100200u;
    fake_irq_neighbours().cycles = 10000;
    overlay_post_dispatch_irq_pump(&cpu);
    fake_irq_neighbours().cycles = 10500;
    overlay_post_dispatch_irq_pump(&cpu);
    ASSERT_EQ(delivered(), 1u);
    EXPECT_TRUE(fake_irq_neighbours().calls[0].at);
    EXPECT_EQ(fake_irq_neighbours().calls[0].pc, 0x80100200u);
    // A budget later the pump runs again; with pc 0 it checks without a pc.
    fake_irq_neighbours().cycles = 11000;
    cpu.pc = 0;
    overlay_post_dispatch_irq_pump(&cpu);
    ASSERT_EQ(delivered(), 2u);
    EXPECT_FALSE(fake_irq_neighbours().calls[1].at);
}

TEST_F(OverlayIrqTest, PumpIsOffByDefault) {
    overlay_post_dispatch_irq_pump(&cpu);
    EXPECT_EQ(delivered(), 0u);
}

// The rows also show how values are read: a rate limit of 0 is raised to 1, the budget accepts
// hexadecimal (0x100 is 256), and "yes" switches on just as "1" does.
TEST_F(OverlayIrqTest, SwitchesAreReadFromTheEnvironmentWithTheirMessages) {
    const struct {
        const char* name;
        const char* value;
        const char* message;
    } cases[] = {
        {"PSX_OVERLAY_IRQ_SUPPRESS", "1",
         "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot"},
        {"PSX_OVERLAY_IRQ_RATELIMIT", "0",
         "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 1 call(s)"},
        {"PSX_OVERLAY_IRQ_BUDGET", "0x100",
         "PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every 256 guest cycle(s)"},
        {"PSX_OVERLAY_IRQ_NO_CDROM", "yes",
         "PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed"},
        {"PSX_OVERLAY_IRQ_DEFER_CDROM", "1",
         "PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred"},
        {"PSX_OVERLAY_IRQ_POST_PUMP", "1",
         "PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled"},
    };
    for (const auto& c : cases) {
        overlay_irq_reset();
        // Empties the last message, so that the text checked below can only come from this row's
        // switch.
        overlay_loader_log("%s", "");
        ::setenv(c.name, c.value, 1);
        overlay_irq_configure_from_env();
        ::unsetenv(c.name);
        EXPECT_STREQ(overlay_loader_last_msg(), c.message) << c.name;
    }
    // A switch set to "0" stays off and says nothing.
    overlay_irq_reset();
    // Emptied first here too; otherwise the last row's message would still stand and silence could
    // not be told.
    overlay_loader_log("%s", "");
    ::setenv("PSX_OVERLAY_IRQ_NO_CDROM", "0", 1);
    overlay_irq_configure_from_env();
    ::unsetenv("PSX_OVERLAY_IRQ_NO_CDROM");
    EXPECT_STREQ(overlay_loader_last_msg(), "");
}

}  // namespace
