// Root counters: targets, wraps, one-shot and repeat, toggle and pulse
// interrupts, the three clock sources, the interrupt horizon, and the
// NTSC/PAL video timing.
#include "clock_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using fake_clock_seams::state;

constexpr uint32_t kBase = PSX_TIMERS_BASE;

// Each counter's registers take 0x10 bytes: count at 0, mode at 4, target at 8. The target of
// counter 1 is therefore reg(1, 8) = kBase + 0x18.
uint32_t reg(int counter, uint32_t offset) { return kBase + 0x10u * uint32_t(counter) + offset; }

// Changes one counter's remainder, the cycles it holds toward its next tick, by taking a full
// snapshot and putting it back with that one value replaced. Call it after the mode write, which
// clears the remainder.
void set_accumulator(int counter, uint32_t value) {
    uint16_t counts[3], targets[3];
    uint32_t modes[3], latches[3], accs[3];
    timers_get_snapshot(counts, modes, targets, latches, accs);
    accs[counter] = value;
    timers_set_snapshot(counts, modes, targets, latches, accs);
}

uint32_t accumulator(int counter) {
    uint16_t counts[3], targets[3];
    uint32_t modes[3], latches[3], accs[3];
    timers_get_snapshot(counts, modes, targets, latches, accs);
    return accs[counter];
}

// Callers subtract an earlier reading instead of expecting a fixed total, so a test does not
// depend on what ran before it.
uint64_t fired(int counter) {
    uint64_t n = 0;
    timers_get_debug(counter, nullptr, nullptr, nullptr, &n);
    return n;
}

using RootCounters = ClockTest;

TEST_F(RootCounters, TargetWrapResetAndRepeat) {
    const struct {
        const char* name;
        // Bit 3 resets the count at the target, bit 4 interrupts at the target, bit 5 at the wrap,
        // and bit 6 keeps the interrupt armed after it fires. So 0x58 is reset, target interrupt
        // and repeat: 250 ticks against target 100 hit twice and leave 50.
        uint32_t mode;
        uint16_t target;
        uint16_t start;
        uint32_t ticks;
        uint16_t count;
        uint32_t reached;  // bits 11 and 12 after the run
        uint64_t irqs;
    } cases[] = {
        {"target 0 with reset: one event after 65536", 0x18, 0, 0, 65536, 0, 0x1800, 1},
        {"...plus wrap IRQ, repeating", 0x78, 0, 0, 65536, 0, 0x1800, 2},
        {"...plus wrap IRQ, one-shot", 0x38, 0, 0, 65536, 0, 0x1800, 1},
        {"target not reached", 0x50, 100, 0, 99, 99, 0, 0},
        {"target without reset keeps counting", 0x50, 100, 0, 150, 150, 0x0800, 1},
        {"target with reset, repeating", 0x58, 100, 0, 250, 50, 0x0800, 2},
        {"target with reset, one-shot", 0x18, 100, 0, 250, 50, 0x0800, 1},
        {"wrap at 0xFFFF", 0x60, 5, 0xFFF0, 0x10, 0, 0x1000, 1},
        {"wrap without IRQ bit sets the flag only", 0x40, 0x20, 0xFFF0, 0x20, 0x10, 0x1000, 0},
        {"target passed by the wrap first", 0x50, 10, 0xFFFE, 12, 10, 0x1800, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The count goes in last because a mode write restarts it at 0. In the last row, 0xFFFE
        // needs 2 ticks to wrap and 10 more to reach the target, so both flags are set, but only
        // the target has its interrupt bit.
        timers_write(reg(2, 8), c.target);
        timers_write(reg(2, 4), c.mode);
        timers_write(reg(2, 0), c.start);
        uint64_t before = fired(2);
        timers_advance(c.ticks);
        EXPECT_EQ(timers_read(reg(2, 0)), c.count);
        EXPECT_EQ(fired(2) - before, c.irqs);
        // This read clears bits 11 and 12, so the value is kept for the check and the next read
        // must find them gone.
        uint32_t mode = timers_read(reg(2, 4));
        EXPECT_EQ(mode & 0x1800u, c.reached);
        EXPECT_EQ(timers_read(reg(2, 4)) & 0x1800u, 0u) << "reading the mode clears bits 11-12";
        // The status bit only tells whether an interrupt came; two hits in one run look like one
        // here, which is why the fired total is compared as well.
        EXPECT_EQ((i_stat >> PSX_IRQ_TIMER2) & 1u, c.irqs ? 1u : 0u);
    }
}

// Mode 0x30 arms both the target and the wrap without repeat. The hit at 10 must disarm both bits,
// not just the one that fired.
TEST_F(RootCounters, OneShotDisarmsItsInterruptBits) {
    const uint64_t before = fired(0);
    timers_write(reg(0, 8), 10);
    timers_write(reg(0, 4), 0x30);
    timers_advance(30);
    EXPECT_EQ(fired(0) - before, 1u);
    EXPECT_EQ(timers_read(reg(0, 4)) & 0x30u, 0u);
    // With nothing armed, the horizon is the all-ones value, meaning no interrupt is ahead.
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);
}

