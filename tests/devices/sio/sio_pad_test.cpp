/*
 * Drives the pad on the first port byte by byte and checks what comes back, which bytes are
 * acknowledged and when each event falls. The table and configuration tests work in whole
 * selections, so each command runs from select to deselect and its effect shows in the next one.
 * The timing tests write the registers directly and advance the clock by hand. Pad mode, lock,
 * motor map and pending interrupt live in the port and carry over between transactions, so the
 * order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sio_harness.h"

using namespace sio_test;

namespace {

class SioPad : public ::testing::Test {
protected:
    void SetUp() override {
        reset_port();
        sio_set_legacy_cfg(0);
        sio_set_pad_connected(0, 1);
        // Buttons read as 0 when held and the low byte is sent first, so 0xFFF7 appears in the
        // replies as 0xF7, 0xFF.
        sio_set_pad_state_slot(0, 0xFFF7);  // START held
        // Four different values make the stick order visible: the pad answers 0x33, 0x44, 0x11,
        // 0x22. Setting them leaves the pad digital, so a plain read still ends after the buttons.
        sio_set_pad_sticks(0, 0x11, 0x22, 0x33, 0x44);
    }
};

struct PadCase {
    const char* name;
    // Runs after the fixture's SetUp and before the bytes are sent, so it may itself run
    // transactions.
    std::function<void()> setup;
    std::vector<uint8_t> send;
    std::vector<uint8_t> expect_rx;
    // One entry per byte sent. The last byte of a complete reply gets no acknowledge, which is how
    // the pad says that it has nothing more.
    std::vector<bool> expect_ack;
};

// The fourth byte, 0x01, asks for configuration mode. This exchange is still answered under the
// old ID; 0xF3 shows from the next selection on.
void enter_config() { transaction({0x01, 0x43, 0x00, 0x01, 0x00}); }

TEST_F(SioPad, ExchangesAnswerAsTheConsolePadDoes) {
    // The second reply byte is the ID, and its low digit counts the halfwords after 0x5A: 0x41
    // gives 3 + 2 = 5 bytes in all, 0x73 and 0xF3 give 3 + 6 = 9.
    const std::vector<PadCase> cases = {
        {"digital read",
         [] {},
         {0x01, 0x42, 0x00, 0x00, 0x00},
         {0xFF, 0x41, 0x5A, 0xF7, 0xFF},
         {1, 1, 1, 1, 0}},
        {"analog read, right stick first",
         [] { sio_set_pad_analog(0, 1, 0x11, 0x22, 0x33, 0x44); },
         {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0x73, 0x5A, 0xF7, 0xFF, 0x33, 0x44, 0x11, 0x22},
         {1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"entering configuration on a digital pad",
         [] {},
         {0x01, 0x43, 0x00, 0x01, 0x00},
         {0xFF, 0x41, 0x5A, 0xF7, 0xFF},
         {1, 1, 1, 1, 0}},
        {"read in configuration mode",
         enter_config,
         {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0xF7, 0xFF, 0x33, 0x44, 0x11, 0x22},
         {1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"get type, digital",
         enter_config,
         {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00},
         {1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"get type, analog",
         [] {
             // Analog has to be set before the query: it turns the fifth reply byte from 0x00 to
             // 0x01.
             sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
             enter_config();
         },
         {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00},
         {1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"constant 0x4C",
         enter_config,
         {0x01, 0x4C, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00},
         {1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"configuration command outside configuration mode",
         [] {},
         {0x01, 0x45, 0x00},
         {0xFF, 0xFF, 0xFF},
         {1, 0, 0}},
        {"legacy: 0x43 does not enter configuration, 0x45 still answered",
         [] {
             sio_set_legacy_cfg(1);
             transaction({0x01, 0x43, 0x00, 0x01});
         },
         {0x01, 0x42, 0x00, 0x00, 0x00},
         {0xFF, 0x41, 0x5A, 0xF7, 0xFF},
         {1, 1, 1, 1, 0}},
        {"legacy get type",
         [] { sio_set_legacy_cfg(1); },
         {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00},
         {1, 1, 1, 1, 1, 1, 1, 1, 0}},
        {"no pad connected",
         [] { sio_set_pad_connected(0, 0); },
         {0x01, 0x42},
         {0xFF, 0xFF},
         {0, 0}},
        {"unknown command", [] {}, {0x01, 0x99, 0x00}, {0xFF, 0xFF, 0xFF}, {1, 0, 0}},
        {"bytes after the reply ended",
         [] {},
         {0x01, 0x42, 0, 0, 0, 0},
         {0xFF, 0x41, 0x5A, 0xF7, 0xFF, 0xFF},
         {1, 1, 1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        // The framework calls SetUp once per test, not per row. Without this call, configuration
        // mode, the legacy setting or a disconnected pad would leak into the next row.
        SetUp();
        c.setup();
        auto r = transaction(c.send);
        EXPECT_EQ(rx_of(r), c.expect_rx) << c.name;
        EXPECT_EQ(acks_of(r), c.expect_ack) << c.name;
    }
}

TEST_F(SioPad, PortTwoHasNoPad) {
    auto r = transaction({0x01, 0x42}, 1);
    EXPECT_EQ(r[0].rx, 0xFF);
    EXPECT_FALSE(r[0].ack);
}

TEST_F(SioPad, ConfigurationLeaveAndAnalogLock) {
    enter_config();
    // The fourth byte picks the mode (0x01 is analog) and the fifth the lock: 0x03 locks, 0x02
    // further down unlocks.
    transaction({0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});  // analog, locked
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    transaction({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});  // leave configuration
    sio_request_pad_type(0, 0);
    transaction({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_analog(0), 1) << "a locked pad ignores the host's type request";
    auto r = transaction({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(r[1].rx, 0x73);

    // Unlocked, a request is applied at the next exchange start (setting
    // the mode by command cancels one made before).
    enter_config();
    transaction({0x01, 0x44, 0x00, 0x01, 0x02, 0, 0, 0, 0});
    transaction({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    sio_request_pad_type(0, 0);
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    transaction({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_analog(0), 0);
}

TEST_F(SioPad, MotorMapRoutesReadParametersToMotors) {
    transaction({0x01, 0x42, 0x00, 0x40, 0x80});  // initial map drives nothing
    // Starting from 1 proves that the call writes the zeros itself.
    uint8_t small = 1, large = 1;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(large, 0);

    enter_config();
    // Each byte from the fourth on assigns one parameter of the read command: 0x00 sends the first
    // to the small motor, 0x01 the second to the large one, and 0xFF sends it nowhere. The next
    // read's 0x40 therefore comes back as the return value and its 0x80 in large.
    transaction({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    transaction({0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    transaction({0x01, 0x42, 0x00, 0x40, 0x80});
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0x40);
    EXPECT_EQ(large, 0x80);
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
    EXPECT_EQ(large, 0);
}

TEST_F(SioPad, SecondByteWaitsInTheBufferAndAThirdIsDropped) {
    select(0);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);
    sio_write(kData, 0x00);  // dropped: one in transfer, one buffered
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 1088u);
    sio_advance(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    // The buffered byte started as the first one ended, so two events are now pending, 170 and
    // 1,088 cycles away; the nearer one is reported.
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 170u);  // acknowledge of the first byte
    sio_advance(1087);
    EXPECT_EQ(sio_peek_rx_data(), 0xFF);
    sio_advance(1);
    EXPECT_EQ(sio_peek_rx_data(), 0x41) << "second byte completes 1,088 cycles after the first";
    sio_advance(170);
    // Longer than the 1,088 + 170 cycles a further byte would need, so a queued one would have
    // shown itself.
    sio_advance(5000);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu) << "no third byte was ever sent";
}

TEST_F(SioPad, AcknowledgeBitStaysForTwoStatusReadsAndInterruptFollows) {
    select(0);
    sio_write(kData, 0x01);
    sio_advance(1088);
    EXPECT_EQ(sio_read(kStat) & 0x80, 0u);
    EXPECT_EQ(i_stat & 0x80, 0u) << "no interrupt before the acknowledge delay";
    sio_advance(170);
    EXPECT_EQ(g_fake_irq_raises[7], 1u);
    // Each sio_read of the status uses up one of the two sightings, so an extra read here would
    // break the checks below. The read before the delay did not count, and the later checks peek
    // instead.
    EXPECT_NE(sio_read(kStat) & 0x280, 0u);
    EXPECT_NE(sio_read(kStat) & 0x80, 0u);
    EXPECT_EQ(sio_read(kStat) & 0x80, 0u);

    // Control bit 4 clears bits 7 and 9 at once.
    sio_write(kData, 0x42);
    sio_advance(1088 + 170);
    EXPECT_NE(sio_peek_stat() & 0x280, 0u);
    sio_write(kCtrl, kSelectPort1 | 0x10);
    EXPECT_EQ(sio_peek_stat() & 0x280, 0u);
}

TEST_F(SioPad, FallingTransmitEnableCancelsTheTransfer) {
    select(0);
    sio_write(kData, 0x01);
    sio_advance(500);
    sio_write(kCtrl, 0x1002);  // transmit enable falls, still selected
    sio_advance(10000);
    EXPECT_EQ(g_fake_irq_raises[7], 0u);
    // Both transmitter-ready bits are set, as on a fresh port: the cancelled byte does not leave
    // it busy.
    EXPECT_EQ(sio_peek_stat() & 0x05, 0x05u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(SioPad, HorizonIgnoresTheSerialLineWhenMasked) {
    select(0);
    sio_write(kData, 0x01);
    // The argument is an interrupt mask, and 0x7F leaves out bit 7, the serial line.
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
}

TEST_F(SioPad, WritesWithTransmitDisabledSendNothing) {
    sio_write(kCtrl, 0x1002);
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    sio_advance(5000);
    EXPECT_EQ(sio_get_seq(), 0u);
}

}  // namespace

namespace {

// The clock leaves the port behind at the status, mode, control and baud
// reads: short of the port's next event its step only counts down, so a read
// must give the same value, and leave the same state once the port is
// brought up, whether it was made before or after the step. Cut inside each
// gap of a pad poll and of a card read, both orders are run from one state.
TEST_F(SioPad, StatusReadsDoNotDependOnHowFarThePortCounted) {
    sio_set_pad_connected(1, 1);
    auto snapshot = [&] {
        std::vector<uint8_t> b(sio_snapshot_bytes());
        EXPECT_EQ(sio_snapshot_write(b.data()), 1);
        return b;
    };
    int compared = 0;
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{0x01, 0x42, 0x00, 0x00, 0x00},
          std::vector<uint8_t>{0x81, 0x52, 0x00, 0x00, 0x00, 0x3F}}) {
        select(0);
        for (size_t i = 0; i < bytes.size(); i++) {
            sio_write(kData, bytes[i]);
            // Consumes a second byte, so i stays even at the top of the loop: five bytes go out as
            // 2, 2 and 1.
            if (i + 1 < bytes.size() && i % 2 == 0) sio_write(kData, bytes[++i]);  // one buffered
            // Two acknowledged bytes make at most four events, at 1,088, 1,258, 2,176 and 2,346
            // cycles.
            for (int gaps = 0; gaps < 4; gaps++) {
                const uint32_t h = sio_cycles_to_irq(0xFFFFFFFFu);
                if (h == 0xFFFFFFFFu) break;
                for (const uint32_t reg : {kStat, kStat + 4, kCtrl, kStat + 10}) {
                    for (const uint32_t cut : {1u, h / 2, h - 1}) {
                        // A cut must fall strictly inside the gap, since the event itself may
                        // change the word. For h = 170 the cuts are 1, 85 and 169; for h = 1 none
                        // is left.
                        if (cut == 0 || cut >= h) continue;
                        const std::vector<uint8_t> at = snapshot();
                        const uint32_t behind = sio_read(reg);
                        sio_advance(int(cut));
                        const std::vector<uint8_t> lazy = snapshot();
                        // Back to the common starting state for the opposite order, step first and
                        // then read.
                        ASSERT_EQ(sio_snapshot_read(at.data(), at.size()), 1);
                        sio_advance(int(cut));
                        const uint32_t current = sio_read(reg);
                        EXPECT_EQ(behind, current) << std::hex << reg << " cut " << std::dec << cut;
                        EXPECT_TRUE(lazy == snapshot())
                            << std::hex << reg << " cut " << std::dec << cut << ": the states part";
                        // Undoes the step and the read, so that the next cut starts from the same
                        // point and the full step of h below lands on the event.
                        ASSERT_EQ(sio_snapshot_read(at.data(), at.size()), 1);
                        compared++;
                    }
                }
                sio_advance(int(h));  // the event's own cycle ends the gap
            }
            // Clears a pending interrupt before the next bytes are written.
            if (sio_read(kStat) & 0x200) sio_write(kCtrl, kSelectPort1 | 0x10);
        }
        deselect();
    }
    // Each full gap gives 4 registers times 3 cuts, 12 comparisons, so this demands more than five
    // gaps and fails if the loops broke off early.
    EXPECT_GT(compared, 60);
}

}  // namespace
