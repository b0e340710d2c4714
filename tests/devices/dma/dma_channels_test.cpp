// GPU block transfers, the SPU channel and the MDEC channels with the real
// SPU and MDEC: what moves, when the channel completes, and the horizons
// the device scheduler sees meanwhile.
#include <vector>

#include "devices/dma/dma_test_support.h"
#include "devices/mdec/mdec_test_support.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/core/port_load_attention.h"

using namespace dma_test;

namespace {

using DmaGpuBlockTest = DmaTest;

// The words reach the GPU during the register write that starts the channel, while completion is
// held back for one cycle per word. Software therefore still sees the channel busy although the
// data is gone.
TEST_F(DmaGpuBlockTest, SixteenWordsGoOutAtOnceAndCompleteSixteenCyclesLater) {
    for (uint32_t i = 0; i < 16; i++) set_ram_word(0x4000 + 4 * i, 0xC0DE0000 + i);
    // Bit 23 is the master enable and bit 18 enables channel 2. Without both, the deliverable
    // horizon below would report nothing.
    dma_write(0x1F8010F4, 0x00840000);
    start(2, 0x80004000, 0x00010010, kBusy | kToDevice | sync(1));

    ASSERT_EQ(g_fake_dma.gpu.gp0.size(), 16u);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(g_fake_dma.gpu.gp0[i].source, 0x4000 + 4 * i);
        EXPECT_EQ(g_fake_dma.gpu.gp0[i].word, 0xC0DE0000 + i);
        // The bus sees DMA traffic on channel 2, at the word being moved.
        EXPECT_GT(g_fake_dma.gpu.gp0[i].dma_depth, 0);
        EXPECT_EQ(g_fake_dma.gpu.gp0[i].dma_ch, 2u);
        EXPECT_EQ(g_fake_dma.gpu.gp0[i].dma_madr, 0x4000 + 4 * i);
    }
    // The depth and current channel mark DMA traffic only while words move, so both must be back
    // at their idle values.
    EXPECT_EQ(g_dma_exec_depth, 0);
    EXPECT_EQ(g_dma_cur_ch, 0xFFFFFFFFu);
    // MADR moves on with the data, not with the completion: 0x4000 + 4 * 16 = 0x4040.
    EXPECT_EQ(dma_read(madr_addr(2)), 0x4040u);
    EXPECT_NE(dma_read(chcr_addr(2)) & kBusy, 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 16u);
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 16u);
    EXPECT_EQ(dma_cycles_to_irq(~(1u << 3)), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 16u);

    // Fifteen cycles leave the completion exactly one cycle away, which pins down the boundary.
    fake_dma_run(15);
    EXPECT_NE(dma_read(chcr_addr(2)) & kBusy, 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    fake_dma_run(1);
    EXPECT_EQ(dma_read(chcr_addr(2)) & kBusy, 0u);
    EXPECT_EQ(fake_dma_irq_count(3), 1u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

// dma_cycles_to_irq() gives the completion time whatever the interrupt register says. The
// deliverable horizon needs both the channel's enable bit and the master bit, and it follows
// changes to them while the transfer is pending.
TEST_F(DmaGpuBlockTest, DeliverableHorizonSkipsChannelsThatSetNoFlag) {
    start(2, 0x4000, 0x00010008, kBusy | kToDevice | sync(1));
    EXPECT_EQ(dma_cycles_to_irq(8), 8u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(8), 0xFFFFFFFFu);
    dma_write(0x1F8010F4, 0x00040000);  // channel enabled, master off
    EXPECT_EQ(dma_cycles_to_deliverable_irq(8), 0xFFFFFFFFu);
    dma_write(0x1F8010F4, 0x00840000);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(8), 8u);
}

// In a render pass the words still go out, but no completion is left pending, so busy is clear
// without a cycle being run.
TEST_F(DmaGpuBlockTest, RenderPassCompletesAtOnce) {
    psx_render_pass_set(1);
    start(2, 0x4000, 0x00010010, kBusy | kToDevice | sync(1));
    EXPECT_EQ(g_fake_dma.gpu.gp0.size(), 16u);
    EXPECT_EQ(dma_read(chcr_addr(2)) & kBusy, 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

// Block mode multiplies the two halves of BCR, so 0x00030004 is 3 * 4 = 12 words, and a zero in
// either half means none, unlike the CD-ROM channel. The other modes use the low half alone.
// Read-back works only in block mode.
TEST_F(DmaGpuBlockTest, WordCountsByModeAndDirection) {
    struct Case {
        const char* what;
        uint32_t bcr, chcr;
        size_t gp0_words, ram_words;
        // The start value 0x80004002 loses its segment and low two bits once the channel takes it
        // up, even for an empty block. The refused read-back leaves the register as written.
        uint32_t madr_after;
        bool busy_after;
    } cases[] = {
        {"block mode multiplies size and count", 0x00030004, kToDevice | sync(1), 12, 0,
         0x4000 + 48, true},
        {"block mode with a zero count is empty", 0x00000004, kToDevice | sync(1), 0, 0, 0x4000,
         false},
        {"block mode with a zero size is empty", 0x00030000, kToDevice | sync(1), 0, 0, 0x4000,
         false},
        {"manual mode sends the size alone", 0x00030005, kToDevice | sync(0), 5, 0, 0x4000 + 20,
         true},
        {"mode 3 acts as manual", 0x00030002, kToDevice | sync(3), 2, 0, 0x4000 + 8, true},
        {"read-back in block mode", 0x00020003, sync(1), 0, 6, 0x4000 + 24, true},
        {"read-back outside block mode moves nothing", 0x00020003, sync(0), 0, 0, 0x80004002,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (uint32_t i = 0; i < 8; i++) g_fake_dma.gpu.gpuread.push_back(0x5EAD0000 + i);
        start(2, 0x80004002, c.bcr, kBusy | c.chcr);
        EXPECT_EQ(g_fake_dma.gpu.gp0.size(), c.gp0_words);
        // Eight words were queued for reading, so whatever is missing from the queue is what went
        // into RAM.
        EXPECT_EQ(8 - g_fake_dma.gpu.gpuread.size(), c.ram_words);
        for (uint32_t i = 0; i < c.ram_words; i++)
            EXPECT_EQ(ram_word(0x4000 + 4 * i), 0x5EAD0000 + i);
        EXPECT_EQ(dma_read(madr_addr(2)), c.madr_after);
        EXPECT_EQ((dma_read(chcr_addr(2)) & kBusy) != 0, c.busy_after);
    }
}

TEST_F(DmaGpuBlockTest, RestartWhileCompletionPendsSendsAgain) {
    start(2, 0x4000, 0x00010004, kBusy | kToDevice | sync(1));
    fake_dma_run(2);
    // The first start has already moved MADR to 0x4010, so it is set back to send the same words
    // again.
    dma_write(madr_addr(2), 0x4000);
    dma_write(chcr_addr(2), kBusy | kToDevice | sync(1));
    EXPECT_EQ(g_fake_dma.gpu.gp0.size(), 8u);
    // The second start replaces the pending completion: the wait is the full 4 cycles again, not
    // the 2 left from the first.
    EXPECT_EQ(dma_cycles_to_internal_event(), 4u);
}

TEST_F(DmaGpuBlockTest, CancelDropsThePendingCompletion) {
    dma_write(0x1F8010F4, 0x00840000);
    start(2, 0x4000, 0x00010004, kBusy | kToDevice | sync(1));
    // The data has already gone out, so clearing busy can only drop the completion: no flag, no
    // interrupt and no horizon may remain.
    dma_write(chcr_addr(2), kToDevice | sync(1));
    fake_dma_run(100);
    EXPECT_EQ(dma_read(0x1F8010F4), 0x00840000u);
    EXPECT_TRUE(g_fake_dma.irqs.empty());
    EXPECT_EQ(dma_cycles_to_irq(8), 0xFFFFFFFFu);
}

// The CPU's store that starts a transfer moving every word at once waits
// while it holds the bus; the register write alone keeps the completion
// rules above.
TEST_F(DmaTest, CpuStoreWaitsWhileATransferHoldsTheBus) {
    // The expected wait is one cycle per word moved plus a fixed 3, so a GPU block of 16 words
    // costs 19. A start that moves nothing, or whose channel completes later, costs none.
    struct Case {
        const char* what;
        uint32_t dpcr, ch, bcr, chcr;
        uint64_t wait;
    } cases[] = {
        {"GPU block of 16 words", kAllEnabled, 2, 0x00010010, kToDevice | sync(1), 16 + 3},
        {"GPU read-back of 6 words", kAllEnabled, 2, 0x00020003, sync(1), 6 + 3},
        {"ordering-table clear of 100 entries", kAllEnabled, 6, 100, kStepBack, 100 + 3},
        {"channel 5 of 8 words", kAllEnabled, 5, 8, kToDevice, 8 + 3},
        {"an empty GPU block", kAllEnabled, 2, 0x00000004, kToDevice | sync(1), 0},
        {"SPU, which completes later", kAllEnabled, 4, 8, kToDevice, 0},
        {"a disabled channel", 0, 2, 0x00010010, kToDevice | sync(1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (uint32_t i = 0; i < 8; i++) g_fake_dma.gpu.gpuread.push_back(0x5EAD0000 + i);
        dma_write(kDpcr, c.dpcr);
        // The start address lies 200 words above 0x4000, because the ordering-table clear steps
        // downward through 100 entries.
        start(c.ch, 0x4000 + 4 * 200, c.bcr, kBusy | c.chcr);
        // The clock is read after the start, so the difference measures only what
        // dma_wait_bus_hold() adds.
        const uint64_t before = psx_cycle_count;
        dma_wait_bus_hold();
        EXPECT_EQ(psx_cycle_count - before, c.wait);
        // Channels without a hold may rightly still be busy, as the SPU is, so the check covers
        // only those that waited.
        if (c.wait) {
            EXPECT_EQ(dma_read(chcr_addr(c.ch)) & kBusy, 0u) << "done when the CPU goes on";
        }
        dma_wait_bus_hold();  // the hold is waited out once
        EXPECT_EQ(psx_cycle_count - before, c.wait);
    }
    // A fresh setup puts the clock back to 0, which the last check compares against.
    SetUp();
    psx_render_pass_set(1);
    start(6, 0x4000, 100, kBusy | kStepBack);
    dma_wait_bus_hold();
    psx_render_pass_set(0);
    EXPECT_EQ(psx_cycle_count, 0u) << "a render pass's clock does not wait";
}

// Runs channel 4 against the real SPU, which is set up after the base fixture for every test.
class DmaSpuTest : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        spu_init();
        spu_write(0x1F801DAA, 0x8000);  // SPU on, interrupt off
    }
};

TEST_F(DmaSpuTest, WordsRoundTripThroughSoundRamAndCompleteAfter48CyclesEach) {
    // Every word gets a different value, so a swapped, skipped or repeated word shows up in the
    // comparison.
    for (uint32_t i = 0; i < 256; i++) set_ram_word(0x8000 + 4 * i, 0x01020304u * (i + 1));
    spu_write(0x1F801DA6, 0x0100);  // transfer address 0x800
    dma_write(0x1F8010F4, 0x00900000);
    start(4, 0x8000, 0x00010100, kBusy | kToDevice | sync(1));
    // The sound RAM is compared before any cycle runs: as with the GPU, the data moves at the
    // start and only the completion waits.
    EXPECT_EQ(std::memcmp(spu_get_ram() + 0x800, memory_get_ram_ptr() + 0x8000, 1024), 0);
    EXPECT_EQ(dma_read(madr_addr(4)), 0x8400u);
    ASSERT_FALSE(fake_audio_trace().events.empty());
    // The last trace event reports the transfer, with the word count in a and the RAM address in
    // b.
    EXPECT_EQ(fake_audio_trace().events.back().kind, 8u);
    EXPECT_EQ(fake_audio_trace().events.back().a, 256u);
    EXPECT_EQ(fake_audio_trace().events.back().b, 0x8000u);

    // 256 words at 48 cycles each make 12288.
    EXPECT_EQ(dma_cycles_to_internal_event(), 12288u);
    fake_dma_run(12287);
    EXPECT_NE(dma_read(chcr_addr(4)) & kBusy, 0u);
    fake_dma_run(1);
    EXPECT_EQ(dma_read(chcr_addr(4)) & kBusy, 0u);
    // Channel 4 sets flag bit 28 and the master flag in bit 31, turning 0x00900000 into
    // 0x90900000.
    EXPECT_EQ(dma_read(0x1F8010F4), 0x90900000u);

    // Back from the SPU into RAM, stepping downward.
    spu_write(0x1F801DA6, 0x0100);
    start(4, 0x10000, 0x00000004, kBusy | kStepBack);
    // The transfer address was set back to the start, so the first four words return, each 4 bytes
    // below the one before.
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(ram_word(0x10000 - 4 * i), 0x01020304u * (i + 1));
    EXPECT_EQ(dma_read(madr_addr(4)), 0x10000u - 16);
    EXPECT_EQ(fake_audio_trace().events.back().kind, 11u);
}

// The MDEC channels with the real decoder: what DMA delivers equals what
// the data port gives for the same stream.
class DmaMdecTest : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        mdec_init();
        std::vector<uint16_t> h = mdec_test::zero_macroblock();
        h[0] = 0x0140;  // some DC in the first block
        stream_ = mdec_test::pack(h);
        // The command carries the number of packed words without itself, so the size must be taken
        // before the command is put in front.
        stream_.insert(stream_.begin(), mdec_test::decode_command(3, uint32_t(stream_.size())));
    }
    std::vector<uint32_t> stream_;
};

// The stream first goes through the data port to get the expected output. The decoder is then
// initialised again, so that the DMA run starts from the same state and must give the same 512
// bytes.
TEST_F(DmaMdecTest, InputAtOneCyclePerWordOutputAtFourteen) {
    mdec_test::send(stream_);
    const std::vector<uint8_t> expected = mdec_test::read_all_output();
    ASSERT_EQ(expected.size(), 512u);
    mdec_init();

    for (size_t i = 0; i < stream_.size(); i++) set_ram_word(0x20000 + 4 * uint32_t(i), stream_[i]);
    // Bits 16 and 17 enable channels 0 and 1. Both have completed by the end, which adds flag bits
    // 24 and 25 and the master flag: 0x83830000.
    dma_write(0x1F8010F4, 0x00830000);
    start(0, 0x20000, 0x00010000 | uint32_t(stream_.size()), kBusy | kToDevice | sync(1));
    // Input moves one word per cycle and reports every word as an event, unlike output, whose
    // horizon covers the whole transfer.
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    fake_dma_run(stream_.size() - 1);
    EXPECT_NE(dma_read(chcr_addr(0)) & kBusy, 0u);
    fake_dma_run(1);
    EXPECT_EQ(dma_read(chcr_addr(0)) & kBusy, 0u);
    EXPECT_EQ(dma_read(madr_addr(0)), 0x20000u + 4 * uint32_t(stream_.size()));

    // 4 blocks of 0x20 words make 128 words, exactly the 512 bytes expected.
    start(1, 0x30000, 0x00040020, kBusy | sync(1));  // 128 words
    // Nothing happens between the words that anything else sees: the next
    // event is the last word, which empties the output and ends the transfer.
    EXPECT_EQ(dma_cycles_to_internal_event(), 14u * 128);
    fake_dma_run(14 * 128 - 1);
    EXPECT_NE(dma_read(chcr_addr(1)) & kBusy, 0u);
    fake_dma_run(1);
    EXPECT_EQ(dma_read(chcr_addr(1)) & kBusy, 0u);
    EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x30000, expected.data(), 512), 0);
    EXPECT_EQ(dma_read(0x1F8010F4), 0x83830000u);
}