// In toggle mode a hit flips bit 10, and only the flip from 1 to 0 raises the interrupt. The mode
// write leaves the bit at 1, so hits 1 and 3 raise and hits 2 and 4 only set the bit again.
TEST_F(RootCounters, ToggleModeRaisesEveryOtherHit) {
    const uint64_t before = fired(1);
    timers_write(reg(1, 8), 10);
    timers_write(reg(1, 4), 0xD8);  // toggle, repeat, IRQ at target, reset
    std::vector<uint32_t> idle_bits;
    std::vector<uint32_t> raised;
    for (int hit = 1; hit <= 4; hit++) {
        // Cleared before each hit, or the request from hit 1 would still show at hit 2.
        i_stat = 0;
        timers_advance(10);
        idle_bits.push_back((timers_read(reg(1, 4)) >> 10) & 1u);
        raised.push_back((i_stat >> PSX_IRQ_TIMER1) & 1u);
    }
    EXPECT_EQ(raised, (std::vector<uint32_t>{1, 0, 1, 0}));
    EXPECT_EQ(idle_bits, (std::vector<uint32_t>{0, 1, 0, 1}));
    // The fired total counts all four hits, including the two that raised nothing in i_stat.
    EXPECT_EQ(fired(1) - before, 4u);
}

// Without bit 7 the request is a pulse: the interrupt is raised once, yet bit 10 already reads 1
// again afterwards.
TEST_F(RootCounters, PulseModeLeavesTheRequestBitIdle) {
    timers_write(reg(0, 8), 3);
    timers_write(reg(0, 4), 0x58);
    timers_advance(3);
    EXPECT_EQ(i_stat, 1u << PSX_IRQ_TIMER0);
    EXPECT_EQ(timers_read(reg(0, 4)) & PSX_TMODE_IRQ_IDLE, PSX_TMODE_IRQ_IDLE);
    EXPECT_EQ(state().trace_lines, std::vector<uint32_t>{4});
}

TEST_F(RootCounters, ClockSources) {
    // Counter 0 on the dot clock: 3 + 3 cycles make one tick, 1 left over.
    timers_write(reg(0, 4), 0x100);
    // A dot-clock tick takes 5 cycles here. The first 3 only fill the remainder, and the next 3
    // make 6: one tick and 1 cycle over.
    timers_advance(3);
    EXPECT_EQ(timers_read(reg(0, 0)), 0u);
    timers_advance(3);
    EXPECT_EQ(timers_read(reg(0, 0)), 1u);
    EXPECT_EQ(accumulator(0), 1u);

    // Counter 1 on the line clock.
    timers_write(reg(1, 4), 0x100);
    // An NTSC line is 2146 cycles. The mode write above restarted counter 1, so the 6 cycles
    // advanced earlier do not show in its count or remainder.
    timers_advance(2146 * 3 + 5);
    EXPECT_EQ(timers_read(reg(1, 0)), 3u);
    EXPECT_EQ(accumulator(1), 5u);

    // Counter 2 divided by 8; source 1 leaves it on the system clock.
    timers_write(reg(2, 4), 0x200);
    timers_advance(7);
    EXPECT_EQ(timers_read(reg(2, 0)), 0u);
    timers_advance(1);
    EXPECT_EQ(timers_read(reg(2, 0)), 1u);
    // This mode write also restarts the count, so the 7 that follows comes from the 7 undivided
    // cycles alone.
    timers_write(reg(2, 4), 0x100);
    timers_advance(7);
    EXPECT_EQ(timers_read(reg(2, 0)), 7u);
}

