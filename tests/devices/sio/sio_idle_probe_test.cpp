// What idle skip asks of the port while the guest polls its status word: how
// long the word is sure to stand, walked cycle by cycle through whole pad
// exchanges polled as the kernel's driver polls them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "runtime/core/device_probes.h"
#include "sio_harness.h"

using namespace sio_test;

namespace {

constexpr uint16_t kRxPresent = 0x0002, kAckLine = 0x0080, kIrq = 0x0200;

struct Seen {
    uint32_t stat;    // the word before this cycle's access
    uint32_t steady;  // the probe's answer at the same point
    bool stored;      // a store or a data read this cycle (each moves it)
};

struct WalkCase {
    const char* name;
    int port;
    std::vector<uint8_t> send;
    uint32_t poll_every;  // cycles between status reads
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// One selection, driven as the kernel's exchange does: write the byte, poll
// for a byte received, read it, poll for the acknowledge's interrupt (given up after a
// while: the last byte and an empty port never acknowledge), acknowledge it.
std::vector<Seen> walk(const WalkCase& c) {
    std::vector<Seen> seen;
    select(c.port);
    seen.push_back({sio_peek_stat(), 0, true});
    enum { kSend, kWaitRx, kWaitAck } phase = kSend;
    size_t next = 0;
    uint32_t waited = 0;
    for (uint32_t t = 0; t < 20000 && next <= c.send.size(); t++) {
        Seen s{};
        s.steady = g_core_device_probes.sio_stat_steady(&s.stat);
        EXPECT_EQ(s.stat, sio_peek_stat()) << c.name << " cycle " << t;
        if (phase == kSend) {
            if (next == c.send.size()) break;
            sio_write(kData, c.send[next++]);
            s.stored = true;
            phase = kWaitRx;
        } else if (t % c.poll_every == 0) {
            const uint32_t stat = sio_read(kStat);
            EXPECT_EQ(stat, s.stat) << c.name << " cycle " << t;
            if (phase == kWaitRx && (stat & kRxPresent)) {
                sio_read(kData);
                s.stored = true;
                phase = kWaitAck;
                waited = 0;
            } else if (phase == kWaitAck && (stat & kIrq)) {
                sio_write(kCtrl, (kSelectPort1 | (c.port ? kPort2 : 0)) | 0x10);
                i_stat &= ~0x80u;
                s.stored = true;
                phase = kSend;
            } else if (phase == kWaitAck && ++waited > 100) {
                phase = kSend;
            }
        }
        seen.push_back(s);
        sio_advance(1);
    }
    deselect();
    return seen;
}

class SioIdleProbe : public ::testing::TestWithParam<WalkCase> {
protected:
    void SetUp() override {
        reset_port();
        sio_set_legacy_cfg(0);
        sio_set_pad_connected(0, 1);
        sio_set_pad_state_slot(0, 0xFFF7);
    }
};

TEST_P(SioIdleProbe, StatusStandsUntilTheCycleTheProbeNames) {
    const WalkCase& c = GetParam();
    const std::vector<Seen> seen = walk(c);
    ASSERT_GT(seen.size(), 1000u);
    // The first cycle after t at which the word reads otherwise, unless a
    // store came first (the promise holds only while nothing is stored).
    uint32_t longest = 0, unsure = 0;
    for (size_t t = 1; t < seen.size(); t++) {
        const uint32_t s = seen[t].steady;
        if (s > longest && s != 0xFFFFFFFFu) longest = s;
        if (s == 0) unsure++;
        for (size_t u = t + 1; u < seen.size(); u++) {
            if (seen[u - 1].stored) break;
            if (seen[u].stat != seen[t].stat) {
                ASSERT_LE(uint64_t(s), u - t) << c.name << ": at cycle " << t << " the word "
                                              << seen[t].stat << " turns " << seen[u].stat;
                break;
            }
        }
    }
    // The probe names the byte's end: not a shy answer of a cycle or two.
    EXPECT_GE(longest, 1000u) << c.name;
    EXPECT_LT(unsure, seen.size() / 4) << c.name;
}

const WalkCase kWalks[] = {
    {"pad_read_polled_often", 0, {0x01, 0x42, 0x00, 0x00, 0x00}, 7},
    {"pad_read_polled_rarely", 0, {0x01, 0x42, 0x00, 0x00, 0x00}, 97},
    {"empty_port", 1, {0x01, 0x42}, 7},
};

INSTANTIATE_TEST_SUITE_P(Walks, SioIdleProbe, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

// A read itself moves the word while the acknowledge shows for its count of
// reads: the probe cannot promise a cycle then, and can again once it is gone.
TEST_F(SioIdleProbe, NoPromiseWhileReadsMoveTheWord) {
    select(0);
    sio_write(kData, 0x01);
    uint32_t value = 0;
    EXPECT_EQ(g_core_device_probes.sio_stat_steady(&value), 1088u);
    sio_advance(1088);
    EXPECT_EQ(g_core_device_probes.sio_stat_steady(&value), 170u) << "the acknowledge is due";
    sio_advance(170);
    ASSERT_NE(sio_peek_stat() & kAckLine, 0u);
    EXPECT_EQ(g_core_device_probes.sio_stat_steady(&value), 0u);
    sio_read(kStat);
    EXPECT_EQ(g_core_device_probes.sio_stat_steady(&value), 0u);
    sio_read(kStat);
    EXPECT_EQ(sio_peek_stat() & kAckLine, 0u) << "two reads see the acknowledge";
    EXPECT_EQ(g_core_device_probes.sio_stat_steady(&value), 0xFFFFFFFFu);
    EXPECT_EQ(value, sio_peek_stat());
}

}  // namespace
