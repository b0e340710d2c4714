// The channels that move over time (MDEC in and out, CD-ROM) stepped the way
// the device scheduler steps them: up to the controller's next event at
// once, the event's own cycle alone, and interrupted anywhere before it (a
// port read brings the devices up to date). Every stop must find the state
// that moving cycle by cycle leaves, and the next event must come nearer by
// exactly the cycles stepped.
#include <cstring>
#include <functional>
#include <vector>

#include "devices/dma/dma_test_support.h"
#include "devices/mdec/mdec_test_support.h"
#include "runtime/core/bus.h"
#include "runtime/devices/mdec/mdec.h"

using namespace dma_test;

namespace {

constexpr uint32_t kIn = 0x20000, kOut = 0x40000, kOutBytes = 0x2000;

// A quantisation table command, then decodes of n macroblocks at a depth.
std::vector<uint32_t> quant_command() {
    std::vector<uint32_t> w{0x40000001u};
    for (uint32_t i = 0; i < 32; i++) w.push_back(0x01010101u * (i % 7 + 1));
    return w;
}
std::vector<uint32_t> decode(uint32_t depth, uint32_t macroblocks) {
    std::vector<uint16_t> h;
    for (uint32_t m = 0; m < macroblocks; m++) {
        std::vector<uint16_t> mb = mdec_test::zero_macroblock();
        mb[0] = uint16_t(0x0100 + 0x21 * m);  // a different DC in each
        h.insert(h.end(), mb.begin(), mb.end());
    }
    std::vector<uint32_t> w = mdec_test::pack(h);
    w.insert(w.begin(), mdec_test::decode_command(depth, uint32_t(w.size())));
    return w;
}

void lay_out_forward(const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); i++) set_ram_word(kIn + 4 * uint32_t(i), words[i]);
}

struct Observed {
    DmaDebugState dma;
    MdecDebugState mdec;
    std::vector<uint8_t> out;
    size_t irqs;
};

Observed observe() {
    Observed o{};
    dma_debug_get_state(&o.dma);
    mdec_debug_get_state(&o.mdec);
    o.mdec.last_status = 0;  // a status read only
    o.out.assign(memory_get_ram_ptr() + kOut, memory_get_ram_ptr() + kOut + kOutBytes);
    o.irqs = g_fake_dma.irqs.size();
    return o;
}

void expect_same(const Observed& a, const Observed& b, uint64_t cycle) {
    SCOPED_TRACE(testing::Message() << "at cycle " << cycle);
    EXPECT_EQ(std::memcmp(&a.dma, &b.dma, sizeof a.dma), 0);
    EXPECT_EQ(std::memcmp(&a.mdec, &b.mdec, sizeof a.mdec), 0);
    EXPECT_TRUE(a.out == b.out);
    EXPECT_EQ(a.irqs, b.irqs);
}

// Something the CPU does at a given cycle, between two steps.
struct Action {
    uint32_t at;
    std::function<void()> act;
};

struct Case {
    const char* what;
    std::function<void()> setup;
    std::vector<Action> actions;
    uint32_t cycles;
    uint32_t idle_at_end;  // channels (a bit each) the case ends or cancels
    size_t irqs_at_end;
};

class DmaSteppingTest : public DmaTest {
protected:
    void reset(const std::function<void()>& setup) {
        DmaTest::SetUp();
        mdec_init();
        psx_cycle_count = 0;
        setup();
    }
    void advance(uint32_t n) {
        psx_cycle_count += n;
        dma_advance(n);
    }
    static void act_at(const Case& c, uint32_t pos) {
        for (const Action& a : c.actions)
            if (a.at == pos) a.act();
    }
    // The cycles from pos to the next action (or the end).
    static uint32_t to_next_action(const Case& c, uint32_t pos) {
        uint32_t t = c.cycles - pos;
        for (const Action& a : c.actions)
            if (a.at > pos && a.at - pos < t) t = a.at - pos;
        return t;
    }