// The expected value is the ticks to the nearest armed event times the cycles per tick, less the
// remainder already held. For the first row that is 10 * 2146 - 100 = 21360; for the dot clock, 20
// * 5 - 3 = 97.
TEST_F(RootCounters, CyclesToIrq) {
    const struct {
        const char* name;
        int counter;
        uint32_t mode;
        uint16_t target, count;
        uint32_t acc;
        bool pal;
        uint32_t mask;
        // The result does not go below 0: one tick of 8 cycles with 9 already held gives 0, not
        // -1. All ones means that no armed counter is left under the mask, as when bit 5, the line
        // of counter 1, is cleared.
        uint32_t expected;
    } cases[] = {
        {"line clock, 10 ticks to target, acc 100", 1, 0x150, 10, 0, 100, false, ~0u, 21360},
        {"same in PAL", 1, 0x150, 10, 0, 100, true, ~0u, 10 * 2157 - 100},
        {"dot clock", 0, 0x150, 20, 0, 3, false, ~0u, 97},
        {"divided by 8, wrap only", 2, 0x260, 0, 0xFFFE, 0, false, ~0u, 16},
        {"target and wrap: the wrap is nearer", 2, 0x070, 0x0010, 0xFFF0, 0, false, ~0u, 0x10},
        {"target and wrap: the target is nearer", 2, 0x070, 0xFFF5, 0xFFF0, 0, false, ~0u, 5},
        {"target equal to count waits a full period", 0, 0x050, 7, 7, 0, false, ~0u, 65536},
        {"accumulator covers it", 2, 0x250, 1, 0, 9, false, ~0u, 0},
        {"line masked off", 1, 0x150, 10, 0, 0, false, ~(1u << 5), ~0u},
        {"no IRQ bit", 0, 0x048, 10, 0, 0, false, ~0u, ~0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        psx_video_timing_set_pal(c.pal);
        // The order matters: the mode write clears count and remainder, so both are set after it.
        // A count that already equals its target has no hit now; it must go round all 65536 values
        // first.
        timers_write(reg(c.counter, 8), c.target);
        timers_write(reg(c.counter, 4), c.mode);
        timers_write(reg(c.counter, 0), c.count);
        set_accumulator(c.counter, c.acc);
        EXPECT_EQ(timers_cycles_to_irq(c.mask), c.expected);
    }
}

TEST_F(RootCounters, InterruptArrivesOnItsCycleThroughTheClock) {
    timers_write(reg(1, 8), 1000);
    timers_write(reg(1, 4), 0x58);
    // The sync after the register writes lets the device deadline take in the counter's new
    // horizon, which the next check reads as 1000 cycles.
    psx_devices_mmio_sync();
    EXPECT_EQ(deadline_ahead(), 1000u);
    psx_advance_cycles(999);
    // Brings the devices up to cycle 999, so a missing interrupt means it is not due yet, rather
    // than that the counters lag behind the clock.
    psx_devices_mmio_sync();
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_TIMER1), 0u);
    // No sync follows this step: reaching the deadline must by itself service the counters and
    // raise the interrupt.
    psx_advance_cycles(1);
    EXPECT_EQ(i_stat & (1u << PSX_IRQ_TIMER1), 1u << PSX_IRQ_TIMER1);
}

