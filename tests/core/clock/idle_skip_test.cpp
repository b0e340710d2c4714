// Idle-loop detection and clock skipping at interrupt checks.
#include "clock_fixture.h"
#include "runtime/core/bus.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/traps.h"

#include <functional>

namespace {

using fake_clock_seams::state;

constexpr uint32_t kLoopPc = 0x80012340;

class IdleSkip : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        setenv("PSX_IDLE_SKIP", "1", 1);
        g_idle_skip_enabled = -1;
    }
    void TearDown() override {
        unsetenv("PSX_IDLE_SKIP");
        g_idle_skip_enabled = -1;
    }

    // Puts the next VBLANK `ahead` cycles away from the current clock.
    void vblank_in(uint64_t ahead) {
        psx_devices_mmio_sync();
        interrupts_set_cycles_since_vblank(uint32_t(g_psx_vblank_cycles - ahead));
        psx_devices_mmio_sync();
    }

    // Runs `iterations` loop iterations of `quantum` cycles, observing at the
    // loop's check each time; `body` changes the machine between checks.
    void spin(int iterations, uint32_t quantum, const std::function<void(int)>& body = {}) {
        for (int i = 0; i < iterations; i++) {
            psx_idle_note_check(&cpu, kLoopPc);
            if (body) body(i);
            psx_advance_cycles(quantum);
        }
    }
};

TEST_F(IdleSkip, SpinLoopSkipsToTheNextVblankAfterFourMatches) {
    vblank_in(1100);
    const uint64_t start = psx_cycle_count;
    const uint64_t skips = g_idle_skip_count, skipped = g_idle_skip_cycles;
    spin(5, 20);  // observations 1-5: candidate, snapshot, three matches
    EXPECT_EQ(g_idle_skip_count, skips);
    EXPECT_EQ(psx_cycle_count, start + 100);
    psx_idle_note_check(&cpu, kLoopPc);  // the fourth match
    EXPECT_EQ(g_idle_skip_count, skips + 1);
    EXPECT_EQ(g_idle_skip_cycles - skipped, 1000u);
    EXPECT_EQ(g_idle_skip_last_pc, kLoopPc);
    EXPECT_EQ(g_idle_skip_last_quantum, 20u);
    EXPECT_EQ(psx_cycle_count, start + 1100);
    EXPECT_EQ(state().vblank_ticks.size(), 1u) << "the skip lands on the VBLANK";
}

TEST_F(IdleSkip, CountdownLoopLeavesOneIterationToRun) {
    vblank_in(100000);
    cpu.gpr[8] = 10;
    const uint64_t skips = g_idle_skip_count, skipped = g_idle_skip_cycles;
    spin(6, 20, [&](int) { cpu.gpr[8]--; });  // 10 .. 5 seen at the checks
    EXPECT_EQ(g_idle_skip_count, skips + 1);
    EXPECT_EQ(g_idle_skip_cycles - skipped, 4u * 20u) << "from 5, at most 4 iterations";
    EXPECT_EQ(cpu.gpr[8], 0u) << "4 skipped from the 4 left after the last body";
}

