// The controller's diagnostic records: the trace ring and its wrap, the
// command and sector histories, the last-sector copy, the register record,
// the timing ring and its statistics fragment.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "devices/cdrom/cdrom_fixture.h"
#include "runtime/devices/cdrom/cdrom_debug.h"

namespace cdrom_test {
namespace {

using CdromDebug = CdromTest;

// Returns the kinds in slot order, which is the order of events until the ring wraps. The count is
// of entries recorded since the last clear, not of those held, hence the second bound in the loop.
std::vector<uint8_t> trace_kinds() {
    const CdromTraceEntry* ring = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&ring);
    std::vector<uint8_t> kinds;
    for (uint64_t i = 0; i < n && i < CDROM_TRACE_ENTRIES; i++) kinds.push_back(ring[i].kind);
    return kinds;
}

TEST_F(CdromDebug, TraceRecordsEachEventInOrderAndWraps) {
    // cdrom_init empties the ring and records itself.
    ASSERT_EQ(cdrom_debug_get_trace(nullptr), 1u);
    exchange(0x01);
    const std::vector<uint8_t> kinds = trace_kinds();
    const std::string seen(kinds.begin(), kinds.end());
    // Init, index and command writes, the command, its interrupt posted and
    // then the guest's reads, and the line raised 5,000 cycles after posting.
    EXPECT_EQ(seen.substr(0, 5), "NWWCI") << seen;
    EXPECT_NE(seen.find('R'), std::string::npos) << seen;
    EXPECT_NE(seen.find('F'), std::string::npos) << seen;
    const CdromTraceEntry* ring = nullptr;
    cdrom_debug_get_trace(&ring);
    EXPECT_EQ(ring[0].address, 1u) << "a disc is present";
    EXPECT_EQ(ring[3].address, 0x01u);
    EXPECT_EQ(ring[3].seq, 3u);

    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
    // One read more than the ring holds: the last, with seq CDROM_TRACE_ENTRIES, lands in slot 0
    // over seq 0, while slot 1 still has seq 1. Clearing has restarted the numbering at 0.
    for (uint32_t i = 0; i <= CDROM_TRACE_ENTRIES; i++) cdrom_read(P3);
    EXPECT_EQ(cdrom_debug_get_trace(&ring), uint64_t(CDROM_TRACE_ENTRIES) + 1);
    EXPECT_EQ(ring[0].seq, uint64_t(CDROM_TRACE_ENTRIES));
    EXPECT_EQ(ring[0].kind, 'R');
    EXPECT_EQ(ring[0].address, P3);
    EXPECT_EQ(ring[1].seq, 1u);
}

// Each entry holds the controller as the access left it: the same values the
// register record reads, field by field.
TEST_F(CdromDebug, TraceEntryCarriesTheControllerAsTheAccessLeftIt) {
    exchange(0x0E, {0xA0});
    setloc(10);
    exchange(0x06);
    run_to_raise();
    request_data();
    // Five bytes leave slot_read_pos at 5, a value that a reset or untouched field could not match
    // by chance.
    for (int i = 0; i < 5; i++) cdrom_read(P2);
    cdrom_write(P0, 0);
    cdrom_write(P2, 0x12);  // a parameter waiting
    cdrom_read(P1);         // a response byte taken
    const CdromTraceEntry* ring = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&ring);
    // The newest entry, from the response read just above. No port access may come between that
    // read and the snapshot, or the two would describe different moments.
    const CdromTraceEntry& e = ring[(n - 1) % CDROM_TRACE_ENTRIES];
    CdromDebugSnapshot r;
    cdrom_debug_snapshot(&r);
    EXPECT_EQ(e.seq, n - 1);
    EXPECT_EQ(e.kind, 'R');
    EXPECT_EQ(e.width, 1);
    EXPECT_EQ(e.address, P1);
    EXPECT_EQ(e.i_stat, r.i_stat);
    EXPECT_EQ(e.index_reg, r.index_reg);
    EXPECT_EQ(e.stat_reg, r.stat_reg);
    EXPECT_EQ(e.irq_enable, r.irq_enable);
    EXPECT_EQ(e.irq_flag, r.irq_flag);
    EXPECT_EQ(e.param_count, 1);
    EXPECT_EQ(e.param_count, r.param_count);
    EXPECT_EQ(e.response_read, r.response_read);
    EXPECT_EQ(e.response_count, r.response_count);
    EXPECT_EQ(e.slot_unread, r.slot_unread);
    EXPECT_EQ(e.request_reg, r.request_reg);
    EXPECT_EQ(e.mode_reg, 0xA0);
    EXPECT_EQ(e.pending_cmd, r.pending_cmd);
    EXPECT_EQ(e.pending_armed, r.pending_armed);
    EXPECT_EQ(e.reading, 1);
    EXPECT_EQ(e.read_cmd, 0x06);
    EXPECT_EQ(e.slot_read_pos, 5u);
    EXPECT_EQ(e.slot_size, r.slot_size);
    EXPECT_EQ(e.second_response_cycles, r.pending_cycles);
    // The entry holds the countdown unsigned, so it is cast back before the comparison; the
    // countdown can go below zero when a sector is late.
    EXPECT_EQ(int32_t(e.read_delay), r.read_delay);
}

