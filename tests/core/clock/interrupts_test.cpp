// Interrupt controller: CAUSE.IP2, the VBLANK schedule with its card hold
// and exception hold, and the SPU sample event.
#include "clock_fixture.h"

#include <iterator>
#include <vector>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/device_probes.h"

namespace {

using fake_clock_seams::state;

using Interrupts = ClockTest;

// A line counts when it is both pending and enabled and lies in bits 0 to 10. So 0x800 with mask
// 0x800 gives no IP2, and neither do all of bits 11 to 31 under a full mask, while 0x001 under
// 0x7FF does.
TEST_F(Interrupts, Ip2FollowsPendingUnmaskedLinesZeroToTen) {
    const struct {
        uint32_t stat, mask;
        bool ip2;
    } cases[] = {
        {0x004, 0x004, true}, {0x004, 0x000, false}, {0x004, 0x008, false},
        {0x400, 0x400, true}, {0x800, 0x800, false}, {0xFFFFF800, 0xFFFFFFFF, false},
        {0x001, 0x7FF, true},
    };
    // The seed has IP2 clear and bits set on both sides of it, so a refresh that wrote the whole
    // word instead of one bit would fail the second check in the loop.
    uint32_t cause = 0x8000007Cu;  // other CAUSE bits stay
    psx_irq_set_cause_ptr(&cause);
    for (const auto& c : cases) {
        i_stat = c.stat;
        i_mask = c.mask;
        psx_irq_refresh_cause_ip2();
        EXPECT_EQ((cause & PSX_CAUSE_IP2) != 0, c.ip2) << std::hex << c.stat << "/" << c.mask;
        EXPECT_EQ(cause & ~PSX_CAUSE_IP2, 0x8000007Cu);
    }
    // The controller keeps the address of a local, so it must be detached before the test returns
    // or later raises would write to a dead stack slot.
    psx_irq_set_cause_ptr(nullptr);
}

TEST_F(Interrupts, RaiseSetsTheLineAndTracesIt) {
    uint32_t cause = 0;
    psx_irq_set_cause_ptr(&cause);
    i_mask = 1u << PSX_IRQ_CDROM;
    // DMA is masked here, so the raise latches bit 3 in I_STAT but leaves CAUSE alone. The CDROM
    // raise then adds bit 2, making 0xC, and sets IP2 without a separate refresh call.
    psx_irq_raise(PSX_IRQ_DMA, 9);
    EXPECT_EQ(cause, 0u);
    psx_irq_raise(PSX_IRQ_CDROM, 9);
    EXPECT_EQ(i_stat, 0xCu);
    EXPECT_EQ(cause, PSX_CAUSE_IP2);
    psx_irq_raise(33, 0);  // line numbers wrap at 32
    EXPECT_EQ(i_stat, 0xEu);
    EXPECT_EQ(state().trace_lines, (std::vector<uint32_t>{3, 2, 33}));
    psx_irq_set_cause_ptr(nullptr);
}

TEST_F(Interrupts, VblankFallsDueOncePerPeriod) {
    const struct {
        bool pal;
        uint64_t period;
    } cases[] = {{false, 564480}, {true, 677376}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
        // GoogleTest runs SetUp once per test, so the second case calls it again by hand. The
        // expected ticks are absolute clock values and need the clock, the tick list and the raise
        // count to start from zero.
        SetUp();
        psx_video_timing_set_pal(c.pal);
        // Stops one cycle short, so that the single cycle added below proves the event falls
        // exactly on the period and not before it.
        psx_advance_cycles(uint32_t(c.period - 1));
        psx_devices_mmio_sync();
        EXPECT_TRUE(state().vblank_ticks.empty());
        EXPECT_EQ(i_stat & 1u, 0u);
        psx_advance_cycles(1);
        psx_devices_mmio_sync();
        EXPECT_EQ(state().vblank_ticks, std::vector<uint64_t>{c.period});
        EXPECT_EQ(i_stat & 1u, 1u);
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
        psx_advance_cycles(uint32_t(c.period));
        psx_devices_mmio_sync();
        EXPECT_EQ(state().vblank_ticks, (std::vector<uint64_t>{c.period, 2 * c.period}));
        EXPECT_EQ(g_vblank_raise_count, 2u);
    }
}

TEST_F(Interrupts, VblankRecordsItsEventsAndRunsThePumpAfterTheTick) {
    // A lambda without captures converts to the plain function pointer the pump setter takes, and
    // it can still reach a static. The static is pointed at this run's local vector.
    static std::vector<std::string>* order;
    std::vector<std::string> seen;
    order = &seen;
    state().on_vblank = [] { order->push_back("tick"); };
    psx_set_midframe_audio_pump([] { order->push_back("pump"); });
    // Presets the phase one cycle short of the NTSC period of 564480, so a single cycle brings the
    // VBLANK due without running a whole frame.
    interrupts_set_cycles_since_vblank(564479);
    // Any nonzero value would do: the check below shows that the VBLANK resets the count to 0.
    dispatch_count = 12;
    psx_advance_cycles(1);
    psx_devices_mmio_sync();
    EXPECT_EQ(seen, (std::vector<std::string>{"tick", "pump"}));
    EXPECT_EQ(dispatch_count, 0);
    EXPECT_EQ(state().trace_lines, std::vector<uint32_t>{0});
    EXPECT_EQ(state().events, (std::vector<std::string>{"10/16/1", "9/16/564481", "3/0"}));
}

TEST_F(Interrupts, NoVblankDuringAGuestExceptionThenAtTheFirstCheck) {
    state().in_exception = 1;
    psx_advance_cycles(564480 + 100);
    psx_devices_mmio_sync();
    EXPECT_TRUE(state().vblank_ticks.empty());
    // The VBLANK is 100 cycles overdue but held. The distance is given as 0 and does not wrap to a
    // huge unsigned number.
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
    state().in_exception = 0;
    interrupts_service_scheduled_events();
    EXPECT_EQ(state().vblank_ticks.size(), 1u);
    // Of the 564580 elapsed cycles one period is taken off and the remainder of 100 is kept, so a
    // late raise doesn't push back the VBLANKs after it.
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 100u);
}