// Steps that only count are kept back until something looks at the
// counters. A run that looks after every step (the snapshot brings the
// counters up to the clock), one that reads the count register after every
// step (the guest's poll, which keeps the quiet spell) and a run that only
// asks the interrupt horizon must see the same horizon, the same interrupts
// on the same step, the same counts seen and the same counters at the end,
// whatever the clock source and step sizes.
TEST_F(RootCounters, CountingLaterMatchesCountingAtOnce) {
    const struct {
        const char* name;
        int counter;
        uint32_t mode;
        uint16_t target, count;
        std::vector<uint32_t> steps;  // repeated until the total is covered
        uint32_t total;
        // In the PAL row, steps 0 to 19 add up to 6905 cycles: three NTSC lines (6438) and 467
        // cycles into the fourth. The switch thus comes in the middle of a line, with a remainder
        // that all three runs must carry over alike.
        uint32_t pal_at;  // step index where the video standard turns PAL (0: never)
    } cases[] = {
        {"system clock, target IRQ, repeat", 0, 0x58, 40, 0, {1, 3, 7}, 400, 0},
        {"dot clock, target IRQ with reset", 0, 0x158, 30, 0, {1, 2, 4, 9}, 1000, 0},
        {"line clock across the PAL switch", 1, 0x158, 3, 0, {700, 1, 333}, 40000, 20},
        {"divided by 8, wrap IRQ near the top", 2, 0x260, 0, 0xFFF0, {1, 5, 13}, 600, 0},
        {"no IRQ: target resets silently", 2, 0x208, 5, 0, {3, 1, 30}, 900, 0},
        {"single cycles up to the event", 0, 0x50, 8, 0, {1}, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Run {
            std::vector<uint32_t> horizon, raised, seen;
            uint16_t counts[3], targets[3];
            uint32_t modes[3], latches[3], accs[3];
            uint64_t fired;
        } runs[3];
        // Run 0 only asks for the horizon, run 1 takes a snapshot after each step, and run 2 reads
        // the count register.
        for (int look = 0; look < 3; look++) {
            SetUp();
            timers_write(reg(c.counter, 8), c.target);
            timers_write(reg(c.counter, 4), c.mode);
            timers_write(reg(c.counter, 0), c.count);
            Run& r = runs[look];
            const uint64_t before = fired(c.counter);
            uint32_t done = 0;
            // The last step may go past the total: the dot-clock row stands at 999 after 62 rounds
            // and three steps, then adds 9 to reach 1008. All runs overshoot equally, so they stay
            // comparable.
            for (size_t k = 0; done < c.total; k++) {
                if (c.pal_at != 0 && k == c.pal_at) psx_video_timing_set_pal(1);
                const uint32_t n = c.steps[k % c.steps.size()];
                timers_advance(n);
                done += n;
                if (look == 1) {
                    timers_get_snapshot(r.counts, r.modes, r.targets, r.latches, r.accs);
                    r.seen.push_back(r.counts[c.counter]);
                } else if (look == 2) {
                    // Reads the count and not the mode, since a mode read clears bits 11 and 12
                    // and the final modes would then differ between the runs.
                    r.seen.push_back(timers_read(reg(c.counter, 0)));
                }
                r.horizon.push_back(timers_cycles_to_irq(~0u));
                r.raised.push_back(i_stat);
                // Cleared after each step so that every entry of raised shows the interrupts of
                // that step alone.
                i_stat = 0;
            }
            // Brings the counters up to date in all three runs, so cycles still owed in run 0 are
            // counted before the comparison.
            timers_get_snapshot(r.counts, r.modes, r.targets, r.latches, r.accs);
            r.fired = fired(c.counter) - before;
        }
        // Run 0 records no counts on the way, so only the two looking runs can be compared here.
        EXPECT_EQ(runs[1].seen, runs[2].seen);
        for (int look = 1; look < 3; look++) {
            SCOPED_TRACE(look == 1 ? "snapshot after every step" : "count read after every step");
            EXPECT_EQ(runs[0].horizon, runs[look].horizon);
            EXPECT_EQ(runs[0].raised, runs[look].raised);
            EXPECT_EQ(runs[0].fired, runs[look].fired);
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(runs[0].counts[i], runs[look].counts[i]) << "counter " << i;
                EXPECT_EQ(runs[0].modes[i], runs[look].modes[i]) << "counter " << i;
                EXPECT_EQ(runs[0].accs[i], runs[look].accs[i]) << "counter " << i;
            }
        }
    }
}