// The ring is laid out when asked: every entry keeps the countdowns of its
// own access, whether it was asked for before, between or after the reads,
// and across a wrap after an earlier look.
TEST_F(CdromDebug, TraceEntriesShowTheirAccessNotTheLook) {
    // What the register record said right after one traced read, kept by sequence number so that
    // the entry can be found in a ring laid out later.
    struct Seen {
        uint64_t seq;
        uint32_t second;
        int32_t read_delay;
    };
    std::vector<Seen> seen;
    const CdromTraceEntry* ring = nullptr;
    // Each round waits a different time (700, 1,000, 1,300, 1,600 cycles), so that neighbouring
    // entries have different countdowns and a mix-up between them shows. The snapshot follows the
    // read with the clock standing still and therefore holds the values the entry must show.
    auto poll = [&](int n) {
        for (int i = 0; i < n; i++) {
            run(700 + 300 * uint64_t(i));
            cdrom_write(P0, 1);
            cdrom_read(P3);
            CdromDebugSnapshot r;
            cdrom_debug_snapshot(&r);
            seen.push_back({cdrom_debug_get_trace(nullptr) - 1, r.pending_cycles, r.read_delay});
        }
    };
    setloc(10);
    exchange(0x06);  // a read stream counting down
    poll(4);
    // A look in the middle: entries laid out here must keep their values when the later look adds
    // more.
    cdrom_debug_get_trace(&ring);
    command(0x09);  // Pause: a second response armed
    poll(2);
    ack();
    poll(3);
    const uint64_t n = cdrom_debug_get_trace(&ring);
    bool armed = false, reading = false;
    for (const Seen& x : seen) {
        const CdromTraceEntry& e = ring[x.seq % CDROM_TRACE_ENTRIES];
        EXPECT_EQ(e.seq, x.seq);
        EXPECT_EQ(e.kind, 'R');
        EXPECT_EQ(e.address, P3);
        EXPECT_EQ(e.second_response_cycles, x.second) << x.seq;
        EXPECT_EQ(int32_t(e.read_delay), x.read_delay) << x.seq;
        // Collected so that the comparisons cannot pass on zeros alone; both a second response and
        // a read must have been counting down in some entry.
        armed |= e.pending_armed && x.second != 0;
        reading |= e.reading && x.read_delay > 0;
    }
    EXPECT_TRUE(armed && reading) << "both countdowns were seen running";

    // Copied by value, because the reads below overwrite the slot it comes from.
    const CdromTraceEntry kept = ring[seen.back().seq % CDROM_TRACE_ENTRIES];
    for (uint32_t i = 0; i < CDROM_TRACE_ENTRIES + 2; i++) cdrom_read(P0);
    const uint64_t total = cdrom_debug_get_trace(&ring);
    ASSERT_EQ(total, n + CDROM_TRACE_ENTRIES + 2);
    // After the wrap the ring holds exactly the last CDROM_TRACE_ENTRIES reads, with sequence q in
    // slot q % CDROM_TRACE_ENTRIES.
    for (uint64_t q = total - CDROM_TRACE_ENTRIES; q < total; q++) {
        ASSERT_EQ(ring[q % CDROM_TRACE_ENTRIES].seq, q);
        ASSERT_EQ(ring[q % CDROM_TRACE_ENTRIES].address, P0);
    }
    // The slot now belongs to a newer read, so equal bytes would mean that the earlier layout had
    // been left in place.
    EXPECT_NE(std::memcmp(&kept, &ring[kept.seq % CDROM_TRACE_ENTRIES], sizeof kept), 0);
}