    // The reference: one cycle at a time, the state after every cycle. It
    // must reach the ends the case is about.
    std::vector<Observed> cycle_by_cycle(const Case& c) {
        reset(c.setup);
        std::vector<Observed> at{observe()};
        for (uint32_t pos = 0; pos < c.cycles; pos++) {
            act_at(c, pos);
            advance(1);
            at.push_back(observe());
        }
        for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++)
            if (c.idle_at_end >> ch & 1)
                EXPECT_EQ(at.back().dma.ch[ch].chcr & kBusy, 0u) << "channel " << ch;
        EXPECT_EQ(at.back().irqs, c.irqs_at_end);
        return at;
    }

    // As the scheduler: to the next event, its cycle alone, and cut short
    // by reads that come every `poll` cycles (0: none) and by the actions.
    void by_events(const Case& c, uint32_t poll, const std::vector<Observed>& reference) {
        reset(c.setup);
        uint32_t pos = 0;
        int stops = 0;
        while (pos < c.cycles) {
            act_at(c, pos);
            const uint32_t r = dma_cycles_to_internal_event();
            ASSERT_GE(r, 1u);
            uint32_t t = to_next_action(c, pos);
            if (poll && t > poll - pos % poll) t = poll - pos % poll;
            const uint32_t n = r < t ? r : t;
            if (n < r) {
                advance(n);
                ASSERT_EQ(dma_cycles_to_internal_event(), r == 0xFFFFFFFFu ? r : r - n)
                    << "the next event did not come nearer by the cycles stepped, at " << pos;
            } else if (n == 1) {
                advance(1);
            } else {
                advance(n - 1);
                expect_same(reference[pos + n - 1], observe(), pos + n - 1);
                advance(1);
            }
            pos += n;
            stops++;
            expect_same(reference[pos], observe(), pos);
            if (HasFailure()) return;
        }
        if (poll != 1) EXPECT_LT(stops, int(c.cycles)) << "never stepped more than a cycle at once";
    }

    std::vector<Case> cases();
};

std::vector<Case> DmaSteppingTest::cases() {
    const std::vector<uint32_t> quant = quant_command();
    const std::vector<uint32_t> first = decode(3, 2);   // 15-bit: 256 words out
    const std::vector<uint32_t> second = decode(2, 1);  // 24-bit: 192 words out
    std::vector<uint32_t> stream = quant;
    stream.insert(stream.end(), first.begin(), first.end());
    stream.insert(stream.end(), second.begin(), second.end());
    const uint32_t in_words = uint32_t(stream.size());
    // The MDEC fed by the CPU through its data port.
    auto send = [](std::vector<uint32_t> words) {
        return [words] {
            for (uint32_t w : words) mdec_write(mdec_test::kData, w);
        };
    };
    std::vector<uint32_t> quant_and_first = quant;
    quant_and_first.insert(quant_and_first.end(), first.begin(), first.end());

    return {
        {"output waiting first, draining both decodes between the inputs",
         [=] {
             lay_out_forward(stream);
             dma_write(kDicr, 0x00830000);
             start(1, kOut, 0x00140020, kBusy | sync(1));  // 640 words
             start(0, kIn, in_words, kBusy | kToDevice | sync(0));
         },
         {},
         in_words + 14 * 448 + 400,
         1u << 0,
         1},
        {"output ends before the decode's output does",
         [=] {
             lay_out_forward(stream);
             dma_write(kDicr, 0x00830000);
             start(0, kIn, in_words, kBusy | kToDevice | sync(0));
             start(1, kOut, 0x00030020, kBusy | sync(1));  // 96 words
         },
         {},
         in_words + 14 * 96 + 300,
         1u << 1,
         1},
        {"input stepping back one word at a time",
         [=] {
             for (size_t i = 0; i < stream.size(); i++)
                 set_ram_word(kIn + 0x1000 - 4 * uint32_t(i), stream[i]);
             start(0, kIn + 0x1000, in_words, kBusy | kToDevice | kStepBack | sync(0));
             start(1, kOut, 0x00140020, kBusy | sync(1));
         },
         {},
         in_words + 14 * 448 + 100,
         1u << 0,
         0},
        {"CD-ROM words until the sector runs dry short of the transfer",
         [] {
             for (uint32_t i = 0; i < 300; i++) g_fake_dma.cdrom.words.push_back(0xC0DE0000u + i);
             start(3, kOut, 0x00020100, kBusy | sync(1));  // 512 words
         },
         {},
         400,
         0,
         0},
        {"input ends in the middle of a command's parameters",
         [=] {
             lay_out_forward(stream);
             start(0, kIn, uint32_t(quant.size()) + 5, kBusy | kToDevice | sync(0));
         },
         {},
         100,
         1u << 0,
         0},
        // The output channel on its own, the usual case of a guest polling it.
        {"output alone ends with its interrupt short of the decode's output",
         [=] {
             send(quant_and_first)();
             dma_write(kDicr, 0x00820000);
             start(1, kOut, 0x00030020, kBusy | sync(1));  // 96 of 256 words
         },
         {},
         14 * 96 + 60,
         1u << 1,
         1},
        {"output alone runs dry, and the CPU sends the next decode",
         [=] {
             send(quant_and_first)();
             dma_write(kDicr, 0x00820000);
             start(1, kOut, 0x00070040, kBusy | sync(1));  // 448 words
         },
         {{14 * 256 + 37, send(second)}},
         14 * 448 + 37 + 60,
         1u << 1,
         1},
        {"the CPU takes output words, disables the channel, enables it and cancels it",
         [=] {
             send(quant_and_first)();
             start(1, kOut, 0x00140020, kBusy | sync(1));  // 640 words
         },
         {{101,
           [] {
               for (int i = 0; i < 3; i++) (void)mdec_read(mdec_test::kData);
           }},
          {500, [] { dma_write(kDpcr, kAllEnabled & ~0x80u); }},
          {650, [] { dma_write(kDpcr, kAllEnabled); }},
          {14 * 200 + 5, [] { dma_write(chcr_addr(1), sync(1)); }}},
         14 * 200 + 60,
         1u << 1,
         0},
    };
}