TEST_F(IdleSkip, SkipsMadeAndNotMade) {
    struct Case {
        const char* name;
        uint32_t quantum;
        uint64_t vblank_ahead;
        std::function<void(CPUState&, int)> body;
        std::function<void()> before;
        bool skipped;
    };
    const Case cases[] = {
        {"plain spin", 20, 5000, nullptr, nullptr, true},
        {"a store in the loop", 20, 5000, [](CPUState&, int) { g_guest_store_count++; }, nullptr,
         false},
        {"an I/O access in the loop", 20, 5000, [](CPUState&, int) { g_mmio_access_count++; },
         nullptr, false},
        {"two registers change", 20, 5000,
         [](CPUState& c, int) {
             c.gpr[4]--;
             c.gpr[5]--;
         },
         nullptr, false},
        {"a register counts up", 20, 5000, [](CPUState& c, int) { c.gpr[4]++; }, nullptr, false},
        {"HI changes", 20, 5000, [](CPUState& c, int i) { c.hi = uint32_t(i); }, nullptr, false},
        {"the quantum varies", 20, 5000,
         [](CPUState&, int i) {
             if (i & 1) psx_advance_cycles(1);
         },
         nullptr, false},
        {"quantum not below the horizon", 20, 100 + 20, nullptr, nullptr, false},
        {"inside a guest exception", 20, 5000, nullptr, [] { state().in_exception = 1; }, false},
        {"suppressed", 20, 5000, nullptr, [] { g_idle_note_suppress = 1; }, false},
        {"self-check running", 20, 5000, nullptr, [] { state().selfcheck = 1; }, false},
        {"lockstep mode", 20, 5000, nullptr, [] { g_ls_mode = 1; }, false},
        {"native-call bail latched", 20, 5000, nullptr, [] { g_psx_call_bail = 1; }, false},
        {"precise render-pass mode", 20, 5000, nullptr, [] { g_precise_mode = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        vblank_in(c.vblank_ahead);
        if (c.before) c.before();
        cpu.gpr[4] = 100;
        cpu.gpr[5] = 100;
        const uint64_t skips = g_idle_skip_count;
        std::function<void(int)> body;
        if (c.body) body = [&](int i) { c.body(cpu, i); };
        spin(6, c.quantum, body);  // the sixth check is the fourth match
        EXPECT_EQ(g_idle_skip_count > skips, c.skipped);
        g_idle_note_suppress = 0;
    }
}

TEST_F(IdleSkip, SkipsAboveTheCapAreNotMade) {
    // A long frame lets the horizon exceed the 1,200,000-cycle cap.
    const struct {
        uint64_t horizon_at_skip;
        bool made;
    } cases[] = {{1200000 - 10, true}, {1200000 + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.horizon_at_skip);
        SetUp();
        g_psx_vblank_cycles = 3000000;
        vblank_in(c.horizon_at_skip + 5 * 20);
        const uint64_t skips = g_idle_skip_count;
        spin(6, 20);
        EXPECT_EQ(g_idle_skip_count > skips, c.made);
        g_psx_vblank_cycles = 564480;
    }
}

TEST_F(IdleSkip, OffByDefaultAndOnlyForALeadingOne) {
    const struct {
        const char* value;
        int on;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"yes", 0}, {"1", 1}, {"1x", 1}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PSX_IDLE_SKIP", c.value, 1);
        else
            unsetenv("PSX_IDLE_SKIP");
        g_idle_skip_enabled = -1;
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.on) << (c.value ? c.value : "unset");
    }
    state().selfcheck = 1;
    EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
}

TEST_F(IdleSkip, ObservableHorizonHonoursTheInterruptMask) {
    vblank_in(50000);
    state().cdrom.schedule(psx_cycle_count + 3000);
    state().dma_irq = 2000;
    state().spu_ctrl = 0x40;
    psx_set_midframe_audio_pump([] {});
    i_mask = 0;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 50000u) << "VBLANK always counts";
    i_mask = 1u << PSX_IRQ_CDROM;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 3000u);
    i_mask |= 1u << PSX_IRQ_DMA;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 2000u);
    i_mask |= 1u << PSX_IRQ_SPU;
    EXPECT_LE(psx_idle_cycles_to_next_observable_event(), 768u);
}

TEST_F(IdleSkip, AnInterruptThatFellDueUnservicedStopsTheSkip) {
    // A root counter programmed after the last service falls due inside the
    // loop before the deadline: bringing the devices current raises it, and
    // the loop is not skipped past it.
    vblank_in(100000);
    timers_write(PSX_TIMERS_BASE + 0x18, 50);
    timers_write(PSX_TIMERS_BASE + 0x14, 0x58);
    i_mask = 1u << PSX_IRQ_TIMER1;
    ASSERT_GT(deadline_ahead(), 200u);
    const uint64_t skips = g_idle_skip_count;
    spin(6, 20);
    EXPECT_EQ(g_idle_skip_count, skips);
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_TIMER1), 1u << PSX_IRQ_TIMER1);
}

}  // namespace