// The freeze watchdog reads counter 1 from its own thread ten times a second
// while the counters owe cycles; its read must see them counted and change
// nothing, or a step it meets loses its cycles.
TEST_F(RootCounters, TheWatchdogsReadSeesOwedCyclesAndChangesNothing) {
    timers_write(reg(1, 4), 0);  // system clock, no IRQ: steps only count
    timers_advance(5);
    uint16_t seen = 0;
    timers_get_debug(1, &seen, nullptr, nullptr, nullptr);
    EXPECT_EQ(seen, 5u) << "owed cycles count in the read";

    // Relaxed order is enough in the loop, as the flag only ends it and passes no data; the join
    // orders the rest.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        uint16_t c = 0;
        while (!done.load(std::memory_order_relaxed))
            timers_get_debug(1, &c, nullptr, nullptr, nullptr);
    });
    // The reader polls without pause to meet as many steps as it can.
    const uint32_t steps = 400000;
    for (uint32_t k = 0; k < steps; k++) timers_advance(3);
    // Must come before the join, or the reader loops forever and the join does not return.
    done = true;
    watchdog.join();
    // 5 + 1200000 = 1200005, which leaves 20357 after 18 wraps. A lost step would show as a count
    // 3 too low.
    EXPECT_EQ(timers_read(reg(1, 0)), (5u + 3u * steps) & 0xFFFFu);
}

TEST_F(RootCounters, RegisterAccess) {
    // Count and target keep the low 16 bits of a write, so 0x12345 is stored as 0x2345.
    timers_write(reg(1, 0), 0x12345);
    timers_write(reg(1, 8), 0xABCDE);
    EXPECT_EQ(timers_read(reg(1, 0)), 0x2345u);
    EXPECT_EQ(timers_read(reg(1, 8)), 0xBCDEu);
    set_accumulator(1, 17);
    timers_write(reg(1, 4), 0xFFFF);
    EXPECT_EQ(timers_read(reg(1, 4)), 0x7FFu) << "bits 0-9 kept, bit 10 set";
    EXPECT_EQ(timers_read(reg(1, 0)), 0u) << "a mode write restarts the count";
    EXPECT_EQ(accumulator(1), 0u);
    EXPECT_EQ(state().events.back(), "9/25/48350");
    // Offsets inside a counter's block that hold no register read as 0, and so do addresses just
    // below the first block and just past the third.
    EXPECT_EQ(timers_read(reg(1, 2)), 0u);
    EXPECT_EQ(timers_read(reg(1, 0xC)), 0u);
    EXPECT_EQ(timers_read(kBase - 4), 0u);
    EXPECT_EQ(timers_read(kBase + 0x30), 0u);
    timers_write(kBase + 0x30, 5);  // outside: ignored
    timers_write(reg(0, 0xC), 5);
    EXPECT_EQ(timers_read(reg(0, 0)), 0u);
}

TEST_F(RootCounters, SnapshotRoundTrip) {
    // The values differ between counters and between most groups, so arrays passed or stored in
    // the wrong order show up as a mismatch.
    const uint16_t counts[3] = {1, 2, 3}, targets[3] = {4, 5, 6};
    const uint32_t modes[3] = {0x410, 0x520, 0x658}, latches[3] = {1, 0, 1}, accs[3] = {4, 99, 7};
    timers_set_snapshot(counts, modes, targets, latches, accs);
    uint16_t c2[3], t2[3];
    uint32_t m2[3], l2[3], a2[3];
    timers_get_snapshot(c2, m2, t2, l2, a2);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(c2[i], counts[i]);
        EXPECT_EQ(m2[i], modes[i]);
        EXPECT_EQ(t2[i], targets[i]);
        EXPECT_EQ(l2[i], latches[i]);
        EXPECT_EQ(a2[i], accs[i]);
    }
    uint16_t count = 0;
    timers_get_debug(3, &count, nullptr, nullptr, nullptr);  // no such counter
    EXPECT_EQ(count, 0u);
}

