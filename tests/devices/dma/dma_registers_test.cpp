// DPCR and DICR, the register file's odd corners, and the transfers that
// finish at once: ordering-table clear and the channel with no device.
#include <vector>

#include "devices/dma/dma_test_support.h"
#include "runtime/core/bus.h"
#include "runtime/core/io_dispatch.h"

using namespace dma_test;

namespace {

// A GPU block transfer of one word, run to its completion.
void complete_gpu_block() {
    // BCR holds the block size in its low half and the block count in its high half, so 0x00010001
    // is one block of one word.
    start(2, 0x1000, 0x00010001, kBusy | kToDevice | sync(1));
    fake_dma_run(1);
}

TEST(DmaReset, DpcrAndDicrHoldTheirResetValues) {
    fake_dma_reset();
    dma_init();
    // Channel n's enable is bit 4n+3. Each nibble of 0x07654321 has its top bit clear, so all
    // seven channels come out of reset disabled.
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
    EXPECT_EQ(dma_read(kDicr), 0u);
    for (uint32_t ch = 0; ch < 7; ch++) EXPECT_EQ(dma_read(chcr_addr(ch)), 0u) << ch;
}

using DmaDicrTest = DmaTest;

TEST_F(DmaDicrTest, CompletionSetsTheFlagAndRaisesOnceUntilCleared) {
    // Bit 23 is the master enable and bit 18 the enable of channel 2. The completion then adds
    // channel 2's flag (bit 26) and the master flag (bit 31): 0x00840000 becomes 0x84840000.
    dma_write(kDicr, 0x00840000);
    complete_gpu_block();
    EXPECT_EQ(dma_read(kDicr), 0x84840000u);
    ASSERT_EQ(fake_dma_irq_count(3), 1u);
    EXPECT_EQ(g_fake_dma.irqs[0].detail, 4u);

    complete_gpu_block();  // flag still set: no second edge
    EXPECT_EQ(fake_dma_irq_count(3), 1u);

    // The enables have to be repeated here, because a full write replaces them as well as clearing
    // the flags written as 1.
    dma_write(kDicr, 0x04840000);  // writing the flag clears it
    EXPECT_EQ(dma_read(kDicr), 0x00840000u);
    complete_gpu_block();
    // With the flag gone bit 31 fell, so this completion is a new rising edge and a second
    // interrupt.
    EXPECT_EQ(fake_dma_irq_count(3), 2u);

    dma_write(kDicr, 0x04000000);  // also drops the enables
    EXPECT_EQ(dma_read(kDicr), 0u);
}

// The master flag follows the force bit (15), or the master enable together with a waiting flag.
// The channel enables do not enter into it: the last row raises bit 31 with bit 23 and a flag
// alone.
TEST_F(DmaDicrTest, WriteRulesTable) {
    struct Case {
        const char* what;
        // The before value is the stored one, without bit 31, while after is what a read returns.
        // A stored 0x04840000 thus reads as 0x84840000 even when the write changes nothing.
        uint32_t before, written, mask, after;
        // Rising edges of bit 31 caused by the write, so a row whose master flag is already up
        // expects 0 although it still reads as set.
        uint32_t irqs;
    } cases[] = {
        {"force bit raises the master flag", 0, 0x00008000, ~0u, 0x80008000, 1},
        {"force on top of a set master flag", 0x00848000, 0x00848000, ~0u, 0x80848000, 0},
        {"bits 7-14 are not writable", 0, 0x00007F80, ~0u, 0, 0},
        {"control bits 0-6 read back", 0, 0x0000007F, ~0u, 0x7F, 0},
        {"writing 0 to a flag keeps it", 0x04840000, 0x00840000, ~0u, 0x84840000, 0},
        {"flag kept when its lane is not written", 0x04840000, 0x00840000, 0x00FFFFFF, 0x84840000,
         0},
        {"flag cleared only in the written lane", 0x04840000, 0x04000000, 0xFF000000, 0x00840000,
         0},
        {"force kept when its lane is not written", 0x00008000, 0, 0xFFFF00FF, 0x80008000, 0},
        {"enables set beside a waiting flag", 0x04000000, 0x00800000, 0x00FF0000, 0x84800000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_dma_reset();
        dma_init();
        // Flags can only be set by completions; put the starting value in
        // place through a state load.
        std::vector<uint8_t> s(dma_snapshot_bytes());
        dma_snapshot_write(s.data());
        // DICR sits at byte 88, behind seven channels of 12 bytes (84) and the four bytes of DPCR.
        std::memcpy(&s[88], &c.before, 4);
        ASSERT_EQ(dma_snapshot_read(s.data(), s.size()), 1);
        // Forget whatever was recorded up to here, so that the count below belongs to the write
        // alone.
        g_fake_dma.irqs.clear();
        // Full rows go through the plain write and the others through the masked one, which covers
        // both entry points.
        if (c.mask == ~0u)
            dma_write(kDicr, c.written);
        else
            dma_write_masked(kDicr, c.written & c.mask, c.mask);
        EXPECT_EQ(dma_read(kDicr), c.after);
        EXPECT_EQ(fake_dma_irq_count(3), c.irqs);
    }
}

TEST_F(DmaDicrTest, CompletionWithoutMasterEnableOrChannelEnableSetsNothing) {
    // First channel 2's enable without the master enable, then the reverse. Neither records a
    // flag, yet the transfer itself still ends and drops its busy bit.
    for (uint32_t dicr : {0x00040000u, 0x00800000u}) {
        dma_write(kDicr, dicr);
        complete_gpu_block();
        EXPECT_EQ(dma_read(kDicr), dicr);
        EXPECT_EQ(dma_read(chcr_addr(2)) & kBusy, 0u);
    }
    EXPECT_TRUE(g_fake_dma.irqs.empty());
}

TEST_F(DmaDicrTest, ForceBitHeldMeansCompletionsRaiseNoEdge) {
    dma_write(kDicr, 0x00848000);
    // Writing the force bit raised an edge of its own, which must not be counted against the
    // completion.
    g_fake_dma.irqs.clear();
    complete_gpu_block();
    // The completion still records its flag in bit 26. Only the edge is missing, since bit 31 was
    // already high.
    EXPECT_EQ(dma_read(kDicr), 0x84848000u);
    EXPECT_TRUE(g_fake_dma.irqs.empty());
}

using DmaRegisterTest = DmaTest;

TEST_F(DmaRegisterTest, UnmappedOffsetsCountOpenBusAndReadZero) {
    const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
    EXPECT_EQ(dma_read(0x1F8010F8), 0u);
    EXPECT_EQ(dma_read(0x1F8010FC), 0u);
    EXPECT_EQ(g_io_openbus_reads - reads, 2u);
    dma_write(0x1F8010F8, 1);
    EXPECT_EQ(g_io_openbus_writes - writes, 1u);

    // Offset 12 of a channel is a quiet hole: reads 0, writes ignored.
    dma_write(0x1F80108C, 0x1234);
    EXPECT_EQ(dma_read(0x1F80108C), 0u);
    EXPECT_EQ(g_io_openbus_reads - reads, 2u);
    EXPECT_EQ(g_io_openbus_writes - writes, 1u);
}

// Every word of the window: the channels' three registers and DPCR read what
// a state load put there, offset 12 reads 0 quietly, and no address off a
// word boundary reaches a register.
TEST_F(DmaRegisterTest, EachAddressOfTheWindowReadsItsOwnRegister) {
    std::vector<uint8_t> s(dma_snapshot_bytes());
    dma_snapshot_write(s.data());
    // Reads the buffer as it stands at the time of the call. After the second snapshot below, the
    // expected values are therefore what the controller kept, not what was put in.
    auto word_at = [&](size_t offset) {
        uint32_t v;
        std::memcpy(&v, &s[offset], 4);
        return v;
    };
    for (uint32_t ch = 0; ch < 7; ch++) {
        // Each channel gets its own MADR, BCR and CHCR, so a read that lands on the wrong register
        // or channel shows. Channel 3 gets 0x1030, 0x20003 and 0x203. The busy bit stays clear in
        // all of them, so no transfer is under way.
        const uint32_t regs[3] = {0x1000u + 0x10u * ch, 0x00020000u + ch, 0x00000200u | ch};
        std::memcpy(&s[12 * ch], regs, sizeof regs);
    }
    const uint32_t dpcr = 0x07654321u;
    std::memcpy(&s[84], &dpcr, 4);
    ASSERT_EQ(dma_snapshot_read(s.data(), s.size()), 1);
    dma_snapshot_write(s.data());  // as the load kept them

    const uint64_t reads = g_io_openbus_reads;
    for (uint32_t ch = 0; ch < 7; ch++) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(dma_read(madr_addr(ch)), word_at(12 * ch));
        EXPECT_EQ(dma_read(bcr_addr(ch)), word_at(12 * ch + 4));
        EXPECT_EQ(dma_read(chcr_addr(ch)), word_at(12 * ch + 8));
        EXPECT_EQ(dma_read(chcr_addr(ch) + 4), 0u);
        EXPECT_NE(word_at(12 * ch + 4), word_at(12 * ch)) << "the fixture tells them apart";
    }
    EXPECT_EQ(dma_read(kDpcr), dpcr);
    EXPECT_EQ(g_io_openbus_reads, reads) << "no register read is open bus";

    for (uint32_t a = 0x1F801080u; a < 0x1F801100u; a += 4)
        for (uint32_t b = 1; b < 4; b++) EXPECT_EQ(dma_read(a + b), 0u) << std::hex << a + b;
    EXPECT_EQ(dma_read(0x1F80107Cu), 0u);
    EXPECT_EQ(dma_read(0x1F801100u), 0u);
    // 32 words with three unaligned addresses each make 96, and the words just below and just
    // above the window bring it to 98. Unaligned addresses inside the quiet holes count too.
    EXPECT_EQ(g_io_openbus_reads - reads, 32u * 3 + 2);
}

TEST_F(DmaRegisterTest, PartialChcrWritesStartOnlyWhenTheyCoverTheBusyBit) {
    // Channel 5 has no device and stores zeros at once when started towards RAM, so this word
    // turning to 0 is the sign that a transfer ran.
    set_ram_word(0x100, 0x11111111);
    dma_write(madr_addr(5), 0x100);
    dma_write(bcr_addr(5), 1);
    // Busy set by a full write while the channel is disabled: stays busy.
    dma_write(kDpcr, kAllEnabled & ~(8u << 20));
    dma_write(chcr_addr(5), kBusy);
    EXPECT_EQ(dma_read(chcr_addr(5)), kBusy);
    // Enabling the channel re-examines nothing.
    dma_write(kDpcr, kAllEnabled);
    EXPECT_EQ(ram_word(0x100), 0x11111111u);
    // A 16-bit write to the low half changes bits but starts nothing.
    dma_write_masked(chcr_addr(5), 0x0002, 0x0000FFFF);
    EXPECT_EQ(dma_read(chcr_addr(5)), kBusy | 2u);
    EXPECT_EQ(ram_word(0x100), 0x11111111u);
    // A write to the top byte starts it.
    dma_write_masked(chcr_addr(5), kBusy, 0xFF000000);
    // The mask covers bit 24, so this write counts as a start even though busy was already set.
    EXPECT_EQ(ram_word(0x100), 0u);
    EXPECT_EQ(dma_read(chcr_addr(5)) & kBusy, 0u);
}

TEST_F(DmaRegisterTest, StartClearsTheTriggerBit) {
    dma_write(kDpcr, 0);
    // Bit 28 is the trigger. With DPCR at 0 the start is refused and both bits stay as written.
    dma_write(chcr_addr(6), kBusy | (1u << 28));
    EXPECT_EQ(dma_read(chcr_addr(6)), kBusy | (1u << 28));  // disabled: untouched
    dma_write(kDpcr, kAllEnabled);
    dma_write(madr_addr(6), 0x1000);
    dma_write(bcr_addr(6), 1);
    dma_write(chcr_addr(6), kBusy | (1u << 28));
    // The one-entry clear is over within the write, so busy has gone along with the trigger.
    EXPECT_EQ(dma_read(chcr_addr(6)), 0u);
}

TEST_F(DmaRegisterTest, OrderingTableClearWritesTheChainDownward) {
    // Each entry receives the address four bytes below it, and the last of the four receives the
    // end mark 0xFFFFFF. The word under the table must stay 0.
    start(6, 0x001FFFFC, 4, kBusy | kStepBack);
    EXPECT_EQ(ram_word(0x1FFFFC), 0x1FFFF8u);
    EXPECT_EQ(ram_word(0x1FFFF8), 0x1FFFF4u);
    EXPECT_EQ(ram_word(0x1FFFF4), 0x1FFFF0u);
    EXPECT_EQ(ram_word(0x1FFFF0), 0xFFFFFFu);
    EXPECT_EQ(ram_word(0x1FFFEC), 0u);
    // The clear leaves MADR at its start, unlike channel 5, whose MADR moves on with the words.
    EXPECT_EQ(dma_read(madr_addr(6)), 0x001FFFFCu);
    EXPECT_EQ(dma_read(chcr_addr(6)), kStepBack);
}

// A clear across a word a watcher holds stores that word through the bus,
// which sees the transfer, and the words around it in line: one chain.
TEST_F(DmaRegisterTest, OrderingTableClearOverAWatchedWordStoresItThroughTheBus) {
    const uint64_t seq = g_d44_seq;
    // Five entries run from 8 above the watched word to 8 below it, so the watched word is the
    // third, with neighbours on both sides.
    start(6, PSX_D44_OFFSET + 8, 5, kBusy | kStepBack);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(ram_word(PSX_D44_OFFSET + 8 - 4 * i), PSX_D44_OFFSET + 4 - 4 * i) << i;
    EXPECT_EQ(ram_word(PSX_D44_OFFSET - 8), 0xFFFFFFu);
    // Exactly one record: the other four entries add nothing to the ring.
    ASSERT_EQ(g_d44_seq, seq + 1);
    const PsxD44Entry& e = g_d44_ring[seq % PSX_D44_RING_SIZE];
    EXPECT_EQ(e.value, PSX_D44_OFFSET - 4);
    EXPECT_EQ(e.dma_depth, 1u);
    EXPECT_EQ(e.dma_channel, 6u);
    // The address recorded is that of the entry being stored, not the MADR the transfer started
    // from.
    EXPECT_EQ(e.dma_madr, PSX_D44_OFFSET);
}

TEST_F(DmaRegisterTest, OrderingTableClearOfZeroCountWrites65536EntriesAndIgnoresMode) {
    // Direction, step and sync mode bits do not change the clear.
    start(6, 0x801FFFFC, 0, kBusy | kToDevice | sync(1));
    EXPECT_EQ(ram_word(0x1FFFFC), 0x1FFFF8u);
    // A count of 0 stands for 0x10000 entries, or 0x40000 bytes. The lowest is at 0x1FFFFC -
    // 0x3FFFC = 0x1C0000, which holds the end mark, and the word beneath it is untouched.
    EXPECT_EQ(ram_word(0x1C0004), 0x1C0000u);
    EXPECT_EQ(ram_word(0x1C0000), 0xFFFFFFu);
    EXPECT_EQ(ram_word(0x1BFFFC), 0u);
    // The top address bits are ignored when reaching RAM but kept in the register.
    EXPECT_EQ(dma_read(madr_addr(6)), 0x801FFFFCu);
}

TEST_F(DmaRegisterTest, ChannelWithoutDeviceZeroesOrOnlyReads) {
    for (uint32_t i = 0; i < 4; i++) set_ram_word(0x2000 + 4 * i, 0xAAAA0000 + i);
    // Towards the device the words are only read: RAM keeps its contents while MADR still advances
    // by two words, to 0x2008.
    start(5, 0x2000, 2, kBusy | kToDevice);
    EXPECT_EQ(ram_word(0x2000), 0xAAAA0000u);
    EXPECT_EQ(dma_read(madr_addr(5)), 0x2008u);
    start(5, 0x2004, 2, kBusy);
    EXPECT_EQ(ram_word(0x2004), 0u);
    EXPECT_EQ(ram_word(0x2008), 0u);
    EXPECT_EQ(ram_word(0x200C), 0xAAAA0003u);
    EXPECT_EQ(dma_read(madr_addr(5)), 0x200Cu);
    EXPECT_EQ(dma_read(chcr_addr(5)) & kBusy, 0u);
}

TEST_F(DmaRegisterTest, TransfersWrapInsideRam) {
    set_ram_word(0x1FFFFC, 0x12345678);
    start(5, 0x001FFFFC, 2, kBusy);
    EXPECT_EQ(ram_word(0x1FFFFC), 0u);
    // The second word went to address 0, so MADR ends at 4 rather than at 0x200004.
    EXPECT_EQ(dma_read(madr_addr(5)), 0x4u);
}

TEST_F(DmaRegisterTest, TraceRecordsStartsCompletionsAndDicrWrites) {
    dma_write(kDicr, 0x00840000);
    complete_gpu_block();
    const DmaTraceEntry* ring = nullptr;
    ASSERT_EQ(dma_debug_get_trace(&ring), 3u);
    EXPECT_STREQ(dma_trace_kind_name(ring[0].kind), "write");
    // A DICR write belongs to no channel, hence -1.
    EXPECT_EQ(ring[0].ch, -1);
    EXPECT_EQ(ring[0].address, kDicr);
    EXPECT_EQ(ring[0].mask, 0xFFFFFFFFu);
    EXPECT_STREQ(dma_trace_kind_name(ring[1].kind), "start");
    EXPECT_EQ(ring[1].words, 1u);
    EXPECT_STREQ(dma_trace_kind_name(ring[2].kind), "complete");
    EXPECT_EQ(ring[2].dicr_before, 0x00840000u);
    EXPECT_EQ(ring[2].dicr_after, 0x84840000u);
    EXPECT_EQ(ring[2].i_stat_after & 8u, 8u);
    EXPECT_STREQ(dma_trace_kind_name(0x99), "unknown");

    for (int i = 0; i < 16384; i++) dma_write(kDicr, 0);
    // The count returned is of all entries since the last clear, 3 + 16384, and is not capped at
    // the ring's size. To find an entry, take its sequence number modulo 16384.
    EXPECT_EQ(dma_debug_get_trace(&ring), 16387u);
    EXPECT_EQ(ring[0].seq, 16384u);  // overwritten by the 16,385th entry
    dma_debug_clear_trace();
    EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
}

TEST_F(DmaRegisterTest, EventRingSeesKickQueueScheduleAndDone) {
    complete_gpu_block();
    const uint32_t chcr = kBusy | kToDevice | sync(1);
    // The last two events carry CHCR as it stands once busy has been dropped, the earlier ones as
    // it was written.
    const uint32_t done = kToDevice | sync(1);
    const std::vector<FakeDmaEvent> expected = {
        {5, 2, chcr}, {9, 3, 1}, {8, 2, chcr}, {6, 2, done}, {10, 3, done}};
    // This has to be an assertion that stops the test, because the loop indexes the recorded
    // events by the expected count.
    ASSERT_EQ(g_fake_dma.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(g_fake_dma.events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(g_fake_dma.events[i].source, expected[i].source) << i;
        EXPECT_EQ(g_fake_dma.events[i].value, expected[i].value) << i;
    }
}

TEST_F(DmaRegisterTest, InsaneBlockLengthHalts) {
    // A block size of 0 counts as 0x10000 words, and the high half asks for 0x10 blocks, which
    // gives the 0x100000 words in the message. The exit happens in a child process, so the tests
    // after it still run.
    EXPECT_EXIT(start(4, 0, 0x00100000, kBusy | kToDevice | sync(1)), ::testing::ExitedWithCode(1),
                "DMA ch4 insane transfer length 0x100000 words \\(MADR=0x00000000 "
                "BCR=0x00100000 CHCR=0x01000201\\)");
}

}  // namespace