// Inside a quiet spell the read countdown owes the cycles counted since the
// last look: an entry shows it settled while a stream reads, and as it stands
// while only CD audio counts down.
TEST_F(CdromDebug, TraceEntryShowsTheCountdownSettledInsideAQuietSpell) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        bool reading;
    } cases[] = {
        {"reading data at double speed",
         [&] {
             exchange(0x0E, {0x80});
             setloc(10);
             command(0x06);
         },
         true},
        {"playing CD audio", [&] { exchange(0x03, {0x02}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case a fresh controller and clock, so the audio case does not inherit the
        // stream or the mode of the data case.
        mount(discs().cue.c_str());
        c.setup();
        run(20000);
        cdrom_write(P0, 1);  // a write settles: before the spell
        for (int look = 0; look < 3; look++) {
            // Steps nobody looks between: they only add up.
            for (int i = 0; i < 700; i++) {
                // Steps by hand: run() would ask the controller for its horizon before each step,
                // and the cycles must gather unasked.
                psx_cycle_count += 1;
                cdrom_advance(1);
            }
            // With nothing owed, a settled and an unsettled countdown would be equal and the
            // comparison below would prove nothing.
            ASSERT_GT(cdrom::quiet_spell.owed, 0u) << "the steps were counted in a spell";
            cdrom_read(P3);
            const CdromTraceEntry* ring = nullptr;
            const uint64_t n = cdrom_debug_get_trace(&ring);
            // Read before the snapshot, which would otherwise settle the countdown first and hide
            // an entry that shows it unsettled.
            const CdromTraceEntry& e = ring[(n - 1) % CDROM_TRACE_ENTRIES];
            CdromDebugSnapshot r;
            cdrom_debug_snapshot(&r);  // settles
            EXPECT_EQ(e.reading, uint8_t(c.reading));
            EXPECT_EQ(int32_t(e.read_delay), r.read_delay) << "look " << look;
        }
    }
}

TEST_F(CdromDebug, CommandHistoryKeepsIssuedAndQueuedCommands) {
    exchange(0x0E, {0x80});
    command(0x01);          // the Setmode interrupt is acknowledged: issued
    command(0x19, {0x20});  // Getstat's interrupt is waiting: queued
    const CdromCommandHistoryEntry* h = nullptr;
    // Commands are listed in the order they were written, whether they ran or had to wait:
    // Setmode, Getstat, then the queued 0x19.
    ASSERT_EQ(cdrom_debug_get_command_history(&h), 3u);
    EXPECT_EQ(h[0].tag, 'C');
    EXPECT_EQ(h[0].command, 0x0E);
    EXPECT_EQ(h[0].param_count, 1);
    EXPECT_EQ(h[0].params[0], 0x80);
    // Parameter places beyond param_count read as zero.
    EXPECT_EQ(h[0].params[1], 0);
    EXPECT_EQ(h[0].mode_reg, 0x80) << "taken after the command ran";
    EXPECT_EQ(h[0].response_count, 1);
    EXPECT_EQ(h[2].tag, 'Q');
    EXPECT_EQ(h[2].command, 0x19);
    EXPECT_EQ(h[2].param_count, 1);
    EXPECT_EQ(h[2].params[0], 0x20);
    EXPECT_EQ(h[2].queued_present, 1);
    cdrom_debug_clear_command_history();
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
}

TEST_F(CdromDebug, SectorHistoryAndLastSectorCopy) {
    setloc(10);
    exchange(0x06);
    run_to_raise();
    const CdromSectorHistoryEntry* h = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&h), 1u);
    EXPECT_EQ(h[0].lba, 10);
    // The mode was left as init sets it, which delivers the 2,048 user bytes; mode 0xA0 in the
    // register test gives 2,340.
    EXPECT_EQ(h[0].bytes, 2048);
    EXPECT_EQ(h[0].delivered, 1);
    EXPECT_EQ(h[0].withheld, 0);
    EXPECT_EQ(h[0].have_raw, 1);
    EXPECT_EQ(h[0].preview_len, CDROM_SECTOR_PREVIEW_BYTES);
    for (uint32_t i = 0; i < CDROM_SECTOR_PREVIEW_BYTES; i++)
        ASSERT_EQ(h[0].preview[i], data_byte(10, i)) << i;

    uint8_t out[100];
    std::memset(out, 0xEE, sizeof out);
    CdromLastSectorInfo info{};
    // 100 bytes are asked for from offset 2,000, but just 2,048 - 2,000 = 48 remain. The copy
    // stops there and leaves the 0xEE filling after it alone.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 100, out, &info), 48u);
    for (uint32_t i = 0; i < 48; i++) EXPECT_EQ(out[i], data_byte(10, 2000 + i)) << i;
    EXPECT_EQ(out[48], 0xEE);
    EXPECT_EQ(info.last_sector_lba, 10);
    EXPECT_EQ(info.last_sector_size, 2048u);
    EXPECT_EQ(info.slot_size, 2048u);
    EXPECT_EQ(info.slot_unread, 1u);
    // An offset at the very end yields 0 bytes, and so does a null destination.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 100, out, &info), 0u);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 100, nullptr, &info), 0u);
}

