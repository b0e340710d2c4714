// What idle skip asks of the controller while the guest polls a channel's
// control word: how long the word is sure to stand, the stores the transfers
// still make into RAM on their own, and reads counted as made.
#include <cstdint>
#include <vector>

#include "devices/dma/dma_test_support.h"
#include "devices/mdec/mdec_test_support.h"
#include "runtime/core/bus.h"
#include "runtime/core/device_probes.h"
#include "runtime/devices/dma/dma_internal.h"
#include "runtime/devices/mdec/mdec.h"

using namespace dma_test;

namespace {

constexpr uint32_t kIn = 0x20000, kOut = 0x40000;

class DmaIdleProbesTest : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        mdec_init();
        psx_cycle_count = 0;
    }
    void advance(uint32_t n) {
        psx_cycle_count += n;
        dma_advance(n);
    }
    static uint32_t steady(uint32_t address, uint32_t* value) {
        return g_core_device_probes.dma_chcr_steady(address, value);
    }
};

// A decode of three macroblocks at 15 bits: the input and output channels
// run together, then the output alone until its last word.
void start_decode() {
    std::vector<uint16_t> h;
    for (uint32_t m = 0; m < 3; m++) {
        std::vector<uint16_t> mb = mdec_test::zero_macroblock();
        mb[0] = uint16_t(0x0200 + 0x35 * m);
        h.insert(h.end(), mb.begin(), mb.end());
    }
    std::vector<uint32_t> words = mdec_test::pack(h);
    words.insert(words.begin(), mdec_test::decode_command(3, uint32_t(words.size())));
    for (size_t i = 0; i < words.size(); i++) set_ram_word(kIn + 4 * uint32_t(i), words[i]);
    start(1, kOut, 32u | (3u * 4u) << 16, kBusy | sync(1));
    start(0, kIn, 1u | uint32_t(words.size()) << 16, kBusy | kToDevice | sync(1));
}

// Every cycle of the decode, read the way the guest's poll reads, against
// what the probe said at every earlier one: no control word changes before
// the cycle the probe named, and the stores into RAM are the words left
// falling, one for one.
TEST_F(DmaIdleProbesTest, ControlWordsStandUntilTheCycleTheProbeNames) {
    start_decode();
    struct Seen {
        uint32_t chcr[2];
        uint32_t steady[2];
        uint32_t left;
        uint64_t stores;
    };
    std::vector<Seen> seen;
    for (uint32_t t = 0; t < 20000; t++) {
        Seen s{};
        for (uint32_t ch = 0; ch < 2; ch++) {
            uint32_t value = 0;
            s.steady[ch] = steady(chcr_addr(ch), &value);
            s.chcr[ch] = dma_read(chcr_addr(ch));
            EXPECT_EQ(value, s.chcr[ch]) << "cycle " << t;
        }
        s.left = g_core_device_probes.dma_ram_words_left();
        s.stores = g_guest_store_count;
        seen.push_back(s);
        advance(1);
    }
    ASSERT_EQ(seen.back().chcr[0] & kBusy, 0u) << "the input ended";
    ASSERT_EQ(seen.back().chcr[1] & kBusy, 0u) << "the output ended";
    EXPECT_EQ(seen.front().left, 3u * 4u * 32u);
    EXPECT_EQ(seen.back().left, 0u);
    // The next cycle at which each word reads otherwise (the end: never).
    std::vector<size_t> next_change[2];
    for (uint32_t ch = 0; ch < 2; ch++) {
        next_change[ch].assign(seen.size(), SIZE_MAX);
        for (size_t t = seen.size() - 1; t-- > 0;)
            next_change[ch][t] =
                seen[t + 1].chcr[ch] != seen[t].chcr[ch] ? t + 1 : next_change[ch][t + 1];
    }
    uint32_t longest = 0;
    for (size_t t = 0; t < seen.size(); t++) {
        for (uint32_t ch = 0; ch < 2; ch++) {
            const uint32_t s = seen[t].steady[ch];
            if ((seen[t].chcr[ch] & kBusy) != 0 && s > longest) longest = s;
            if (next_change[ch][t] != SIZE_MAX)
                ASSERT_LE(s, next_change[ch][t] - t) << "channel " << ch << " at cycle " << t
                                                     << " changed at " << next_change[ch][t];
        }
        if (t + 1 == seen.size()) break;
        ASSERT_EQ(seen[t + 1].stores - seen[t].stores, seen[t].left - seen[t + 1].left)
            << "cycle " << t;
    }
    // While the output runs alone its word stands until its last word.
    EXPECT_GE(longest, 14u * 32u);
}

// Not a control word, or a CD-ROM transfer under way (it waits on the
// drive's own events): no answer.
TEST_F(DmaIdleProbesTest, NoAnswerForOtherRegistersOrWhileTheDriveFeedsAChannel) {
    uint32_t value = 1;
    EXPECT_EQ(steady(madr_addr(1), &value), 0u);
    EXPECT_EQ(steady(0x1F8010F4u, &value), 0u);
    EXPECT_EQ(steady(chcr_addr(7), &value), 0u);
    EXPECT_EQ(steady(chcr_addr(2), &value), 0xFFFFFFFFu) << "nothing under way: it stands";
    EXPECT_EQ(value, dma_read(chcr_addr(2)));
    // Only channel 3's word waits on the drive; the others stand as before.
    g_dma.cdrom_async.active = 1;
    EXPECT_EQ(steady(chcr_addr(3), &value), 0u);
    EXPECT_EQ(steady(chcr_addr(2), &value), 0xFFFFFFFFu);
    g_dma.cdrom_async.active = 0;
    EXPECT_EQ(steady(chcr_addr(3), &value), 0xFFFFFFFFu);
}

// n reads counted through the probe leave the walk statistics as n reads
// made: only channel 2's word counts, in a walk or not.
TEST_F(DmaIdleProbesTest, ReadsCountedAsMadeMatchReadsMade) {
    struct Row {
        const char* what;
        uint32_t address;
        bool walking;
    };
    const Row rows[] = {{"channel 2, no walk", chcr_addr(2), false},
                        {"channel 2, in a walk", chcr_addr(2), true},
                        {"channel 1, in a walk", chcr_addr(1), true},
                        {"channel 2's address word", madr_addr(2), true}};
    constexpr uint64_t kReads = 37;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DmaGpuOtStats counted[2];
        uint32_t polls[2];
        for (int through_probe = 0; through_probe < 2; through_probe++) {
            SetUp();
            gpu_ot_polls_this_walk = 5;
            g_dma.gpu_linked_list.active = r.walking ? 1 : 0;
            DmaGpuOtStats base{};
            dma_debug_get_gpu_ot_stats(&base);
            if (through_probe)
                g_core_device_probes.dma_chcr_reads_made(r.address, kReads);
            else
                for (uint64_t i = 0; i < kReads; i++) (void)dma_read(r.address);
            dma_debug_get_gpu_ot_stats(&counted[through_probe]);
            counted[through_probe].reads_total -= base.reads_total;
            counted[through_probe].reads_in_walk -= base.reads_in_walk;
            polls[through_probe] = gpu_ot_polls_this_walk;
            g_dma.gpu_linked_list.active = 0;
        }
        EXPECT_EQ(counted[1].reads_total, counted[0].reads_total);
        EXPECT_EQ(counted[1].reads_in_walk, counted[0].reads_in_walk);
        EXPECT_EQ(polls[1], polls[0]);
        EXPECT_EQ(counted[0].reads_total, r.address == chcr_addr(2) ? kReads : 0u);
    }
}

}  // namespace
