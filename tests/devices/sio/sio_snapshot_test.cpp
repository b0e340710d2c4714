// The SIO save-state section: its layout and part ends, the older form,
// refusals that change nothing, and the restore rules of the pad reply and
// the card data index.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/device_probes.h"
#include "runtime/devices/sio/sio_internal.h"
#include "sio_harness.h"

using namespace sio_test;

namespace {

std::vector<uint8_t> take() {
    std::vector<uint8_t> s(sio_snapshot_bytes());
    EXPECT_EQ(sio_snapshot_write(s.data()), 1);
    return s;
}

uint32_t le32(const std::vector<uint8_t>& s, size_t at) {
    return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 |
           uint32_t(s[at + 3]) << 24;
}

void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = uint8_t(v >> (8 * i));
}

// Offsets of the stored form.
constexpr size_t kPadState = 12, kReplyLen = 28, kReplyIdx = 29;
constexpr size_t kCard = 34, kCardIdx = 34 + 4 + 4 + 1 + 2 + 1 + 1 + 128;
constexpr size_t kContext1 = 181, kContext2 = 324, kContextIdx = 4 + 1 + 2 + 1 + 1 + 128;
constexpr size_t kByteSeq = 533, kMotorMap = 537;

class SioSnapshot : public CardPortTest {
protected:
    void SetUp() override {
        CardPortTest::SetUp();
        sio_set_pad_connected(0, 1);
    }

    // A pad in configuration mode with a motor map, then a card read left
    // in its data phase.
    void busy_port() {
        transaction({0x01, 0x43, 0x00, 0x01, 0x00});
        transaction({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
        transaction({0x01, 0x42, 0x00, 0x40, 0x80});
        transaction({0x81, 0x52, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0}, 0, true);
        sio_write(kData, 0x00);
        sio_advance(500);  // a byte in transfer
    }
};

TEST_F(SioSnapshot, FreshPortLayoutAndPartEnds) {
    ASSERT_EQ(sio_snapshot_bytes(), 545u);
    const std::vector<uint8_t> s = take();
    EXPECT_EQ(s[1], 0xFF) << "rx data";
    EXPECT_EQ(s[2] | s[3] << 8, 0x0005) << "status";
    EXPECT_EQ(s[32] | s[33] << 8, 0xFFFF) << "no type request, sign-extended";
    EXPECT_EQ(s[kCard + 4 + 4 + 1 + 2 + 1 + 1 + 128 + 4 + 1], 0x08) << "card FLAG";
    EXPECT_EQ(s[kContext1 + 142], 0x08);
    EXPECT_EQ(s[kContext2 + 142], 0x08);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + kMotorMap, s.begin() + kMotorMap + 6),
              std::vector<uint8_t>(6, 0xFF));

    uint32_t ends[SIO_SNAPSHOT_PARTS] = {};
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(std::vector<uint32_t>(ends, ends + 5),
              (std::vector<uint32_t>{10, 34, 471, 529, 545}));
    EXPECT_EQ(ends[SIO_SNAPSHOT_PARTS - 1], sio_snapshot_bytes())
        << "the walk ends where the stated size does";
    sio_snapshot_section_ends(nullptr);
    EXPECT_EQ(sio_snapshot_write(nullptr), 1) << "a null buffer only counts";
}

TEST_F(SioSnapshot, RoundTripGivesIdenticalBytesAndTheSameAnswers) {
    busy_port();
    const std::vector<uint8_t> saved = take();
    EXPECT_EQ(le32(saved, kByteSeq), sio_get_seq());
    EXPECT_EQ(saved[kMotorMap + 1], 0x01);
    EXPECT_EQ(saved[543], 0x40);
    EXPECT_EQ(saved[544], 0x80);

    // Finish the exchange as the reference.
    std::vector<uint8_t> reference;
    sio_advance(588);
    reference.push_back(uint8_t(sio_read(kData)));
    sio_advance(170);
    for (int i = 0; i < 140; i++) reference.push_back(exchange(0x00).rx);

    reset_port();
    ASSERT_EQ(sio_snapshot_validate(saved.data(), saved.size()), 1);
    ASSERT_EQ(sio_snapshot_read(saved.data(), saved.size()), 1);
    EXPECT_EQ(take(), saved);
    std::vector<uint8_t> again;
    sio_advance(588);
    again.push_back(uint8_t(sio_read(kData)));
    sio_advance(170);
    for (int i = 0; i < 140; i++) again.push_back(exchange(0x00).rx);
    EXPECT_EQ(again, reference);
}

