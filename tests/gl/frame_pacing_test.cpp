// The frame pacer on a simulated counter: the grid of deadlines, late
// frames, resynchronisation after a stall, and how the wait is split into
// sleeps and a final spin.
#include <gtest/gtest.h>

#include <vector>

#include "render/gl/frame_pacing.h"

namespace {

// A counter that moves only when read (by `step` ticks) or slept on.
struct SimClock {
    uint64_t t = 0;
    uint64_t freq = 10'000'000;  // 10 MHz
    uint64_t step = 1;
    uint64_t reads = 0;
    std::vector<uint32_t> sleeps;
    FramePacerClock clock{[](void* c) {
                              auto* s = static_cast<SimClock*>(c);
                              s->reads++;
                              s->t += s->step;
                              return s->t;
                          },
                          [](void* c) { return static_cast<SimClock*>(c)->freq; },
                          [](void* c, uint32_t ms) {
                              auto* s = static_cast<SimClock*>(c);
                              s->sleeps.push_back(ms);
                              s->t += uint64_t(ms) * s->freq / 1000;
                          },
                          this};
};

const double kNtscMs = 1000.0 / 59.94;
const uint64_t kNtscTicks = 166'833;  // 10 MHz, fraction dropped

TEST(FramePacer, FirstCallOnlySetsTheDeadline) {
    SimClock c;
    c.t = 5'000'000;
    uint64_t d = 0;
    frame_pacer_wait_on(&d, kNtscMs, &c.clock);
    EXPECT_EQ(d, 5'000'001 + kNtscTicks);
    EXPECT_TRUE(c.sleeps.empty());
}

TEST(FramePacer, WaitEndsAtTheDeadlineAndAdvancesExactlyOnePeriod) {
    SimClock c;
    uint64_t d = 0;
    frame_pacer_wait_on(&d, kNtscMs, &c.clock);
    for (int frame = 0; frame < 5; frame++) {
        const uint64_t before = d;
        frame_pacer_wait_on(&d, kNtscMs, &c.clock);
        EXPECT_GE(c.t, before);             // never returns early
        EXPECT_LE(c.t, before + 1);         // and leaves on the edge
        EXPECT_EQ(d, before + kNtscTicks);  // grid kept exactly
    }
}

TEST(FramePacer, SleepsWholeMillisecondsAndSpinsOnlyTheLastOnesBeforeTheEdge) {
    SimClock c;
    uint64_t d = 0;
    frame_pacer_wait_on(&d, kNtscMs, &c.clock);
    c.sleeps.clear();
    c.reads = 0;
    frame_pacer_wait_on(&d, kNtscMs, &c.clock);
    ASSERT_FALSE(c.sleeps.empty());
    // 16.68 ms ahead: one sleep of 15 ms, then less than 2 ms remain.
    EXPECT_EQ(c.sleeps[0], 15u);
    uint32_t slept = 0;
    for (uint32_t s : c.sleeps) slept += s;
    EXPECT_GE(slept, 15u);
    EXPECT_LE(slept, 16u);
    // The spin covers at most 2 ms of ticks (one tick per read here).
    EXPECT_LE(c.reads, 2u * c.freq / 1000 + 4);
}

TEST(FramePacer, LateFramesKeepTheGridAndStallsRestartIt) {
    struct Case {
        const char* name;
        uint64_t late_ticks;  // how far past the deadline the call arrives
        bool resync;
    };
    const Case cases[] = {
        {"5 ms late", 50'000, false},
        {"11 periods late", 11 * kNtscTicks, false},
        {"exactly 12 periods late", 12 * kNtscTicks, true},
        {"13 periods late", 13 * kNtscTicks, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SimClock c;
        uint64_t d = 0;
        frame_pacer_wait_on(&d, kNtscMs, &c.clock);
        const uint64_t old = d;
        c.t = old + k.late_ticks - 1;  // the read inside adds one tick
        c.sleeps.clear();
        frame_pacer_wait_on(&d, kNtscMs, &c.clock);
        EXPECT_TRUE(c.sleeps.empty());
        EXPECT_EQ(d, k.resync ? c.t + kNtscTicks : old + kNtscTicks);
    }
}

TEST(FramePacer, ZeroPeriodNeverWaits) {
    SimClock c;
    uint64_t d = 0;
    for (int i = 0; i < 3; i++) {
        frame_pacer_wait_on(&d, 0.0, &c.clock);
        EXPECT_EQ(d, c.t);
    }
    EXPECT_TRUE(c.sleeps.empty());
}

TEST(FramePacer, SleepStepTable) {
    struct Case {
        uint64_t now, deadline, freq, cap, ms;
    };
    const Case cases[] = {
        {100, 100, 1000, 50, 0},  // at the deadline
        {200, 100, 1000, 50, 0},  // past it
        {0, 100, 0, 50, 0},       // no counter frequency
        {0, 1, 1000, 50, 0},      // 1 ms left: spin
        {0, 2, 1000, 50, 1},      // 2 ms: sleep 1
        {0, 17, 1000, 50, 16},    // 17 ms left
        {0, 500, 1000, 20, 19},   // capped at one period
        {0, 16'683'349, 1'000'000'000, 16'683'349, 15},
    };
    for (const Case& k : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(k.now, k.deadline, k.freq, k.cap), k.ms)
            << k.now << " " << k.deadline << " " << k.freq << " " << k.cap;
}

}  // namespace
