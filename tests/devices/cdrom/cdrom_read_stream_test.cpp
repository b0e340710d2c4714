// The read stream: sector cadence, the data-ready interrupt and its holding,
// the sector ring and the data port and DMA word path.
#include "devices/cdrom/cdrom_fixture.h"

namespace cdrom_test {
namespace {

struct Speed {
    const char* name;
    uint8_t mode;
    // Cycles from the command to the first sector, which is two periods at either speed: 2 x
    // 225,792 = 451,584 at double.
    uint32_t first;
    uint32_t period;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case's name in
// place of the struct's raw bytes.
void PrintTo(const Speed& c, std::ostream* os) { *os << c.name; }

class Cadence : public CdromTest, public ::testing::WithParamInterface<Speed> {};

TEST_P(Cadence, SectorsArriveAtTheDriveSpeedWithTheirData) {
    const Speed& sp = GetParam();
    exchange(0x0E, {sp.mode});
    setloc(10);
    const uint64_t t0 = now();
    EXPECT_EQ(exchange(0x06), std::vector<uint8_t>{0x22}) << "reading bit in the answer";
    for (uint32_t n = 0; n < 4; n++) {
        // Due times are anchored at t0, so the reads and acknowledges in the loop must not shift
        // them. Sector 2 at double speed is raised at t0 + 451,584 + 2 x 225,792 + 5,000 = t0 +
        // 908,168.
        ASSERT_EQ(run_to_raise(), t0 + sp.first + n * sp.period + 5000) << "sector " << n;
        EXPECT_EQ(raises.back().code, 1u);
        EXPECT_EQ(response(), std::vector<uint8_t>{0x22});
        request_data();
        EXPECT_EQ(cdrom_read(P0) & 0x40, 0x40u) << "data FIFO not empty";
        std::vector<uint8_t> got = read_data(8);
        for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(got[i], data_byte(10 + n, i)) << n << ":" << i;
        ack();
    }
    // Four sectors from 10 on end at 13; the Setloc target does not move along with the stream.
    EXPECT_EQ(cdrom_get_delivered_lba(), 13);
    EXPECT_EQ(cdrom_get_setloc_lba(), 10);
}

INSTANTIATE_TEST_SUITE_P(Cdrom, Cadence,
                         ::testing::Values(Speed{"Double", 0x80, 451584, 225792},
                                           Speed{"Single", 0x00, 903168, 451584}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Shortened {
    const char* name;
    int32_t divisor;
    // Takes effect with divisor 0, where it splits a sixtieth of a second, 564,480 cycles, into
    // sector periods: a budget of 32 gives 17,640.
    int32_t budget;
    uint8_t mode;
    uint32_t first;
    uint32_t period;
    bool holds;  // waits while an interrupt is unacknowledged
};

void PrintTo(const Shortened& c, std::ostream* os) { *os << c.name; }

class FasterSpeed : public CdromTest, public ::testing::WithParamInterface<Shortened> {
protected:
    void TearDown() override {
        // The budget is a global that outlives the fixture, so it goes back to 32 or the next test
        // would run with this case's value.
        g_instant_max_per_frame = 32;
        CdromTest::TearDown();
    }
};

TEST_P(FasterSpeed, DivisorAndInstantBudgetShortenTheSectorPeriod) {
    const Shortened& c = GetParam();
    exchange(0x0E, {c.mode});
    setloc(10);
    g_disc_speed_divisor = c.divisor;
    g_instant_max_per_frame = c.budget;
    const uint64_t t0 = now();
    exchange(0x06);
    // Faster than the console, the stream does not count down while the
    // guest has not acknowledged the last interrupt (5,000 cycles here).
    const uint32_t hold = c.holds ? 5000 : 0;
    // Divisor2Double: the read's INT3 holds the countdown for 5,000 cycles, so the first sector is
    // posted at t0 + 230,792 and raised at t0 + 235,792. The acknowledge comes right at the raise,
    // so the next post is 5,000 + 112,896 later, at t0 + 348,688.
    uint64_t posted = t0 + hold + c.first;
    for (int n = 0; n < 3; n++) {
        ASSERT_EQ(run_to_raise(), posted + 5000) << "sector " << n;
        ack();
        posted += hold + c.period;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cdrom, FasterSpeed,
    ::testing::Values(Shortened{"Divisor2Double", 2, 32, 0x80, 225792, 112896, true},
                      Shortened{"Divisor4Double", 4, 32, 0x80, 112896, 56448, true},
                      Shortened{"Divisor4Single", 4, 32, 0x00, 225792, 112896, true},
                      Shortened{"Instant32", 0, 32, 0x80, 17640, 17640, true},
                      Shortened{"InstantBudget1", 0, 1, 0x00, 564480, 564480, true},
                      // The XA filter keeps the console's pace.
                      Shortened{"Divisor4WithXaFilter", 4, 32, 0x88, 451584, 225792, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    bool iso;  // 2,048-byte image without headers
    uint8_t mode;
    int32_t size;
    uint32_t words;
    bool subheader;  // 00 00 08 00 twice after the header
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SectorSize : public CdromTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SectorSize, SetmodeChoosesWhatASlotHoldsAndDmaTakesItAll) {
    const SizeCase& c = GetParam();
    if (c.iso) mount(discs().iso.c_str());
    exchange(0x0E, {c.mode});
    // With no sector in the ring the count follows mode bit 0x20 alone. The headerless image
    // therefore promises 585 words here and reports its real 515 once a sector has arrived.
    EXPECT_EQ(cdrom_dma_sector_word_count(), (c.mode & 0x20) ? 585u : 512u) << "empty ring";
    setloc(20);
    exchange(0x06);
    run_to_raise();
    EXPECT_EQ(cdrom_dma_sector_word_count(), c.words);
    EXPECT_EQ(cdrom_dma_ready(), 0) << "nothing before the guest asks";
    request_data();

    std::vector<uint8_t> got;
    // The loop relies on the ready state dropping at the slot's end; the size check below then
    // proves that the DMA path gave out neither less nor more than the slot. Words are taken apart
    // lowest byte first.
    while (cdrom_dma_ready()) {
        uint32_t w = cdrom_dma_read();
        for (int b = 0; b < 4; b++) got.push_back(uint8_t(w >> (8 * b)));
    }
    ASSERT_EQ(got.size(), size_t(c.size));
    EXPECT_EQ(cdrom_dma_read(), 0u) << "past the end";
    EXPECT_EQ(cdrom_read(P0) & 0x40, 0u);

    std::vector<uint8_t> want;
    // Slots larger than 2,048 bytes start with a 4-byte header and an 8-byte subheader, so the
    // headerless image gives 4 + 8 + 2,048 = 2,060. Its subheader is zeros, as the image has none
    // to copy.
    if (c.size != 2048) {
        want = {0x00, 0x02, 0x20, 0x02};  // LBA 20 + 150 = 00:02:20, mode 2
        std::vector<uint8_t> sub =
            c.subheader ? std::vector<uint8_t>{0, 0, 8, 0, 0, 0, 8, 0} : std::vector<uint8_t>(8, 0);
        want.insert(want.end(), sub.begin(), sub.end());
    }
    for (uint32_t i = 0; i < 2048; i++) want.push_back(data_byte(20, i));
    got.resize(want.size());  // a raw slot goes on with the error-correction bytes
    EXPECT_EQ(got, want);

    // Clearing the request rewinds the slot: the sector can be read again.
    cdrom_write(P0, 0);
    // The request register answers at this port only with index 0, so the index is written first.
    cdrom_write(P3, 0x00);
    request_data();
    EXPECT_EQ(cdrom_dma_read() & 0xFF, want[0]);
}

INSTANTIATE_TEST_SUITE_P(Cdrom, SectorSize,
                         ::testing::Values(SizeCase{"Data2048", false, 0x00, 2048, 512, false},
                                           SizeCase{"Whole2340", false, 0x20, 2340, 585, true},
                                           SizeCase{"IsoData2048", true, 0x00, 2048, 512, false},
                                           SizeCase{"IsoSynthesised2060", true, 0x20, 2060, 515,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CdromTest, SectorDueBeforeTheAcknowledgeIsHeldAndPostedAfterIt) {
    exchange(0x0E, {0x80});
    setloc(30);
    const uint64_t t0 = now();
    const size_t before = raises.size();
    command(0x06);
    // The second sector is due at 451,584 + 225,792 = 677,376, so only one falls inside this wait
    // and the held interrupt is not replaced.
    run(600000);  // INT3 unacknowledged while the first sector arrives at 451,584
    EXPECT_EQ(raises.size(), before + 1);
    EXPECT_EQ(cdrom::s.pending_dataready, 1);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x22});
    ack();
    EXPECT_EQ(flag(), 0) << "held, not yet posted";
    // Posted 500 cycles after the acknowledge, presented 5,000 after that.
    EXPECT_EQ(run_to_raise(), t0 + 600000 + 500 + 5000);
    EXPECT_EQ(raises.back().code, 1u);
    request_data();
    EXPECT_EQ(read_data(4), (std::vector<uint8_t>{data_byte(30, 0), data_byte(30, 1),
                                                  data_byte(30, 2), data_byte(30, 3)}));
    // GetlocL: 00:02:30, Mode 2, data subheader.
    ack();
    EXPECT_EQ(exchange(0x10),
              (std::vector<uint8_t>{0x00, 0x02, 0x30, 0x02, 0x00, 0x00, 0x08, 0x00}));
}

TEST_F(CdromTest, HeldDataReadyReplacedByANewerSectorIsCountedLost) {
    exchange(0x0E, {0x80});
    setloc(30);
    const uint64_t lost_before = cdrom::k.int1_lost;
    command(0x06);
    // The second sector arrives at 677,376, 1,000 cycles before this ends. Only one data-ready can
    // be held, so sector 31 takes the place of sector 30.
    run(451584 + 225792 + 1000);  // two sectors while INT3 waits
    EXPECT_EQ(cdrom::k.int1_lost - lost_before, 1u);
    ack();
    run_to_raise();
    request_data();
    EXPECT_EQ(read_data(1)[0], data_byte(31, 0)) << "the newer sector is current";
}

TEST_F(CdromTest, NinthUnreadSectorOverwritesTheOldestSlot) {
    exchange(0x0E, {0x80});
    setloc(40);
    exchange(0x06);
    const uint64_t dropped = cdrom::k.ring_dropped;
    const uint64_t lost = cdrom::k.int1_lost;
    for (int n = 1; n <= 9; n++) {
        run_to_raise();
        ack();
        // The ring has eight slots. Without a data request none is freed, so the ninth sector is
        // the first to cost one. Acknowledging each interrupt keeps int1_lost out of it: a dropped
        // slot and a lost interrupt are counted apart.
        EXPECT_EQ(cdrom::k.ring_dropped - dropped, n == 9 ? 1u : 0u) << "sector " << n;
    }
    EXPECT_EQ(cdrom::k.int1_lost, lost);
}

TEST_F(CdromTest, RepeatedReadNWithoutSetlocKeepsTheStreamAndItsTiming) {
    exchange(0x0E, {0x80});
    setloc(50);
    const uint64_t t0 = now();
    exchange(0x06);
    run_to_raise();
    ack();
    EXPECT_EQ(exchange(0x06), std::vector<uint8_t>{0x22});
    request_data();
    EXPECT_EQ(read_data(1)[0], data_byte(50, 0)) << "ring kept";
    // Sector 51 still comes one period after sector 50, at t0 + 677,376, and is raised 5,000
    // later. A restarted stream would have waited the full first delay again.
    EXPECT_EQ(run_to_raise(), t0 + 451584 + 225792 + 5000);
    ack();
    // A Setloc elsewhere restarts with the full first delay.
    setloc(90);
    const uint64_t t1 = now();
    exchange(0x06);
    EXPECT_EQ(run_to_raise(), t1 + 451584 + 5000);
    request_data();
    EXPECT_EQ(read_data(1)[0], data_byte(90, 0));
}

TEST_F(CdromTest, SectorsMovedByDmaDuringAnInterruptAreNotHeld) {
    exchange(0x0E, {0x80});
    setloc(60);
    command(0x06);
    cdrom_fake().dma_active = 1;
    // INT3 is unacknowledged when the sector arrives at 451,584, the same position in which a
    // sector is held above; the active DMA is what makes the difference.
    run(451584 + 1000);
    EXPECT_EQ(cdrom::s.pending_dataready, 0);
    request_data();
    EXPECT_EQ(cdrom_dma_read() & 0xFF, data_byte(60, 0)) << "current at once";
}

}  // namespace
}  // namespace cdrom_test

namespace cdrom_test {
namespace {

struct RouteCase {
    const char* name;
    uint8_t mode;
    uint8_t filter_file;
    std::vector<uint32_t> codes;  // interrupts for sectors 8-14, in order
    bool stops;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class XaRouting : public CdromTest, public ::testing::WithParamInterface<RouteCase> {};

// Sectors 10 and 11 are real-time audio of channels 2 and 3, sector 12 ends
// channel 2's file. Without the decoder taking them, the filter decides.
TEST_P(XaRouting, AudioSectorsAreFilteredOrDeliveredAndTheFileEndRaisesInt4) {
    const RouteCase& c = GetParam();
    mount(discs().xa.c_str());
    exchange(0x0D, {c.filter_file, 0x02});
    exchange(0x0E, {c.mode});
    setloc(8);
    exchange(0x06);
    std::vector<uint32_t> codes;
    // The first delay brings sector 8 and six periods bring 9 to 14. The 100,000 cycles of slack
    // are less than a period, so sector 15 cannot add a code.
    const uint64_t end = now() + 451584 + 6 * 225792 + 100000;
    while (now() < end && run_to_raise(end - now())) {
        codes.push_back(raises.back().code);
        ack();
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(cdrom::s.reading, c.stops ? 0 : 1);
    if (c.stops) {
        // GetlocL still shows sector 12, the one that stopped the read: 00:02:12, file 1, channel
        // 2. Its 0xE4 is the 0x64 of the other audio sectors with the end-of-file bit 0x80.
        EXPECT_EQ(exchange(0x10),
                  (std::vector<uint8_t>{0x00, 0x02, 0x12, 0x02, 0x01, 0x02, 0xE4, kXaCoding}));
        EXPECT_EQ(cdrom::s.stat_reg & 0x20, 0x20) << "auto-pause leaves the reading bit";
    }
}

// Mode bit 0x08 is the filter and 0x02 auto-pause. With the filter on file 1, sectors 10 and 11
// raise nothing, so the codes are 1, 1 for 8 and 9, 4 for 12, then 1, 1 for 13 and 14. With file
// 2, sector 12 is dropped as well and its INT4 never comes.
INSTANTIATE_TEST_SUITE_P(
    Cdrom, XaRouting,
    ::testing::Values(RouteCase{"FilterAutoPause", 0x8A, 1, {1, 1, 4}, true},
                      RouteCase{"Filter", 0x88, 1, {1, 1, 4, 1, 1}, false},
                      RouteCase{"FilterOtherFile", 0x88, 2, {1, 1, 1, 1}, false},
                      RouteCase{"NoFilter", 0x80, 1, {1, 1, 1, 1, 4, 1, 1}, false},
                      RouteCase{"NoFilterAutoPause", 0x82, 1, {1, 1, 1, 1, 4}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CdromTest, AudioSectorWithoutTheFilterIsDeliveredAsData) {
    mount(discs().xa.c_str());
    exchange(0x0E, {0xA0});  // whole sectors
    setloc(10);
    exchange(0x06);
    run_to_raise();
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    request_data();
    EXPECT_EQ(read_data(8),
              (std::vector<uint8_t>{0x00, 0x02, 0x10, 0x02, 0x01, 0x02, 0x64, kXaCoding}));
    // Reading goes on where the last call stopped: bytes 8 to 11 repeat the subheader, and byte 12
    // is the first of the audio data.
    EXPECT_EQ(read_data(4), (std::vector<uint8_t>{0x01, 0x02, 0x64, kXaCoding}));
    EXPECT_EQ(read_data(1)[0], 0x5A);
}

}  // namespace
}  // namespace cdrom_test