TEST_F(SioSnapshot, OlderFormTakesTheStandardMotorMap) {
    busy_port();
    const std::vector<uint8_t> saved = take();
    reset_port();
    ASSERT_EQ(sio_snapshot_read(saved.data(), 537), 1);
    const std::vector<uint8_t> s = take();
    EXPECT_TRUE(std::equal(s.begin(), s.begin() + 537, saved.begin()));
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + kMotorMap, s.end()),
              (std::vector<uint8_t>{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
}

TEST_F(SioSnapshot, RefusedSectionsChangeNothing) {
    busy_port();
    const std::vector<uint8_t> before = take();
    std::vector<uint8_t> other(546, 0x11);
    for (size_t i = 0; i < other.size(); i++) other[i] = uint8_t(i * 7);
    put32(other, kCardIdx, 5);
    put32(other, kContext1 + kContextIdx, 5);
    put32(other, kContext2 + kContextIdx, 5);

    auto with_index = [&](size_t at, uint32_t state, uint32_t index) {
        std::vector<uint8_t> s(other.begin(), other.begin() + 545);
        put32(s, at == kCardIdx ? kCard : at - kContextIdx, state);
        put32(s, at, index);
        return s;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"536 bytes", std::vector<uint8_t>(other.begin(), other.begin() + 536)},
        {"546 bytes", other},
        {"working index 129", with_index(kCardIdx, 0, 129)},
        {"port 1 context index 129", with_index(kContext1 + kContextIdx, 0, 129)},
        {"port 2 context index 0xFFFFFFFF", with_index(kContext2 + kContextIdx, 0, 0xFFFFFFFF)},
        {"index 128 while reading data", with_index(kCardIdx, 10, 128)},
        {"index 128 while writing data", with_index(kContext1 + kContextIdx, 14, 128)},
        {"index 127 at a write's first data byte", with_index(kCardIdx, 13, 127)},
    };
    EXPECT_EQ(sio_snapshot_validate(nullptr, 545), 0);
    EXPECT_EQ(sio_snapshot_read(nullptr, 545), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(sio_snapshot_validate(c.bytes.data(), c.bytes.size()), 0) << c.what;
        EXPECT_EQ(sio_snapshot_read(c.bytes.data(), c.bytes.size()), 0) << c.what;
        EXPECT_EQ(take(), before) << c.what;
    }
    // The edges that stay inside the buffer load.
    for (auto ok : {with_index(kCardIdx, 11, 128), with_index(kCardIdx, 10, 127),
                    with_index(kCardIdx, 13, 126)})
        EXPECT_EQ(sio_snapshot_validate(ok.data(), ok.size()), 1);
}

TEST_F(SioSnapshot, PacingCountdownsAreHeldToTheirRange) {
    busy_port();
    const std::vector<uint8_t> saved = take();
    const struct {
        uint32_t shift, ack, shift_loaded, ack_loaded;
    } cases[] = {
        {0xFFFFFFFF, 0x80000000, 0, 0},
        {0x7FFFFFFF, 0x7FFFFFFF, 1088, 1258},
        {588, 1258, 588, 1258},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> s = saved;
        put32(s, 480, c.shift);
        put32(s, 501, c.ack);
        ASSERT_EQ(sio_snapshot_read(s.data(), s.size()), 1);
        const std::vector<uint8_t> now = take();
        EXPECT_EQ(le32(now, 480), c.shift_loaded);
        EXPECT_EQ(le32(now, 501), c.ack_loaded);
        sio_advance(0x7FFFFFFF);
        EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu) << "the byte ends";
    }
}