// What changed between two port accesses is serviced where the devices
// stood, before they are stepped to the access: a byte the serial port routed
// is stamped there, and a VBLANK held by an exception that has since ended is
// raised there.
TEST_F(Interrupts, ASyncServicesWhatChangedSinceTheLastOneWhereTheDevicesStood) {
    const uint64_t period = 564480;
    const struct {
        const char* what;
        bool serial_byte, vblank_held;
    } cases[] = {{"serial byte routed", true, false}, {"vblank held", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        state().in_exception = c.vblank_held ? 1u : 0u;
        // The held case runs 100 cycles past one period, so exactly one VBLANK is owed. The serial
        // case stays far below a period, so none is.
        psx_advance_cycles(uint32_t(c.vblank_held ? period + 100 : 1000));
        psx_devices_mmio_sync();
        const uint64_t stood = psx_cycle_count;
        const uint64_t stamp = last_sio_progress_cycle;
        // The change is made after the sync and before the next advance, so it belongs to the
        // cycle in stood and not to stood + 300.
        if (c.serial_byte) g_sio_routed_seq++;
        state().in_exception = 0;
        // The first pass must service the change at stood. The other two show that it happens
        // once: a second stamp would move the progress cycle, and a second raise would add a tick.
        for (int i = 0; i < 3; i++) {
            psx_advance_cycles(300);
            psx_devices_mmio_sync();
        }
        EXPECT_EQ(last_sio_progress_cycle, c.serial_byte ? stood : stamp);
        EXPECT_EQ(state().vblank_ticks,
                  c.vblank_held ? std::vector<uint64_t>{stood} : std::vector<uint64_t>{});
    }
}

TEST_F(Interrupts, CardExchangeHoldsVblankThenTheMissedPeriodsComeInABurst) {
    const uint64_t period = 564480;
    state().card_active = 1;
    // The exchange progresses for three periods: nothing is raised.
    for (uint64_t t = 0; t < 3 * period; t += 100000) {
        // A new sequence number counts as progress and restarts the hold. The number changes
        // before the advance, so the stamp is the clock before each step: 1600000 for the last of
        // the 17 passes, while the clock ends at 1700000.
        g_sio_routed_seq++;
        psx_advance_cycles(100000);
        psx_devices_mmio_sync();
    }
    EXPECT_TRUE(state().vblank_ticks.empty());
    const uint64_t last_progress = last_sio_progress_cycle;
    // Progress stops; the hold ends 10 periods after the last progress.
    psx_advance_cycles(uint32_t(last_progress + 10 * period - 1 - psx_cycle_count));
    psx_devices_mmio_sync();
    EXPECT_TRUE(state().vblank_ticks.empty());
    psx_advance_cycles(1);
    psx_devices_mmio_sync();
    const uint64_t now = psx_cycle_count;
    // With the last progress at 1600000 the hold ends at 1600000 + 5644800 = 7244800. That makes
    // 12 whole periods, raised together on this one cycle, and a phase of 471040 left over.
    const size_t expected = size_t(now / period);
    ASSERT_EQ(state().vblank_ticks.size(), expected);
    for (uint64_t at : state().vblank_ticks) EXPECT_EQ(at, now);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), now % period);
}

