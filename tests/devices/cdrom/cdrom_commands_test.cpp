// The command set: response bytes, interrupt codes and the cycles at which
// first and second responses reach the interrupt controller.
#include "devices/cdrom/cdrom_fixture.h"

namespace cdrom_test {
namespace {

// One row of the table: the drive's state, the command with its parameters, and the answers
// expected. The delay runs in cycles from the command write to the posting of the second response,
// without the 5,000 cycles that presentation adds, and has no effect when second is empty.
struct CommandCase {
    const char* name;
    bool disc;
    uint8_t cmd;
    std::vector<uint8_t> params;
    std::vector<uint8_t> first;
    uint32_t first_int;
    std::vector<uint8_t> second;  // empty: no second response
    uint32_t second_int;
    uint32_t delay;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandTable : public CdromTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTable, RespondsWithTheBytesAndInterruptsAtTheirCycles) {
    const CommandCase& c = GetParam();
    // SetUp has already mounted the two-track disc, so just the empty-drive rows change anything
    // here, and they do so before t0 is taken.
    if (!c.disc) eject();
    const uint64_t t0 = now();
    // Index 0 makes P2 the parameter port and P1 the command port. The parameters go first because
    // the command takes what the FIFO holds when it is written.
    cdrom_write(P0, 0);
    for (uint8_t p : c.params) cdrom_write(P2, p);
    cdrom_write(P1, c.cmd);

    // Visible at once, presented 5,000 cycles later.
    EXPECT_EQ(flag(), c.first_int);
    // response() reads until status bit 5 clears, so a surplus byte fails the comparison as surely
    // as a missing one.
    EXPECT_EQ(response(), c.first);
    // Fatal on failure, because the next line reads raises.back(), which needs an entry;
    // run_to_raise returns 0 when nothing was raised.
    ASSERT_EQ(run_to_raise(), t0 + 5000);
    EXPECT_EQ(raises.back().code, c.first_int);
    ack();

    if (c.second.empty()) {
        // Past the longest second response; before the end of the
        // one-second audio track that Play starts (its own INT4).
        run(32'000'000);
        EXPECT_EQ(raises.size(), 1u) << "no second response";
        EXPECT_EQ(flag(), 0);
        return;
    }
    // A second response due before the acknowledge is posted at it.
    const uint64_t posted = t0 + std::max<uint32_t>(c.delay, 5000);
    EXPECT_EQ(run_to_raise(), posted + 5000);
    EXPECT_EQ(raises.back().code, c.second_int);
    EXPECT_EQ(flag(), c.second_int);
    EXPECT_EQ(response(), c.second);
}

// Also expected by the overdue-response test below; the bisection log prints the same eight bytes
// in hex, ending 53,43,45,41.
const std::vector<uint8_t> kGetIdSecond = {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};

// Where the first response is INT5, its status byte has bit 0 set: 0x02 becomes 0x03 and an empty
// drive's 0x10 becomes 0x11. The names become test names through the lambda at the end, so they
// must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cdrom, CommandTable,
    ::testing::Values(
        CommandCase{"Getstat", true, 0x01, {}, {0x02}, 3, {}, 0, 0},
        CommandCase{"GetstatEmpty", false, 0x01, {}, {0x10}, 3, {}, 0, 0},
        CommandCase{"Getparam", true, 0x0F, {}, {0x02, 0x00, 0x00, 0x00, 0x00}, 3, {}, 0, 0},
        CommandCase{"TestVersion", true, 0x19, {0x20}, {0x94, 0x09, 0x19, 0xC0}, 3, {}, 0, 0},
        CommandCase{"TestOther", true, 0x19, {0x04}, {0x02}, 3, {}, 0, 0},
        CommandCase{"GetTN", true, 0x13, {}, {0x02, 0x01, 0x02}, 3, {}, 0, 0},
        CommandCase{"GetTNEmpty", false, 0x13, {}, {0x10, 0x01, 0x01}, 3, {}, 0, 0},
        // Disc end: 625 sectors + 150 = 00:10.
        CommandCase{"GetTDEnd", true, 0x14, {0x00}, {0x02, 0x00, 0x10}, 3, {}, 0, 0},
        CommandCase{"GetTDLeadOut", true, 0x14, {0xAA}, {0x02, 0x00, 0x10}, 3, {}, 0, 0},
        CommandCase{"GetTDNoParam", true, 0x14, {}, {0x02, 0x00, 0x10}, 3, {}, 0, 0},
        CommandCase{"GetTDTrack1", true, 0x14, {0x01}, {0x02, 0x00, 0x02}, 3, {}, 0, 0},
        // Track 2 starts at LBA 550: 700 sectors = 00:09.
        CommandCase{"GetTDTrack2", true, 0x14, {0x02}, {0x02, 0x00, 0x09}, 3, {}, 0, 0},
        CommandCase{"GetTDMissingTrack", true, 0x14, {0x05}, {0x02, 0x00, 0x02}, 3, {}, 0, 0},
        CommandCase{"GetTDEmpty", false, 0x14, {0x01}, {0x11, 0x80}, 5, {}, 0, 0},
        CommandCase{"GetID", true, 0x1A, {}, {0x02}, 3, kGetIdSecond, 2, 33868},
        CommandCase{"GetIDEmpty", false, 0x1A, {}, {0x10}, 3, {0x18, 0x80}, 5, 33868},
        CommandCase{"ReadTOC", true, 0x1E, {}, {0x02}, 3, {0x02}, 2, 30'000'000},
        CommandCase{"Init", true, 0x0A, {}, {0x02}, 3, {0x02}, 2, 131072},
        CommandCase{"MotorOnAlreadyOn", true, 0x07, {}, {0x03, 0x20}, 5, {}, 0, 0},
        CommandCase{"Stop", true, 0x08, {}, {0x02}, 3, {0x00}, 2, 30000},
        CommandCase{"PauseIdle", true, 0x09, {}, {0x02}, 3, {0x02}, 2, 5000},
        CommandCase{"SeekLNear", true, 0x15, {}, {0x42}, 3, {0x22}, 2, 2048},
        CommandCase{"SeekPNear", true, 0x16, {}, {0x42}, 3, {0x22}, 2, 2048},
        CommandCase{"SeekLEmpty", false, 0x15, {}, {0x15}, 5, {}, 0, 0},
        CommandCase{"ReadNEmpty", false, 0x06, {}, {0x11}, 5, {}, 0, 0},
        CommandCase{"ReadSEmpty", false, 0x1B, {}, {0x11}, 5, {}, 0, 0},
        CommandCase{"PlayAudioTrack", true, 0x03, {0x02}, {0x82}, 3, {}, 0, 0},
        CommandCase{"PlayDataTrack", true, 0x03, {0x01}, {0x03, 0x10}, 5, {}, 0, 0},
        CommandCase{"PlayMissingTrack", true, 0x03, {0x07}, {0x03, 0x10}, 5, {}, 0, 0},
        CommandCase{"PlayEmpty", false, 0x03, {}, {0x11}, 5, {}, 0, 0},
        CommandCase{"Mute", true, 0x0B, {}, {0x02}, 3, {}, 0, 0},
        CommandCase{"Demute", true, 0x0C, {}, {0x02}, 3, {}, 0, 0},
        // Before any sector: the read position as it stands, mode byte 2.
        CommandCase{"GetlocLNothingRead", true, 0x10, {}, {0, 0, 0, 2, 0, 0, 0, 0}, 3, {}, 0, 0},
        CommandCase{"GetlocPNothingRead", true, 0x11, {}, {1, 1, 0, 0, 0, 0, 0, 0}, 3, {}, 0, 0},
        CommandCase{"NotImplemented00", true, 0x00, {}, {0x03}, 5, {}, 0, 0},
        CommandCase{"NotImplemented1D", true, 0x1D, {}, {0x03}, 5, {}, 0, 0},
        CommandCase{"NotImplementedFF", true, 0xFF, {}, {0x03}, 5, {}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Up to sixteen sectors cost 2,048 cycles and seventeen cost 1,806,336. The steps move 100, 16, 17
// and 0 sectors, so they alternate far, near, far, near.
TEST_F(CdromTest, SetlocSixteenSectorsAwayIsANearSeekSeventeenFar) {
    struct Step {
        uint32_t lba;
        uint32_t delay;
    };
    // The distance counts from the previous target while nothing was read.
    bool first = true;
    for (Step st : {Step{100, 1806336}, Step{116, 2048}, Step{133, 1806336}, Step{133, 2048}}) {
        setloc(st.lba);
        // Taken after setloc, which itself lets 5,000 cycles pass.
        const uint64_t t0 = now();
        // Seeking (bit 6) replaces reading (bit 7 kept clear); bit 5 stays from the last seek.
        EXPECT_EQ(exchange(0x15), std::vector<uint8_t>{uint8_t(first ? 0x42 : 0x62)});
        first = false;
        // exchange has run 5,000 cycles and acknowledged INT3 by now. A near seek is therefore
        // overdue and raised at t0 + 10,000, a far one at t0 + 1,811,336.
        EXPECT_EQ(run_to_raise(), t0 + std::max<uint32_t>(st.delay, 5000) + 5000) << st.lba;
        EXPECT_EQ(response(), std::vector<uint8_t>{0x22});
        // Without this the next Setloc would queue behind INT2 and the INT3 check in exchange
        // would fail.
        ack();
    }
}

TEST_F(CdromTest, SetlocWithTwoParametersChangesNothing) {
    setloc(300);
    // The short Setloc is still answered with INT3, which exchange checks; it is the target that
    // must stay at 300.
    exchange(0x02, {0x00, 0x05});
    std::vector<uint8_t> p = exchange(0x11);  // GetlocP reports the target before any read
    // Track 1, index 1, then two BCD times: LBA 300 is 4 seconds into the track (300 / 75) and 6
    // seconds on the disc (450 / 75).
    EXPECT_EQ(p, (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x04, 0x00, 0x00, 0x06, 0x00}));
}

TEST_F(CdromTest, CommandWrittenWhileAnInterruptIsPendingWaitsForTheAcknowledge) {
    command(0x01);
    // Setloc to 00:06:00 is queued with the parameters present now.
    command(0x02, {0x00, 0x06, 0x00});
    EXPECT_EQ(cdrom_read(P0) & 0x80, 0x80u) << "busy bit while queued";
    EXPECT_EQ(cdrom_read(P0) & 0x08, 0x08u) << "parameter FIFO emptied by queueing";
    cdrom_write(P2, 0x77);  // a later parameter is not the queued command's
    // The fake lists commands as they start, so the queued 0x02 is absent here and appears right
    // after the acknowledge.
    EXPECT_EQ(cdrom_fake().enqueued, std::vector<uint32_t>{0x01});
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
    EXPECT_EQ(cdrom_read(P1), 0u) << "reading past the last response byte";
    EXPECT_EQ(cdrom_read(P0) & 0x20, 0u);

    // Time alone must not start the queued command, however long the guest waits.
    run(100000);
    ack();
    EXPECT_EQ(cdrom_fake().enqueued, (std::vector<uint32_t>{0x01, 0x02}));
    EXPECT_EQ(cdrom_read(P0) & 0x80, 0u);
    EXPECT_EQ(flag(), 3);
    run(5000);
    ack();
    std::vector<uint8_t> p = exchange(0x11);
    // The target of 00:06:00 shows that Setloc ran with its own three bytes and that the later
    // 0x77 did not join them.
    EXPECT_EQ(p, (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x04, 0x00, 0x00, 0x06, 0x00}));
}

TEST_F(CdromTest, AMaskedInterruptWaitsInTheFlagUntilEnabled) {
    // With index 1, P2 is the interrupt enable register. The mask holds back the line, not the
    // posting, so the flag still reads 3.
    cdrom_write(P0, 1);
    cdrom_write(P2, 0x00);  // enable nothing
    command(0x01);
    run(50000);
    EXPECT_TRUE(raises.empty());
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu) << "nothing to wake for while masked";
    cdrom_write(P0, 1);
    cdrom_write(P2, 0x01);  // INT3 is shown by enable bit 0 (3 & 1)
    const uint64_t t = now();
    // The horizon is 0 once the interrupt is enabled, so step_once calls cdrom_advance(0) and logs
    // the raise before it moves the clock.
    EXPECT_EQ(run_to_raise(), t) << "raised at the next presentation check";
    EXPECT_EQ(cdrom_cycles_to_irq(0xFB), 0xFFFFFFFFu) << "mask without line 2";
}

TEST_F(CdromTest, AcknowledgeOfFirstResponsePostsAnOverdueSecondAtOnce) {
    const uint64_t t0 = now();
    command(0x1A);
    run(40000);  // second response due at 33,868 while INT3 waits
    EXPECT_EQ(flag(), 3);
    ack();
    EXPECT_EQ(flag(), 2) << "INT2 visible at the acknowledge";
    EXPECT_EQ(response(), kGetIdSecond);
    // Presentation counts from the acknowledge and not from the due cycle: 40,000 + 5,000 gives t0
    // + 45,000, whereas 33,868 + 5,000 would already have passed.
    EXPECT_EQ(run_to_raise(), t0 + 40000 + 5000);
}

TEST_F(CdromTest, NewCommandCancelsAnArmedSecondResponse) {
    exchange(0x1A);
    // Issued 5,000 cycles after GetID, well before its second response is due at 33,868. The two
    // raises counted below are the two INT3s.
    exchange(0x01);
    run(40'000'000);
    EXPECT_EQ(raises.size(), 2u);
    EXPECT_EQ(flag(), 0);
    // The same for ReadTOC.
    exchange(0x1E);
    // A third of the way to ReadTOC's second response at 30,000,000 cycles; the run after the next
    // command goes far beyond that point.
    run(10'000'000);
    exchange(0x0C);
    run(40'000'000);
    EXPECT_EQ(raises.size(), 4u);
}

TEST_F(CdromTest, InitKeepsTheModeAndSetmodeGetparamRoundTrip) {
    exchange(0x0E, {0xA0});
    exchange(0x0D, {0x01, 0x02});
    exchange(0x0A);
    // Init's INT2 comes after 131,072 cycles. It has to be taken first, since a new command would
    // cancel it, as the test above shows.
    run_to_raise();
    ack();
    EXPECT_EQ(exchange(0x0F), (std::vector<uint8_t>{0x02, 0xA0, 0x00, 0x01, 0x02}));
}

TEST_F(CdromTest, ParameterFifoHoldsSixteenBytesAndTheAcknowledgeCanClearIt) {
    cdrom_write(P0, 0);
    EXPECT_EQ(cdrom_read(P0) & 0x18, 0x18u) << "empty and not full";
    // The status's two FIFO bits by the bytes written so far.
    for (int i = 0; i < 17; i++) {
        cdrom_write(P2, uint8_t(i));
        // Bit 3 (empty) drops with the first byte and bit 4 (not full) with the sixteenth, at i =
        // 15. The seventeenth leaves both bits and the count of 16 unchanged.
        const uint32_t want = i < 15 ? 0x10u : 0x00u;
        EXPECT_EQ(cdrom_read(P0) & 0x18, want) << i + 1 << " bytes written";
    }
    EXPECT_EQ(cdrom::s.param_count, 16);
    // Bit 6 alone acknowledges no interrupt; it empties the parameter FIFO.
    ack(0x40);
    EXPECT_EQ(cdrom_read(P0) & 0x08, 0x08u);
}

TEST_F(CdromTest, PauseTakesLongerFurtherIntoTheDisc) {
    // A stream at LBA 200 at single speed: 2 x (1,124,584 + 200 x 42,596 / 4,500).
    setloc(200);
    exchange(0x06);
    run_to_raise();  // the first sector
    // The sector's INT1 must go before Pause is sent, or Pause would be queued instead of run.
    ack();
    const uint64_t t0 = now();
    EXPECT_EQ(exchange(0x09), std::vector<uint8_t>{0x02})
        << "reading bit cleared before the answer";
    // The division is done in integers: 201 x 42,596 / 4,500 is 1,902, so the delay is 2 x
    // 1,126,486 = 2,252,972 cycles.
    const uint32_t delay = 2 * (1124584 + 201 * 42596 / 4500);  // reading LBA 201 next
    EXPECT_EQ(run_to_raise(), t0 + delay + 5000);
    EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
}

}  // namespace
}  // namespace cdrom_test
