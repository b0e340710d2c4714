// The blend presenter's timing with a counter of the test's own: slots and
// weights of a source interval, dropped and restarted cadences, refusals,
// and the weight windows the flip tracker gives a game's frame flips.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/gl/gl_interp_schedule.h"

namespace {

// At this rate the periods used below are whole ticks (20,000 at 60 Hz, 10,000 at 120 Hz, 5,000 at
// 240 Hz), so slot times can be compared exactly.
constexpr double kFreq = 1200000.0;  // ticks per second: 60 Hz is 20,000 ticks

struct Slot {
    uint64_t time;
    double weight;
};

// Plays a presenter that is never late: after each slot the clock moves to that slot's own time
// before the next is asked for. The schedule is advanced in place until it returns 0.
std::vector<Slot> drain(FrameInterpolationSchedule* s, double now) {
    std::vector<Slot> out;
    Slot slot{};
    while (frame_interpolation_schedule_next(s, now, &slot.time, &slot.weight)) {
        out.push_back(slot);
        now = double(slot.time);
    }
    return out;
}

TEST(InterpSchedule, TwoSlotsPerIntervalAtTwiceTheSourceRate) {
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    // The interval runs from 1,000 to 21,000. With 10,000 ticks per present, the first slot's
    // weight is (11,000 - 1,000) / 20,000 = 0.5.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000.0, kFreq, 60.0, 120.0), 1);
    std::vector<Slot> slots = drain(&s, 1000.0);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].time, 11000u);
    EXPECT_DOUBLE_EQ(slots[0].weight, 0.5);
    EXPECT_EQ(slots[1].time, 21000u);
    EXPECT_DOUBLE_EQ(slots[1].weight, 1.0);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 21000u);

    // The next capture on time continues the grid from the interval's end.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 21100.0, kFreq, 60.0, 120.0), 1);
    // The capture came 100 ticks after the previous end, yet the start stays on the grid, so small
    // delays do not add up.
    EXPECT_DOUBLE_EQ(s.start, 21000.0);
    slots = drain(&s, 21100.0);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].time, 31000u);
    EXPECT_EQ(slots[1].time, 41000u);
}

TEST(InterpSchedule, LateSlotsAreDroppedOnTheGridAndAStallRestarts) {
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 0.0, kFreq, 60.0, 240.0), 1);
    // The guest comes back late within the next interval: the cadence
    // continues, the slot missed meanwhile is dropped, and the first slot
    // left keeps the grid's phase, weighted by the time it goes out.
    drain(&s, 0.0);
    const double late = 32000.0;
    // This interval spans 20,000 to 40,000 with slots every 5,000 ticks. Two of them are already
    // past at 32,000, and only the later one is kept.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late, kFreq, 60.0, 240.0), 1);
    EXPECT_DOUBLE_EQ(s.start, 20000.0);
    EXPECT_DOUBLE_EQ(s.next_present, 30000.0);  // 25,000 is dropped
    std::vector<Slot> slots = drain(&s, late);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0].time, 32000u);
    // The slot planned for 30,000 goes out at 32,000, so its weight is (32,000 - 20,000) / 20,000
    // = 0.6 instead of 0.5.
    EXPECT_DOUBLE_EQ(slots[0].weight, 0.6);
    EXPECT_EQ(slots[1].time, 35000u);
    EXPECT_EQ(slots[2].time, 40000u);
    EXPECT_DOUBLE_EQ(slots[2].weight, 1.0);

    // More than four intervals later the schedule starts afresh at now.
    const double stall = s.anchor + 4.0 * 20000.0 + 1.0;
    // The extra tick puts now just over the limit, which is counted from the anchor. The start
    // leaves the old grid and the first slot follows one present period later.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, stall, kFreq, 60.0, 240.0), 1);
    EXPECT_DOUBLE_EQ(s.start, stall);
    EXPECT_DOUBLE_EQ(s.next_present, stall + 5000.0);
}

TEST(InterpSchedule, RefusesRatesAndCountersThatCannotMakeSlots) {
    struct Case {
        double freq, source, target;
    } cases[] =
        {
            {0.0, 60.0, 120.0},    {kFreq, 0.5, 120.0}, {kFreq, 60.0, 30.0},
            {kFreq, 60.0, 1001.0}, {kFreq, NAN, 120.0}, {kFreq, 60.0, INFINITY},
            {100.0, 60.0, 120.0},  // a present period shorter than one tick
        };
    for (const Case& c : cases) {
        FrameInterpolationSchedule s;
        frame_interpolation_schedule_reset(&s);
        // A nonzero anchor beforehand shows that a refused begin clears the state instead of
        // leaving an old cadence in place.
        s.anchor = 5.0;
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, 10.0, c.freq, c.source, c.target), 0)
            << c.freq << " " << c.source << " " << c.target;
        EXPECT_EQ(s.anchor, 0.0);
        EXPECT_EQ(frame_interpolation_schedule_next(&s, 10.0, nullptr, nullptr), 0);
        EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
    }
}

