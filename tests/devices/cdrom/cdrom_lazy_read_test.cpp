// The clock leaves the drive behind at the status and interrupt-register
// reads (0x1F801800, 0x1F801803), which the poll loops make by the million:
// short of the drive's next event its step only counts down, so these reads
// must find the same values whether the drive stands where it was last
// stepped or has been stepped up to the clock. The drive is run from event
// to event as the scheduler runs it, and cut at several cycles inside each
// gap, where both reads are compared; the guest acts on the way.
#include <functional>
#include <string>
#include <vector>

#include "devices/cdrom/cdrom_fixture.h"

namespace cdrom_test {
namespace {

class CdromLazyRead : public CdromTest {
protected:
    struct Regs {
        uint32_t status, flags;
        bool operator==(const Regs& o) const { return status == o.status && flags == o.flags; }
    };
    Regs regs() { return {cdrom_read(P0), cdrom_read(P3)}; }

    // Brings the drive from `*at` up to the clock in the scheduler's chunks.
    void bring_up(uint64_t* at) {
        const uint64_t n = psx_cycle_count - *at;
        if (n != 0) cdrom_advance(uint32_t(n));
        *at = psx_cycle_count;
        note_raises();
    }

    // The guest's turn, with the drive current: it takes what is waiting and
    // alternates the index, so that 0x1F801803 shows the enable and the flags.
    void guest(int turn, bool take) {
        if (take && flag() != 0) {
            taken++;
            (void)response();
            request_data();
            (void)read_data(5);
            ack();
        }
        cdrom_write(P0, uint32_t(turn & 1));
    }

    // Returns the number of reads compared. Every `act_every` gaps the guest
    // acts at the last cut, and the next gap starts there.
    int run_cut(uint64_t cycles, uint32_t act_every, bool take) {
        const uint64_t end = psx_cycle_count + cycles;
        uint64_t drive_at = psx_cycle_count;
        int compared = 0, gaps = 0;
        while (psx_cycle_count < end) {
            uint32_t h = cdrom_cycles_to_irq(0xFF);
            if (h == 0) h = 1;
            const uint64_t gap = std::min<uint64_t>({h, 16384, end - psx_cycle_count});
            const uint64_t from = drive_at;
            // Cuts inside the gap, short of the event's own cycle.
            for (const uint64_t cut : {uint64_t(1), gap / 3, gap / 2, gap - 1}) {
                const uint64_t at = from + cut;
                if (cut == 0 || at <= psx_cycle_count || cut >= gap) continue;
                psx_cycle_count = at;
                const Regs behind = regs();
                bring_up(&drive_at);
                const Regs current = regs();
                EXPECT_TRUE(behind == current)
                    << std::hex << "status " << behind.status << " / " << current.status
                    << ", 0x1F801803 " << behind.flags << " / " << current.flags << std::dec
                    << " at cycle " << psx_cycle_count;
                compared++;
            }
            if (++gaps % act_every == 0 && psx_cycle_count > from) {
                guest(gaps / act_every, take);
                continue;
            }
            // The event's own cycle is a chunk of one.
            psx_cycle_count = from + gap;
            if (gap > 1) {
                psx_cycle_count -= 1;
                bring_up(&drive_at);
                psx_cycle_count += 1;
            }
            bring_up(&drive_at);
        }
        return compared;
    }

    int taken = 0;
};

TEST_F(CdromLazyRead, StatusAndInterruptReadsDoNotDependOnHowFarTheDriveCounted) {
    struct Case {
        const char* what;
        const char* disc;  // nullptr: the data disc
        std::function<void()> setup;
        uint64_t cycles;
        uint32_t act_every;  // the guest acts every n gaps
        bool take;           // and takes what waits, or only changes the index
    } cases[] = {
        {"reading data at double speed", nullptr,
         [&] {
             exchange(0x0E, {0x80});
             setloc(10);
             command(0x06);
         },
         1'500'000, 2, true},
        {"reading with each interrupt waiting long for the guest", nullptr,
         [&] {
             exchange(0x0E, {0x80});
             setloc(20);
             command(0x06);
         },
         2'000'000, 9, true},
        {"a command queued behind an interrupt the guest has not taken", nullptr,
         [&] {
             command(0x01);
             run(5000);
             command(0x01);
         },
         400'000, 7, true},
        {"playing CD audio", nullptr, [&] { exchange(0x03, {0x02}); }, 600'000, 3, false},
        {"reading XA audio to the end of its file", "xa",
         [&] {
             exchange(0x0E, {0xCA});
             exchange(0x0D, {1, 2});
             setloc(8);
             command(0x1B);
         },
         1'500'000, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mount(c.disc != nullptr ? discs().xa.c_str() : discs().cue.c_str());
        c.setup();
        taken = 0;
        raises.clear();
        seen = fake_irq_raises().size();
        EXPECT_GT(run_cut(c.cycles, c.act_every, c.take), 100);
        if (c.take) EXPECT_GE(taken, 2) << "the guest took interrupts on the way";
    }
}

}  // namespace
}  // namespace cdrom_test
