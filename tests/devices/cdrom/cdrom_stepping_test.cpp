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

}  // namespace
}  // namespace cdrom_test