TEST(InterpSchedule, WeightWindowsAreClampedAndOrdered) {
    // The first pair is the window asked for, the second the one stored. Both ends are limited to
    // 0 to 1, and an end below the start is raised to it: 0.5 to 0.2 becomes 0.5 to 0.5.
    struct Case {
        double lo, hi, start, end;
    } cases[] = {
        {0.0, 1.0, 0.0, 1.0}, {0.5, 1.0, 0.5, 1.0},    {0.5, 0.2, 0.5, 0.5}, {0.5, 0.0, 0.5, 0.5},
        {2.0, 3.0, 1.0, 1.0}, {-1.0, 0.25, 0.0, 0.25}, {0.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        FrameInterpolationSchedule s;
        frame_interpolation_schedule_reset(&s);
        ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 0.0, kFreq, 60.0, 120.0, c.lo, c.hi),
                  1);
        EXPECT_DOUBLE_EQ(s.weight_start, c.start) << c.lo << " " << c.hi;
        EXPECT_DOUBLE_EQ(s.weight_end, c.end) << c.lo << " " << c.hi;
    }
}

TEST(InterpSchedule, DueSlotsSkipToTheLatestAndConsumeAdvances) {
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    uint64_t due = 0;
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 1e9, 1e9, &due), 0);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 0.0, kFreq, 60.0, 240.0), 1);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 4999.0, 1e9, &due), 0);  // not yet
    ASSERT_EQ(frame_interpolation_schedule_due(&s, 16000.0, 1e9, &due), 1);
    EXPECT_EQ(due, 15000u);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 16000.0, 12000.0, &due), 0);  // past the limit
    // Consuming the 15,000 slot leaves 20,000 as the next, which is not yet due at 16,000.
    frame_interpolation_schedule_consume(&s);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 16000.0, 1e9, &due), 0);
}

struct Blank {
    int flip;
    double lo, hi;
};

// The tracker keeps its state between calls, so a second list carries on from the blank where the
// first ended.
void expect_windows(FrameFlipTracker* t, const std::vector<Blank>& blanks) {
    int i = 0;
    for (const Blank& b : blanks) {
        // No window reaches -1, so an output left unwritten fails the comparison.
        double lo = -1, hi = -1;
        frame_flip_tracker_vblank(t, b.flip, &lo, &hi);
        EXPECT_NEAR(lo, b.lo, 1e-12) << "blank " << i;
        EXPECT_NEAR(hi, b.hi, 1e-12) << "blank " << i;
        ++i;
    }
}

TEST(FlipTracker, TwentyFramesASecondSettleAtThreeBlanks) {
    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    const double third = 1.0 / 3.0;
    // The second flip comes three blanks after the first, which sets the period to 3. From then
    // on, blank k after a flip covers k/3 to (k+1)/3.
    expect_windows(&t, {{1, 0, 1},
                        {0, 1, 1},
                        {0, 1, 1},  // the first flip measures nothing
                        {1, 0, third},
                        {0, third, 2 * third},
                        {0, 2 * third, 1},
                        {1, 0, third},
                        {0, third, 2 * third},
                        {0, 2 * third, 1}});
    EXPECT_EQ(t.period, 3u);
    EXPECT_EQ(t.flips, 3u);
}

TEST(FlipTracker, BlanksWithoutAFlipHoldTheCurrentPicture) {
    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    expect_windows(&t, {{1, 0, 1}, {0, 1, 1}, {1, 0, 0.5}});
    ASSERT_EQ(t.period, 2u);
    expect_windows(&t, {{0, 0.5, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}});
    // A long gap caps the period at four blanks.
    expect_windows(&t, {{1, 0, 0.25}});
    // Five blanks separate this flip from the last one, and the cap turns that into 4, hence the
    // window ending at 0.25.
    EXPECT_EQ(t.period, 4u);
}

TEST(FlipTracker, CountersSaturateAndAZeroPeriodCountsAsOne) {
    // The blank count and the flip count start at their largest values, so one more step would
    // wrap them to 0 if they did not saturate.
    FrameFlipTracker t{65535, 0, UINT32_MAX};
    double lo = 0, hi = 0;
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, &lo, &hi), 65535u);
    EXPECT_EQ(t.count, 65535u);
    EXPECT_EQ(t.period, 1u);
    frame_flip_tracker_vblank(&t, 1, &lo, &hi);
    EXPECT_EQ(t.flips, UINT32_MAX);
    EXPECT_EQ(t.period, 4u);
    // The answer is 0 only with all three leading flags clear and both pairs equal. Each line
    // below changes one thing, which is enough to make the frame new.
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 5, 6, 5, 6), 0);
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 5, 7, 5, 6), 1);
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 1, 5, 6, 5, 6), 1);
    EXPECT_EQ(frame_flip_is_new_frame(0, 1, 0, 5, 6, 5, 6), 1);
    EXPECT_EQ(frame_flip_is_new_frame(1, 0, 0, 5, 6, 5, 6), 1);
}

}  // namespace