TEST_F(DmaMdecTest, OutputWaitsForDataWithoutGatheringCredit) {
    start(1, 0x30000, 0x00000010, kBusy | sync(0));
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_irq(8), 16u);  // a lower bound, readiness not asked
    fake_dma_run(1000);
    DmaDebugState st{};
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[1].active, 1u);
    // Idle cycles must not count toward later words. At 14 cycles per word, 1000 saved cycles
    // would cover 71 words, and all 16 would come out at once.
    EXPECT_EQ(st.ch[1].cycles_accum, 0u);
    EXPECT_EQ(st.ch[1].remaining_words, 16u);
}

// Each channel works in one direction only. Started the other way, it ends after a single cycle,
// not after 16 words, and channel 0's MADR stays where it was.
TEST_F(DmaMdecTest, WrongDirectionCompletesWithoutData) {
    start(0, 0x20000, 0x00000010, kBusy | sync(0));  // channel 0 toward RAM
    start(1, 0x30000, 0x00000010, kBusy | kToDevice | sync(0));
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    fake_dma_run(1);
    EXPECT_EQ(dma_read(chcr_addr(0)) & kBusy, 0u);
    EXPECT_EQ(dma_read(chcr_addr(1)) & kBusy, 0u);
    EXPECT_EQ(dma_read(madr_addr(0)), 0x20000u);
}

TEST_F(DmaMdecTest, ForwardInputWrapsAtTheEndOfRam) {
    // Only two words fit before the end of RAM; the rest of the stream continues at address 0.
    const uint32_t start_off = g_psx_ram_size - 8;
    for (size_t i = 0; i < stream_.size(); i++)
        set_ram_word((start_off + 4 * uint32_t(i)) & g_psx_ram_mask, stream_[i]);
    start(0, start_off, uint32_t(stream_.size()), kBusy | kToDevice | sync(0));
    fake_dma_run(stream_.size());
    EXPECT_EQ(dma_read(chcr_addr(0)) & kBusy, 0u);
    // The address wraps with the data, so the 8 bytes placed before the end are missing from the
    // final value.
    EXPECT_EQ(dma_read(madr_addr(0)), 4 * uint32_t(stream_.size()) - 8);
    // A full macroblock of output shows that the decoder received the stream whole across the
    // wrap.
    EXPECT_EQ(mdec_test::read_all_output().size(), 512u);
}

}  // namespace