// The save-state section keeps its 48-byte layout: counts (16-bit), modes,
// targets (16-bit), latches and remainders, each group in counter order,
// little-endian; the reader refuses any other size and leaves the counters.
TEST_F(RootCounters, SectionBytesKeepTheirLayoutAndRoundTrip) {
    const uint16_t counts[3] = {0x0102, 0x0304, 0x0506}, targets[3] = {0x0708, 0x090A, 0x0B0C};
    const uint32_t modes[3] = {0x410, 0x520, 0x658}, latches[3] = {1, 0, 1},
                   accs[3] = {0x11223344, 99, 7};
    timers_set_snapshot(counts, modes, targets, latches, accs);
    ASSERT_EQ(timers_snapshot_bytes(), PSX_TIMERS_SNAPSHOT_BYTES);
    // The four extra bytes of 0xEE are a guard: they must come out unchanged, which shows that the
    // writer stops at 48 bytes.
    std::vector<uint8_t> bytes(PSX_TIMERS_SNAPSHOT_BYTES + 4, 0xEE);
    ASSERT_EQ(timers_snapshot_write(bytes.data()), 1);
    const std::vector<uint8_t> expected = {
        0x02, 0x01, 0x04, 0x03, 0x06, 0x05,                          // counts
        0x10, 0x04, 0,    0,    0x20, 0x05, 0, 0, 0x58, 0x06, 0, 0,  // modes
        0x08, 0x07, 0x0A, 0x09, 0x0C, 0x0B,                          // targets
        1,    0,    0,    0,    0,    0,    0, 0, 1,    0,    0, 0,  // latches
        0x44, 0x33, 0x22, 0x11, 99,   0,    0, 0, 7,    0,    0, 0,  // remainders
        0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(bytes, expected);

    // Zeroes the counters first, so anything taken from a refused section would show: counter 0
    // would read 0x0102 instead of 0.
    const uint16_t zero16[3] = {};
    const uint32_t zero32[3] = {};
    timers_set_snapshot(zero16, zero32, zero16, zero32, zero32);
    EXPECT_EQ(timers_snapshot_read(bytes.data(), PSX_TIMERS_SNAPSHOT_BYTES - 1), 0);
    EXPECT_EQ(timers_snapshot_read(bytes.data(), PSX_TIMERS_SNAPSHOT_BYTES + 1), 0);
    EXPECT_EQ(timers_read(reg(0, 0)), 0u) << "a refused section changed a counter";
    ASSERT_EQ(timers_snapshot_read(bytes.data(), PSX_TIMERS_SNAPSHOT_BYTES), 1);
    // Filled with the same guard value, so the second write can be compared with the whole
    // expected array.
    std::vector<uint8_t> again(PSX_TIMERS_SNAPSHOT_BYTES + 4, 0xEE);
    ASSERT_EQ(timers_snapshot_write(again.data()), 1);
    EXPECT_EQ(again, expected);
}

TEST_F(RootCounters, VideoTimingSwitchesOnlyOnChange) {
    uint32_t generation = psx_video_timing_generation();
    // Any nonzero argument means PAL. The result tells whether the standard changed, so 5 returns
    // 1 and the following 1 returns 0 and leaves the generation alone.
    EXPECT_EQ(psx_video_timing_set_pal(5), 1);
    EXPECT_EQ(psx_video_timing_set_pal(1), 0);
    EXPECT_EQ(psx_video_timing_generation(), generation + 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    EXPECT_EQ(g_psx_vblank_cycles, 677376);
    EXPECT_EQ(g_psx_hblank_cycles, 2157);
    // The whole lines that fit in a frame: 677376 / 2157 is just over 314, and for NTSC 564480 /
    // 2146 is just over 263.
    EXPECT_EQ(g_psx_lines_per_frame, 314);
    EXPECT_EQ(psx_video_timing_set_pal(0), 1);
    EXPECT_EQ(g_psx_vblank_cycles, 564480);
    EXPECT_EQ(g_psx_hblank_cycles, 2146);
    EXPECT_EQ(g_psx_lines_per_frame, 263);
}

TEST_F(RootCounters, WholeFrameTickStepsTheLineCounterPerLine) {
    timers_write(reg(1, 4), 0x100);
    timers_write(reg(2, 4), 0x200);
    // The line counter gets one frame's 263 lines whatever the argument, while the others take the
    // 100: counter 0 in full, counter 2 divided by 8, giving 12.
    timers_tick(100);
    EXPECT_EQ(timers_read(reg(1, 0)), 263u);
    EXPECT_EQ(timers_read(reg(0, 0)), 100u);
    EXPECT_EQ(timers_read(reg(2, 0)), 12u);
    // The 4 cycles left from 100 / 8 are not carried into this call. With them, 4 + 7 = 11 would
    // make another tick and the count would be 13.
    timers_tick(7);
    EXPECT_EQ(timers_read(reg(2, 0)), 12u);
}

}  // namespace