TEST_F(Interrupts, SampleEventFallsOnMultiplesOf768) {
    static std::vector<uint64_t>* pumps;
    std::vector<uint64_t> seen;
    pumps = &seen;
    psx_advance_cycles(1536);
    psx_devices_mmio_sync();
    const uint64_t null_rejects = g_spu_sample_pump_null_rejects;
    // Without a pump there is no event to wait for, and the answer is the largest 32-bit value.
    // Asking also bumps the counter for that reason, which is why the counter is read first.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu) << "no pump";
    EXPECT_EQ(g_spu_sample_pump_null_rejects, null_rejects + 1);
    psx_set_midframe_audio_pump([] { pumps->push_back(psx_get_cycle_count()); });
    const uint64_t ctrl_rejects = g_spu_sample_ctrl_rejects;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu) << "SPU interrupt bit off";
    EXPECT_EQ(g_spu_sample_ctrl_rejects, ctrl_rejects + 1);
    state().spu_ctrl = 0x40;
    // The clock stands on a boundary, 1536 = 2 * 768, and the answer is a full 768 cycles and not
    // 0: the next event lies strictly ahead.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
    psx_devices_mmio_sync();
    EXPECT_EQ(deadline_ahead(), 768u);
    psx_advance_cycles(1000);
    psx_devices_mmio_sync();
    // The advance ends at 2536, yet the pump reads 2304 = 3 * 768 from the clock. The sync stops
    // at the boundary on its way to the access.
    EXPECT_EQ(seen, std::vector<uint64_t>{2304});
    psx_advance_cycles(1);
    // The clock is at 2537, which is 233 cycles past 2304.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u - 233u);
}

// The clock's step skips services that would find nothing due: stepped one
// cycle (or a few) at a time through the switch, pump and SPU control
// changes, each followed by a fresh ask as the clock makes, it pumps on the
// same cycles as the full service at every step.
TEST_F(Interrupts, SampleStepsPumpWhereFullServicesPump) {
    static std::vector<uint64_t>* pumps;
    const auto pump = [] { pumps->push_back(psx_get_cycle_count()); };
    const struct {
        uint64_t at;
        uint16_t ctrl;
        bool pump;
    } changes[] = {
        {0, 0x00, true},     {1000, 0x40, true},  {2305, 0x00, true},
        {3072, 0x40, true},  {4000, 0x40, false}, {4700, 0x40, true},
        {6000, 0x00, false}, {6100, 0x40, false}, {6911, 0x40, true},
    };
    const auto run = [&](void (*service)(void)) {
        std::vector<uint64_t> seen;
        pumps = &seen;
        // Both runs must start from the same state, or a difference in the lists could come from
        // the first run and not from the service under test.
        interrupts_init();
        psx_set_midframe_audio_pump(nullptr);
        size_t next = 0;
        // Starting at 1, the steps alternate between 2 and 1: 1, 3, 4, 6, 7 and so on. Multiples
        // of 3 are all visited, and 768 is one, so no boundary is stepped over. 6911 is skipped,
        // so its change takes effect at 6912, just before the service on that boundary.
        for (psx_cycle_count = 1; psx_cycle_count < 9000;
             psx_cycle_count += 1 + psx_cycle_count % 3) {
            for (; next < std::size(changes) && changes[next].at <= psx_cycle_count; next++) {
                state().spu_ctrl = changes[next].ctrl;
                // The plus sign turns the lambda into a function pointer, which gives both arms of
                // the conditional a common type.
                psx_set_midframe_audio_pump(changes[next].pump ? +pump : nullptr);
                g_psx_clock_asks++;
            }
            service();
        }
        // The pump writes through pumps into this run's vector, so it is removed before the run
        // ends.
        psx_set_midframe_audio_pump(nullptr);
        return seen;
    };
    const std::vector<uint64_t> full = run(psx_spu_sample_event_service);
    // Guards the comparison below, since two empty lists would match without showing anything.
    ASSERT_GT(full.size(), 4u);
    EXPECT_EQ(run(psx_spu_sample_event_step), full);
}