// A byte restored with no cycles left ends at the port's next step, and the
// card's acknowledge raises the line a little after: the interrupt horizon
// names that end as it names any byte's, not "no interrupt coming", and the
// status probe promises nothing.
TEST_F(SioSnapshot, ARestoredByteWithNoCyclesLeftIsDueAtTheNextStep) {
    busy_port();
    std::vector<uint8_t> s = take();
    put32(s, 480, 0);
    ASSERT_EQ(sio_snapshot_read(s.data(), s.size()), 1);
    ASSERT_EQ(le32(take(), 480), 0u);
    i_stat &= ~0x80u;
    const uint32_t horizon = sio_cycles_to_irq(0xFF);
    uint32_t value = 0;
    EXPECT_EQ(g_core_device_probes.sio_stat_steady(&value), 0u);
    uint32_t t = 0;
    while ((i_stat & 0x80u) == 0 && t < 5000) {
        sio_advance(1);
        t++;
    }
    ASSERT_LT(t, 5000u) << "the card acknowledges the byte";
    EXPECT_LE(horizon, t);
}

TEST_F(SioSnapshot, PadReplyThatCannotGoOnStartsOver) {
    // Save in the middle of a pad read: addressed, command answered.
    select(0);
    exchange(0x01);
    exchange(0x42);
    const std::vector<uint8_t> mid = take();
    ASSERT_EQ(le32(mid, kPadState), 2u);

    const struct {
        const char* what;
        uint8_t len, idx;
        bool idle;
    } cases[] = {
        {"reply length 9", 9, 2, true},
        {"index at the length", 4, 4, true},
        {"index past the length", 4, 7, true},
        {"index inside the reply", 4, 2, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> s = mid;
        s[kReplyLen] = c.len;
        s[kReplyIdx] = c.idx;
        ASSERT_EQ(sio_snapshot_read(s.data(), s.size()), 1) << c.what;
        const std::vector<uint8_t> now = take();
        EXPECT_EQ(le32(now, kPadState), c.idle ? 0u : 2u) << c.what;
        if (c.idle) {
            EXPECT_EQ(now[kReplyLen], 0) << c.what;
            EXPECT_EQ(now[kReplyIdx], 0) << c.what;
            EXPECT_EQ(now[30], 0) << c.what << ": command";
        }
    }
    // Just addressed, no reply yet: the pad goes on with the command byte.
    reset_port();
    sio_set_pad_connected(0, 1);
    select(0);
    exchange(0x01);
    const std::vector<uint8_t> addressed = take();
    reset_port();
    ASSERT_EQ(sio_snapshot_read(addressed.data(), addressed.size()), 1);
    EXPECT_EQ(exchange(0x42).rx, 0x41);
}

}  // namespace

// A restored interrupt counts down by port accesses, so while it runs a read
// moves the line's next event; otherwise a read moves none, except the one
// access in 1024 that lets the debugger in.
TEST_F(SioSnapshot, ReadsMoveTheClocksEventsOnlyWhileARestoredCountdownRuns) {
    const auto moves = [](uint32_t address) {
        g_psx_clock_events_moved = 0;
        sio_read(address);
        return g_psx_clock_events_moved != 0;
    };
    // Line the access count up just past a debugger poll.
    int polls = 0;
    for (int i = 0; i < 1024; i++) polls += moves(kStat);
    EXPECT_EQ(polls, 1) << "one access in 1024 polls the debugger";

    sio_detail::g_sio.sio_irq_pending = true;
    sio_detail::g_sio.sio_irq_countdown = 3;
    i_stat = 0;
    const struct {
        uint32_t address;
        bool moved, raised;
    } reads[] = {
        {kStat, true, false},  // 3 -> 2
        {kData, true, false},  // 2 -> 1
        {kStat, true, true},   // 1 -> 0: the line is raised
        {kStat, false, true},  // over: nothing counts down
        {kData, false, true},
    };
    for (const auto& r : reads) {
        EXPECT_EQ(moves(r.address), r.moved) << std::hex << r.address;
        EXPECT_EQ((i_stat & 0x80) != 0, r.raised);
    }
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}
