// What the drive tells idle skip of its flags register: the value a read
// answers and how many cycles it is sure to answer so. Every promise is
// walked: up to it the flags stand still and line 2 stays where it was;
// where the drive times the end, it acts right there.
#include <functional>

#include "devices/cdrom/cdrom_fixture.h"
#include "runtime/core/device_probes.h"

namespace cdrom_test {
namespace {

constexpr uint32_t kNever = 0xFFFFFFFFu;
constexpr uint32_t kSingleSector = 451584;  // cycles per sector at single speed

class CdromFlagsProbe : public CdromTest {
protected:
    uint32_t probe(uint32_t* value) { return g_core_device_probes.cdrom_flags_steady(value); }
    void advance(uint32_t n) {
        psx_cycle_count += n;
        cdrom_advance(n);
        note_raises();
    }
    // With the interrupt flags banked in, as the kernel's poll reads them.
    void bank_flags() { cdrom_write(P0, 1); }
    // A read at double speed whose first INT1 is raised and left unacknowledged.
    void fast_read_held() {
        setloc(20);
        g_disc_speed_divisor = 2;
        exchange(0x06);
        run_to_raise();
    }
};

TEST_F(CdromFlagsProbe, TheFlagsStandStillAsLongAsTheDrivePromises) {
    const struct {
        const char* name;
        std::function<void()> setup;
        uint32_t at_least, at_most;  // the promise's bounds (kNever: for good)
        bool acts;                   // the drive changes the flags or raises line 2 at the end
        bool exact = true;           // what is left falls cycle for cycle
    } cases[] = {
        {"an idle drive", [] {}, kNever, kNever, false},
        {"an answer posted, not yet presented", [this] { command(0x01); }, 4000, 5000, true},
        {"a read under way, its first sector to come",
         [this] {
             setloc(20);
             exchange(0x06);
         },
         1000, 4 * kSingleSector, true},
        // Nothing issues a queued command but the acknowledge, a write.
        {"a command queued behind an answer presented",
         [this] {
             command(0x01);
             run(6000);
             command(0x01);
         },
         kNever, kNever, false},
        // Up to the next sector, whose report may post an interrupt.
        {"CD audio with position reports",
         [this] {
             exchange(0x0E, {0x04});
             exchange(0x03, {0x02});
         },
         1, kSingleSector, false},
        // Raised, then masked: nothing changes the flags but an acknowledge.
        {"an interrupt raised, then masked",
         [this] {
             command(0x01);
             run(6000);
             cdrom_write(P0, 1);
             cdrom_write(P2, 0);
         },
         kNever, kNever, false},
        // Faster than the console a busy consumer holds the next sector back
        // by whole advances, up to one period: no promise while it can.
        {"a read at double speed, its interrupt not acknowledged", [this] { fast_read_held(); }, 0,
         0, false},
        // Once the hold has taken its period the sector counts down, and
        // then only pends its INT1.
        {"a read at double speed, held past one period",
         [this] {
             fast_read_held();
             run(kSingleSector);
         },
         1, 4 * kSingleSector, false},
        {"the lid open",
         [this] {
             debug_force_cd_reinsert();
             run(1000);
         },
         0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mount(discs().cue.c_str());
        c.setup();
        bank_flags();
        uint32_t value = 0;
        const uint32_t steady = probe(&value);
        EXPECT_GE(steady, c.at_least);
        EXPECT_LE(steady, c.at_most);
        EXPECT_EQ(value, (cdrom_read(P3) & 0xFFu)) << "the value a read answers";
        if (steady == 0) continue;
        // Walked in uneven pieces, the probe asked on the way, the owed
        // cycles of a quiet spell among what it counts.
        const uint32_t walk = steady == kNever ? 3 * kSingleSector : steady - 1;
        const size_t raised = raises.size();
        for (uint32_t done = 0; done < walk;) {
            const uint32_t n = std::min<uint32_t>(walk - done, 7919);
            advance(n);
            done += n;
            uint32_t now_value = 0;
            const uint32_t left = probe(&now_value);
            ASSERT_EQ(now_value, value) << done << " cycles on";
            ASSERT_EQ(raises.size(), raised) << done << " cycles on";
            if (steady == kNever) continue;
            if (c.exact)
                ASSERT_EQ(left, steady - done) << done << " cycles on";
            else
                ASSERT_GE(left, steady - done) << done << " cycles on";
        }
        if (!c.acts) continue;
        advance(1);
        uint32_t after = 0;
        (void)probe(&after);
        EXPECT_TRUE(after != value || raises.size() != raised) << "the drive acts at the promise";
    }
}

// The kernel's poll of the flags over a held sector, once with the skip
// (one advance over each span the probe promises, as idle skip makes it)
// and once with services stepped: the next INT1 after the acknowledge and
// the hold's counts come out the same.
TEST_F(CdromFlagsProbe, APollSkippedOverAHeldSectorEndsAsOneStepped) {
    struct Outcome {
        uint64_t int1, waits, wait_cycles, pended;
        uint64_t spans = 0;  // advances over a promise
    };
    const auto poll = [this](uint64_t held_for, bool skip) {
        mount(discs().cue.c_str());
        const cdrom::Kept before = cdrom::k;
        fast_read_held();
        bank_flags();
        const uint64_t end = now() + held_for;
        uint64_t spans = 0;
        while (now() < end) {
            uint32_t value = 0;
            const uint32_t span = skip ? probe(&value) : 0;
            if (span > 1) {
                advance(uint32_t(std::min<uint64_t>({span, end - now(), 1200000})));
                spans++;
            } else {
                step_once(end);
            }
        }
        ack();
        const uint64_t int1 = run_to_raise();
        return Outcome{int1, cdrom::k.accel_consumer_waits - before.accel_consumer_waits,
                       cdrom::k.accel_consumer_wait_cycles - before.accel_consumer_wait_cycles,
                       cdrom::k.int1_pended - before.int1_pended, spans};
    };
    // Inside the hold, past its period (the sector pended) and further.
    for (const uint64_t held_for :
         {uint64_t(20000), uint64_t(kSingleSector), 3 * uint64_t(kSingleSector)}) {
        SCOPED_TRACE(testing::Message() << "held " << held_for << " cycles");
        const Outcome stepped = poll(held_for, false);
        const Outcome skipped = poll(held_for, true);
        EXPECT_NE(stepped.int1, 0u);
        EXPECT_EQ(skipped.int1, stepped.int1) << "the INT1 after the acknowledge";
        EXPECT_EQ(skipped.waits, stepped.waits) << "the hold's waits";
        EXPECT_EQ(skipped.wait_cycles, stepped.wait_cycles) << "the hold's cycles";
        EXPECT_EQ(skipped.pended, stepped.pended) << "the INT1s pended";
        // Once the hold is spent the countdown to the next sector is promised.
        if (held_for > 2 * kSingleSector) EXPECT_GT(skipped.spans, 0u);
    }
}

}  // namespace
}  // namespace cdrom_test