TEST_F(CdromDebug, RegisterRecordFollowsTheController) {
    EXPECT_EQ(cdrom_debug_snapshot(nullptr), nullptr);
    exchange(0x0E, {0xA0});
    setloc(10);
    exchange(0x06);
    run_to_raise();
    CdromDebugSnapshot r;
    // The filling makes a checked field that the snapshot fails to write stand out as 0x55 instead
    // of passing as a lucky zero.
    std::memset(&r, 0x55, sizeof r);
    ASSERT_EQ(cdrom_debug_snapshot(&r), &r);
    EXPECT_EQ(r.trace_seq, cdrom_debug_get_trace(nullptr));
    EXPECT_EQ(r.mode_reg, 0xA0);
    EXPECT_EQ(r.disc_present, 1u);
    EXPECT_EQ(r.reading, 1u);
    EXPECT_EQ(r.read_cmd, 0x06);
    EXPECT_EQ(r.irq_flag & 7, 1);
    EXPECT_EQ(r.slot_size, 2340u);
    EXPECT_EQ(r.slot_unread, 1u);
    EXPECT_EQ(r.last_sector_lba, 10u);
    EXPECT_EQ(r.last_sector_have_raw, 1);
    EXPECT_EQ(r.pending_dataready, 0);
    // The next sector is already being counted down while this one's INT1 waits.
    EXPECT_GT(r.read_delay, 0);
}

// Sectors produced with the given lateness, as the stream records them.
void produce(std::initializer_list<int32_t> lateness) {
    // Feeds the timing code directly, without moving the clock. A sector is late by as much as
    // read_delay lies below zero when it is produced, so -100 stands for 100 cycles late, and
    // reading must be set as it is in a running stream.
    for (int32_t late : lateness) {
        cdrom::s.reading = 1;
        cdrom::s.read_delay = -late;
        cdrom::timing_sector(10, 1);
        cdrom::timing_posted(0);
    }
    // Stops the pretended stream, so that later steps of the test do not find one running.
    cdrom::s.reading = 0;
    cdrom::s.read_delay = 0;
}

TEST_F(CdromDebug, TimingRingAnswersOnlyForItsLastRecords) {
    const uint64_t base = cdrom_timing_total();
    // One record more than the ring holds. Record base has been overwritten, total has not been
    // written yet, and base + 1 is the oldest that can still be read.
    for (uint32_t i = 0; i <= CDROM_TIMING_RECORDS; i++) produce({0});
    const uint64_t total = cdrom_timing_total();
    ASSERT_EQ(total, base + CDROM_TIMING_RECORDS + 1);
    CdromTimingRecord r;
    EXPECT_EQ(cdrom_timing_record(base, &r), 0);
    EXPECT_EQ(cdrom_timing_record(total, &r), 0);
    ASSERT_EQ(cdrom_timing_record(base + 1, &r), 1);
    EXPECT_EQ(r.seq, base + 1);
    // PRESENTED is missing because produce() posts the sector but does not raise the line.
    EXPECT_EQ(r.flags, CDROM_TIMING_DATA | CDROM_TIMING_POSTED);
}

TEST_F(CdromDebug, ReadStreamRecordsEachSectorsTiming) {
    cdrom_timing_reset();
    const uint64_t base = cdrom_timing_total();
    setloc(10);
    exchange(0x06);
    run_to_raise();
    ASSERT_EQ(cdrom_timing_total(), base + 1);
    CdromTimingRecord r;
    ASSERT_EQ(cdrom_timing_record(base, &r), 1);
    EXPECT_EQ(r.lba, 10);
    // run_to_raise stops at the cycle the line rises, so the first sector's record is complete,
    // presentation included.
    EXPECT_EQ(r.flags, CDROM_TIMING_DATA | CDROM_TIMING_POSTED | CDROM_TIMING_PRESENTED);
    EXPECT_EQ(r.posted_cycle, r.produced_cycle);
    EXPECT_EQ(r.presented_cycle, r.posted_cycle + 5000);
    EXPECT_LE(r.due_cycle, r.produced_cycle);
    // The guest leaves the next interrupts unacknowledged: held, then lost.
    run(451584 * 2 + 1000);
    ASSERT_EQ(cdrom_timing_total(), base + 3);
    ASSERT_EQ(cdrom_timing_record(base + 1, &r), 1);
    EXPECT_EQ(r.flags & (CDROM_TIMING_HELD | CDROM_TIMING_REPLACED),
              CDROM_TIMING_HELD | CDROM_TIMING_REPLACED);
    ASSERT_EQ(cdrom_timing_record(base + 2, &r), 1);
    EXPECT_EQ(r.flags & (CDROM_TIMING_HELD | CDROM_TIMING_REPLACED), CDROM_TIMING_HELD);
}