// The service finds the boundary wherever the clock stands, also after it
// went back (a state load) or forward past several boundaries at once.
TEST_F(Interrupts, SampleEventPumpsOnBoundariesWhereverTheClockJumps) {
    static std::vector<uint64_t>* pumps;
    std::vector<uint64_t> seen;
    pumps = &seen;
    psx_set_midframe_audio_pump([] { pumps->push_back(psx_get_cycle_count()); });
    state().spu_ctrl = 0x40;
    // Only landing on a multiple of 768 pumps, 0 included. Going from 2305 to 4607 crosses 3072
    // and 3840 and pumps nothing, while going from 1 to 3840 crosses four boundaries and pumps
    // once, for the one it lands on.
    const struct {
        uint64_t at;
        bool pump;
    } steps[] = {
        {100, false},  {767, false}, {768, true},   {769, false}, {1535, false},
        {1536, true},  {768, true},  {1000, false}, {767, false}, {0, true},
        {1, false},    {3840, true}, {3841, false}, {2304, true}, {2305, false},
        {4607, false}, {4608, true}, {4609, false}, {1, false},   {767, false},
    };
    for (const auto& s : steps) {
        seen.clear();
        // The clock is written directly because advancing can't take it backwards.
        psx_cycle_count = s.at;
        psx_spu_sample_event_service();
        EXPECT_EQ(seen.size(), s.pump ? 1u : 0u) << "at " << s.at;
        EXPECT_EQ(g_spu_sample_last_service_phase, uint32_t(s.at % 768)) << "at " << s.at;
    }
    psx_set_midframe_audio_pump(nullptr);
}

TEST_F(Interrupts, NextUnmaskedEventConsidersOnlyEnabledLines) {
    psx_advance_cycles(1000);
    psx_devices_mmio_sync();
    // The CDROM event is set as an absolute cycle, while the DMA value below is a distance from
    // now. Both come back as distances.
    state().cdrom.schedule(psx_cycle_count + 5000);
    state().dma_irq = 7000;
    i_mask = 0;
    // Three events are scheduled, but with every line masked none of them counts. Each line
    // enabled below is nearer than the last, so the minimum drops from 563480 to 7000 to 5000.
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
    i_mask = 1u << PSX_IRQ_VBLANK;
    EXPECT_EQ(cycles_to_next_event(), 564480u - 1000u);
    i_mask |= 1u << PSX_IRQ_DMA;
    EXPECT_EQ(cycles_to_next_event(), 7000u);
    i_mask |= 1u << PSX_IRQ_CDROM;
    EXPECT_EQ(cycles_to_next_event(), 5000u);
}

