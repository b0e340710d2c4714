// The controller advanced the way the device scheduler advances it: from one
// of its events to the next, the event's own cycle alone, and cut short
// wherever a port access brings it up to date. Every stop must find the
// state that advancing one cycle at a time leaves, with the guest acting at
// the same cycles in both. (CD audio is left out: its sectors play at the
// end of the step they fall due in, which is not one of the controller's
// events.)
#include <cstring>
#include <functional>
#include <vector>

#include "devices/cdrom/cdrom_fixture.h"
#include "runtime/core/clocked_devices.h"

namespace cdrom_test {
namespace {

class CdromStepping : public CdromTest {
protected:
    std::vector<uint8_t> state() {
        std::vector<uint8_t> b(cdrom_snapshot_bytes());
        cdrom_snapshot_write(b.data());
        return b;
    }
    // Every `every` cycles the guest takes what is waiting: it acknowledges
    // an interrupt after reading the response, and reads a few data bytes.
    void guest() {
        if (flag() == 0) return;
        taken++;
        (void)response();
        request_data();
        (void)read_data(3);
        ack();
    }

    int taken = 0;

    struct Stop {
        uint64_t cycle;
        std::vector<uint8_t> state;
    };

    std::vector<Stop> by_events(const std::function<void()>& setup, uint64_t cycles, uint32_t every,
                                uint32_t cut) {
        mount(discs().cue.c_str());
        setup();
        const uint64_t start = psx_cycle_count, end = start + cycles;
        std::vector<Stop> stops;
        while (psx_cycle_count < end) {
            const uint64_t pos = psx_cycle_count - start;
            const uint32_t h = cdrom_cycles_to_irq(0xFF);
            const uint32_t r = h == 0 ? 1 : h;
            uint64_t t = std::min<uint64_t>(every - pos % every, end - psx_cycle_count);
            if (cut && t > cut - pos % cut) t = cut - pos % cut;
            const uint32_t n = uint32_t(std::min<uint64_t>(r, t));
            if (n < r || n == 1) {
                psx_cycle_count += n;
                cdrom_advance(n);
            } else {
                psx_cycle_count += n - 1;
                cdrom_advance(n - 1);
                psx_cycle_count += 1;
                cdrom_advance(1);
            }
            stops.push_back({psx_cycle_count, state()});
            if ((psx_cycle_count - start) % every == 0) guest();
        }
        return stops;
    }

    void cycle_by_cycle(const std::function<void()>& setup, uint64_t cycles, uint32_t every,
                        const std::vector<Stop>& stops) {
        mount(discs().cue.c_str());
        setup();
        const uint64_t start = psx_cycle_count, end = start + cycles;
        size_t next = 0;
        while (psx_cycle_count < end) {
            psx_cycle_count += 1;
            cdrom_advance(1);
            if (next < stops.size() && stops[next].cycle == psx_cycle_count) {
                ASSERT_TRUE(stops[next].state == state())
                    << "differs at cycle " << psx_cycle_count - start;
                next++;
            }
            if ((psx_cycle_count - start) % every == 0) guest();
        }
        EXPECT_EQ(next, stops.size());
    }
};

TEST_F(CdromStepping, StoppingAtEventsLeavesWhatCycleByCycleLeaves) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        uint64_t cycles;
        uint32_t every;
    } cases[] = {
        {"reading data at double speed",
         [&] {
             exchange(0x0E, {0x80});
             setloc(10);
             command(0x06);
         },
         800'000, 3000},
        {"reading at double speed, each interrupt waiting long for the guest",
         [&] {
             exchange(0x0E, {0x80});
             setloc(20);
             command(0x06);
         },
         2'000'000, 250'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t cut : {0u, 997u}) {
            SCOPED_TRACE(testing::Message() << "cut every " << cut);
            taken = 0;
            const std::vector<Stop> stops = by_events(c.setup, c.cycles, c.every, cut);
            EXPECT_GE(taken, 3) << "the guest took interrupts on the way";
            cycle_by_cycle(c.setup, c.cycles, c.every, stops);
        }
    }
}

// While nothing is due the controller's steps only count down and are added
// up until something looks: the state, the horizon and the guest's view
// must be what taking every step in full leaves (a new clock ask count before
// each step ends any such spell).
TEST_F(CdromStepping, QuietStepsLeaveWhatFullStepsLeave) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        int interrupts;          // at least, taken by the guest
        uint64_t audio_sectors;  // at least, played
    } cases[] = {
        {"reading data at double speed",
         [&] {
             exchange(0x0E, {0x80});
             setloc(10);
             command(0x06);
         },
         2, 0},
        {"playing CD audio", [&] { exchange(0x03, {0x02}); }, 0, 2},
        {"a command queued behind an interrupt the guest has not taken",
         [&] {
             command(0x01);
             run(5000);
             command(0x01);
         },
         2, 0},
    };
    constexpr uint64_t kCycles = 1'000'000;
    constexpr uint32_t kLook = 1000, kEvery = 4000;
    struct Seen {
        std::vector<uint32_t> horizons;
        std::vector<std::vector<uint8_t>> states;
        std::vector<uint64_t> raised;  // the cycles line 2 was raised at
    };
    auto run = [&](const Case& c, bool full_steps) {
        mount(discs().cue.c_str());
        c.setup();
        Seen seen;
        for (uint64_t i = 1; i <= kCycles; i++) {
            if (full_steps) g_psx_clock_asks++;
            psx_cycle_count += 1;
            cdrom_advance(1);
            note_raises();
            if (i % kLook == 0) seen.horizons.push_back(cdrom_cycles_to_irq(0xFF));
            if (i % kEvery == 0) {
                seen.states.push_back(state());
                guest();
            }
        }
        for (const auto& r : raises) seen.raised.push_back(r.cycle);
        return seen;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        taken = 0;
        const Seen quiet = run(c, false);
        EXPECT_GE(taken, c.interrupts) << "the guest took interrupts on the way";
        EXPECT_GE(cdrom::audio.cdda_sectors_played, c.audio_sectors);
        const Seen full = run(c, true);
        EXPECT_EQ(quiet.raised, full.raised);
        EXPECT_EQ(quiet.horizons, full.horizons);
        ASSERT_EQ(quiet.states.size(), full.states.size());
        for (size_t i = 0; i < quiet.states.size(); i++)
            ASSERT_TRUE(quiet.states[i] == full.states[i]) << "differs at stop " << i;
    }
}

}  // namespace
}  // namespace cdrom_test