TEST_F(CdromDebug, StatisticsFragmentIsJsonWithTheLateSectorBinned) {
    char buffer[2048];
    std::memset(buffer, 'x', sizeof buffer);
    // No buffer or no room gives 0 and leaves the memory untouched, as the first byte shows.
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 100), 0);
    EXPECT_EQ(cdrom_timing_stats_json(buffer, 0), 0);
    EXPECT_EQ(cdrom_timing_stats_json(buffer, -1), 0);
    EXPECT_EQ(buffer[0], 'x');

    cdrom_timing_reset();
    // One sector on time and two late. The average expected below is over the late ones alone:
    // (100 + 6,000) / 2 = 3,050.
    produce({0, 100, 6000});
    const int n = cdrom_timing_stats_json(buffer, int(sizeof buffer));
    ASSERT_GT(n, 0);
    // The length returned does not count the terminating zero.
    ASSERT_EQ(size_t(n), std::strlen(buffer));
    const std::string path = ::testing::TempDir() + "cdrom_timing.json";
    // The fragment has no braces of its own, so they are added here. The stream is a temporary,
    // closed at the end of this statement and thus before Python opens the file.
    std::ofstream(path) << "{" << buffer << "}";
    // Python's json keeps the members in file order, so the first and last keys can be checked by
    // position. A failed assert makes the exit status nonzero and prints the keys or the data.
    const std::string check =
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); k=list(d); "
        "assert k[0]=='stream_starts' and k[-1]=='latency_upper_cycles' and len(k)==33, k; "
        "assert d['records']==3 and d['data_sectors']==3 and d['schedule_exact']==1, d; "
        "assert d['schedule_late']==2 and d['late_bins']==[1,0,1,0,1], d; "
        "assert d['late_cycles_max']==6000 and d['late_cycles_avg']==3050 and d['irq_armed']==3, "
        "d\" " +
        path;
    EXPECT_EQ(std::system(check.c_str()), 0) << buffer;

    // A short buffer holds a cut, terminated fragment; the full length is
    // still returned.
    char small[16];
    EXPECT_EQ(cdrom_timing_stats_json(small, int(sizeof small)), n);
    // Fifteen characters and the terminator fill the 16 bytes, while the return value stays n,
    // from which a caller can tell that the text was cut.
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

// The bisection log runs only while network play asks for it (never in this
// program; a fake switch turns it on here).
TEST_F(CdromDebug, BisectionLogWritesIssuedQueuedAndCompletedCommands) {
    ::testing::internal::CaptureStderr();
    // With the switch off, a command must write nothing to stderr.
    exchange(0x01);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    cdrom_fake().bisect_active = 1;
    ::testing::internal::CaptureStderr();
    exchange(0x0E, {0x80});
    exchange(0x1A);  // GetID: its second response is completed
    // Waits for GetID's INT2 and leaves it unacknowledged, so that the log gets a DONE line and
    // the next command has to queue.
    run_to_raise();
    command(0x19, {0x20});  // queued behind GetID's unacknowledged INT2
    const std::string log = ::testing::internal::GetCapturedStderr();
    cdrom_fake().bisect_active = 0;
    EXPECT_NE(log.find("brantovex: rb cd-cmd ISSUE sim=77 cyc="), std::string::npos) << log;
    // The line is written after the command ran: mode=80 is already the new mode, and the answer
    // (stat, resp) and flag 3 are in it.
    EXPECT_NE(
        log.find(" csv=1234 cmd=0e n=1 params=80 stat=02 rn=1 resp=02 irq_f=03 mode=80 reading=0 "),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("DONE sim=77"), std::string::npos) << log;
    // A command without parameters prints a dash after params=, and a completed one shows the
    // eight bytes and INT2 of its second response.
    EXPECT_NE(log.find("cmd=1a n=0 params=- stat=02 rn=8 resp=02,00,20,00,53,43,45,41 irq_f=02"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("QUEUE sim=77"), std::string::npos) << log;
    EXPECT_NE(log.find("cmd=19 n=1 params=20"), std::string::npos) << log;
    EXPECT_NE(
        log.find("tracks=2 td_lba=" + std::to_string(cdrom_mounted_sector_count()) + " resim=0\n"),
        std::string::npos)
        << log;
}

}  // namespace
}  // namespace cdrom_test