TEST_F(Interrupts, InitAndRestoreStampSerialProgress) {
    psx_advance_cycles(4000);
    g_sio_routed_seq = 77;
    uint32_t cause = PSX_CAUSE_IP2;
    psx_irq_set_cause_ptr(&cause);
    i_stat = i_mask = 1;
    interrupts_init();
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(i_mask, 0u);
    EXPECT_EQ(cause, 0u);
    // The current sequence number is adopted as already seen, and progress is stamped at the
    // present clock, 4000. Bytes routed before the init therefore don't count as new progress
    // afterwards.
    EXPECT_EQ(last_sio_seq_seen, 77);
    EXPECT_EQ(last_sio_progress_cycle, 4000u);

    psx_advance_cycles(10);
    g_sio_routed_seq = 78;
    int cleared = state().cleared_deferred_present;
    // Does the same stamping for a restored state, here at 4010, and also drops a deferred present
    // exactly once.
    interrupts_resync_after_restore();
    EXPECT_EQ(last_sio_seq_seen, 78);
    EXPECT_EQ(last_sio_progress_cycle, 4010u);
    EXPECT_EQ(state().cleared_deferred_present, cleared + 1);
    psx_irq_set_cause_ptr(nullptr);
}

// The save-state section: I_STAT, I_MASK and the VBLANK phase, 32-bit
// little-endian each. The older form ends after I_MASK and leaves the phase at
// 0; any other size is refused and changes nothing.
TEST_F(Interrupts, SectionKeepsItsLayoutAndTakesTheOlderForm) {
    i_stat = 0x00000405u;
    i_mask = 0x0000070Cu;
    interrupts_set_cycles_since_vblank(0x01020304u);
    ASSERT_EQ(interrupts_snapshot_bytes(), 12u);
    // Four bytes more than the section needs, filled with a marker, so that a write past the 12th
    // byte shows up.
    std::vector<uint8_t> bytes(16, 0xEE);
    ASSERT_EQ(interrupts_snapshot_write(bytes.data()), 1);
    const std::vector<uint8_t> expected = {0x05, 0x04, 0,    0,    0x0C, 0x07, 0,    0,
                                           0x04, 0x03, 0x02, 0x01, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(bytes, expected);

    // The phase is set to 77 before each read. A refused size must leave 77 in place, and the
    // older form must overwrite it with 0 and not keep it.
    const struct {
        uint32_t size;
        bool taken;
        uint32_t phase;
    } cases[] = {{12, true, 0x01020304u}, {PSX_INTERRUPTS_SNAPSHOT_OLDER_BYTES, true, 0},
                 {0, false, 77},          {4, false, 77},
                 {11, false, 77},         {13, false, 77}};
    for (const auto& c : cases) {
        i_stat = i_mask = 0;
        interrupts_set_cycles_since_vblank(77);
        EXPECT_EQ(interrupts_snapshot_read(bytes.data(), c.size), c.taken ? 1 : 0) << c.size;
        EXPECT_EQ(i_stat, c.taken ? 0x405u : 0u) << c.size;
        EXPECT_EQ(i_mask, c.taken ? 0x70Cu : 0u) << c.size;
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), c.phase) << c.size;
    }
    // A null buffer is refused even when the size is a valid one.
    EXPECT_EQ(interrupts_snapshot_read(nullptr, 12), 0);
}

TEST_F(Interrupts, CosimHashFoldsPhaseProgressAndExceptionFlag) {
    interrupts_set_cycles_since_vblank(0x01020304);
    last_sio_progress_cycle = 0x1122334455667788ull;
    state().in_exception = 1;
    uint64_t h = 0xCBF29CE484222325ull;
    // The bytes are folded in this order: the phase and then the progress cycle, both low byte
    // first, and the exception flag as a single byte. The loop below is 64-bit FNV-1a.
    const uint8_t bytes[] = {4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 1};
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    // The starting value is passed in, so the hash can be chained onto that of other state.
    EXPECT_EQ(interrupts_cosim_hash(0xCBF29CE484222325ull), h);
    uint32_t since = 0, in_exc = 0;
    interrupts_cosim_dump(&since, &in_exc);
    EXPECT_EQ(since, 0x01020304u);
    EXPECT_EQ(in_exc, 1u);
    // Both outputs are optional; this call only has to return without writing through null.
    interrupts_cosim_dump(nullptr, nullptr);
}

}  // namespace