TEST_F(DmaSteppingTest, StoppingAtEventsLeavesWhatCycleByCycleLeaves) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<Observed> reference = cycle_by_cycle(c);
        // Reads every few cycles, around a word's cost and its multiples:
        // steps that end anywhere before and after the output runs dry or
        // fills, and that move several words up to a transfer's last one and
        // its interrupt.
        for (uint32_t poll :
             {0u, 1u, 2u, 5u, 9u, 13u, 14u, 15u, 23u, 27u, 28u, 29u, 41u, 100u, 1000u}) {
            SCOPED_TRACE(testing::Message() << "reads every " << poll << " cycles");
            by_events(c, poll, reference);
        }
    }
}

// The output channel alone, stepped a word at a time as a polling guest
// steps it, stores its words in line where RAM is quiet and through the bus
// where a watcher holds the line: the same words land either way, and the
// bus's store sees the transfer it belongs to.
TEST_F(DmaSteppingTest, OutputAloneStoresEachWordAsTheBusWould) {
    std::vector<uint32_t> input = quant_command();
    const std::vector<uint32_t> first = decode(3, 2);
    input.insert(input.end(), first.begin(), first.end());
    constexpr uint32_t kWords = 32;
    const uint32_t watched = PSX_D44_OFFSET - 4 * 20;  // the ring's word is the 21st
    std::vector<uint32_t> landed[2];
    for (uint32_t target : {kOut, watched}) {
        SCOPED_TRACE(testing::Message() << std::hex << "to " << target);
        reset([&] {
            for (uint32_t w : input) mdec_write(mdec_test::kData, w);
            start(1, target, kWords, kBusy | sync(0));
        });
        const uint64_t seq = g_d44_seq;
        for (uint32_t i = 0; i < kWords + 2; i++) advance(14);
        EXPECT_EQ(ram_word(target + 4 * kWords), 0u) << "no word past the transfer";
        std::vector<uint32_t>& words = landed[target == watched];
        for (uint32_t i = 0; i < kWords; i++) words.push_back(ram_word(target + 4 * i));
        if (target != watched) continue;
        ASSERT_EQ(g_d44_seq, seq + 1);
        const PsxD44Entry& e = g_d44_ring[seq % PSX_D44_RING_SIZE];
        EXPECT_EQ(e.value, ram_word(PSX_D44_OFFSET));
        EXPECT_EQ(e.dma_depth, 1u);
        EXPECT_EQ(e.dma_channel, 1u);
        EXPECT_EQ(e.dma_madr, PSX_D44_OFFSET);
    }
    EXPECT_EQ(landed[0], landed[1]);
    EXPECT_NE(landed[0][0], 0u);
}

}  // namespace
