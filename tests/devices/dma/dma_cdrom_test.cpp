// Channel 3: sectors from the drive's buffer into RAM at one word per
// cycle, the sector log, overlay-capture notices, the transfer history and
// the host-side delivery.
#include <vector>

#include "devices/dma/dma_test_support.h"
#include "runtime/core/code_watch.h"

using namespace dma_test;

namespace {

// Sets up channel 3 against the fake drive in g_fake_dma.cdrom. A test queues words with sector(),
// starts the channel with start_cd(), lets cycles pass with fake_dma_run(), and then checks RAM,
// registers, notices and logs.
class DmaCdromTest : public DmaTest {
protected:
    // Fills the drive's sector buffer with n words counting from base.
    void sector(uint32_t n, uint32_t base = 0x5EC70000) {
        // Words are appended behind any still unread. Each value carries its own index, so a wrong
        // value in RAM shows which word went astray: with the default base, word 99 is 0x5EC70063.
        for (uint32_t i = 0; i < n; i++) g_fake_dma.cdrom.words.push_back(base + i);
    }
    // The defaults give a plain sector read: a BCR of 0 leaves the word count to the drive, and
    // kBusy alone means toward RAM, stepping forward.
    void start_cd(uint32_t madr, uint32_t bcr = 0, uint32_t chcr = kBusy) {
        start(3, madr, bcr, chcr);
    }
    static bool busy() { return (dma_read(chcr_addr(3)) & kBusy) != 0; }
};

TEST_F(DmaCdromTest, ZeroBcrTakesTheSectorWordCount) {
    struct Case {
        const char* what;
        uint32_t buffered, empty_count, expected;
    } cases[] = {
        {"2,048-byte data sector buffered", 512, 0, 512},
        {"empty buffer in whole-sector mode", 0, 585, 585},
        {"empty buffer in data mode", 0, 512, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh controller, since the trace must hold exactly one entry after
        // its start.
        SetUp();
        sector(c.buffered);
        g_fake_dma.cdrom.empty_word_count = c.empty_count;
        start_cd(0x10000);
        // No cycles have run yet, so the remaining count is still the whole count fixed at the
        // start.
        DmaDebugState st{};
        dma_debug_get_state(&st);
        EXPECT_EQ(st.ch[3].active, 1u);
        EXPECT_EQ(st.ch[3].remaining_words, c.expected);
        const DmaTraceEntry* ring = nullptr;
        ASSERT_EQ(dma_debug_get_trace(&ring), 1u);
        EXPECT_EQ(ring[0].words, c.expected);
    }
}

// The low half of BCR is the block size and the high half the block count. In mode 1, 0x00040080
// gives 4 * 0x80 = 512 words, and a block count of 0 acts as one block, giving 128. Mode 0 ignores
// the high half. No sector is buffered, so the counts come from the registers alone.
TEST_F(DmaCdromTest, NonZeroBcrCountsByMode) {
    struct Case {
        uint32_t bcr, chcr, expected;
    } cases[] = {
        {0x00040080, kBusy | sync(1), 512},
        {0x00000080, kBusy | sync(1), 128},
        {0x00040080, kBusy | sync(0), 128},
    };
    for (const Case& c : cases) {
        SetUp();
        start_cd(0x10000, c.bcr, c.chcr);
        DmaDebugState st{};
        dma_debug_get_state(&st);
        EXPECT_EQ(st.ch[3].remaining_words, c.expected) << std::hex << c.bcr;
    }
}

TEST_F(DmaCdromTest, OneWordPerCycleWhileTheDriveHasData) {
    sector(512);
    g_fake_dma.cdrom.setloc_lba = 1234;
    const uint32_t log_before = cd_dma_log_get_total();
    // Bit 23 is the master enable and bit 19 enables channel 3. Completion must add flag bit 27
    // and the master flag in bit 31, which turns 0x00880000 into 0x88880000.
    dma_write(0x1F8010F4, 0x00880000);
    start_cd(0x80010000);
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    // Nothing between the words is seen elsewhere: the next event is the
    // last one, which empties the sector and ends the transfer.
    EXPECT_EQ(dma_cycles_to_internal_event(), 512u);
    // The argument is a mask of interrupt lines; bit 3 is the DMA line that fake_dma_irq_count(3)
    // counts.
    EXPECT_EQ(dma_cycles_to_irq(8), 512u);

    // After 100 cycles, words 0 to 99 have moved. The last one sits at 0x10000 + 4 * 99 = 0x1018C,
    // and MADR already points at the next, 0x10190, which is still untouched.
    fake_dma_run(100);
    EXPECT_EQ(g_fake_dma.cdrom.words.size(), 412u);
    EXPECT_EQ(ram_word(0x10000), 0x5EC70000u);
    EXPECT_EQ(ram_word(0x1018C), 0x5EC70063u);
    EXPECT_EQ(ram_word(0x10190), 0u);
    EXPECT_EQ(dma_read(madr_addr(3)), 0x10190u);
    // The bitmap has one bit per 4 KiB page, so address 0x10000 is page 16. Page 17 must stay
    // clean, because nothing was written there.
    EXPECT_NE(dirty_ram_get_bitmap_word(0) & (1u << 16), 0u) << "the page written is code-dirty";
    EXPECT_EQ(dirty_ram_get_bitmap_word(0) & (1u << 17), 0u);
    // The notice before the data names the whole transfer, 2048 bytes, though only 400 bytes have
    // arrived so far.
    ASSERT_EQ(g_fake_dma.overlay.size(), 1u);
    EXPECT_TRUE(g_fake_dma.overlay[0].before);
    EXPECT_EQ(g_fake_dma.overlay[0].offset, 0x10000u);
    EXPECT_EQ(g_fake_dma.overlay[0].length, 2048u);

    fake_dma_run(412);
    EXPECT_FALSE(busy());
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    // Word 511 is the last: 0x10000 + 4 * 511 = 0x107FC, holding base + 0x1FF.
    EXPECT_EQ(ram_word(0x107FC), 0x5EC701FFu);
    EXPECT_EQ(dma_read(0x1F8010F4), 0x88880000u);
    EXPECT_EQ(fake_dma_irq_count(3), 1u);
    ASSERT_EQ(g_fake_dma.overlay.size(), 2u);
    EXPECT_FALSE(g_fake_dma.overlay[1].before);
    EXPECT_EQ(g_fake_dma.overlay[1].length, 2048u);
    // A finished transfer adds one log entry, with the destination stripped of its segment bits
    // (0x80010000 becomes 0x10000) and the size in bytes.
    ASSERT_EQ(cd_dma_log_get_total(), log_before + 1);
    int32_t lba = 0;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(log_before, &lba, &dest, &size);
    EXPECT_EQ(lba, 1234);
    EXPECT_EQ(dest, 0x10000u);
    EXPECT_EQ(size, 2048u);
}

TEST_F(DmaCdromTest, WaitsWithoutDataAndKeepsItsCredit) {
    sector(10);
    start_cd(0x10000, 0x00000020);  // 32 words, only 10 buffered
    // Ten of the 50 cycles pay for the buffered words, and the other 40 stay as credit, with 32 -
    // 10 = 22 words still to come.
    fake_dma_run(50);
    DmaDebugState st{};
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[3].remaining_words, 22u);
    EXPECT_EQ(st.ch[3].cycles_accum, 40u);
    // With the drive empty, no number of cycles brings the channel further, so it reports no event
    // at all.
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);

    fake_dma_run(1000);  // drive empty: neither words nor credit
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[3].cycles_accum, 40u);

    // The drive stops requesting: the buffered data waits too.
    g_fake_dma.cdrom.requesting = false;
    sector(22, 0x1000);
    fake_dma_run(10);
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[3].remaining_words, 22u);

    g_fake_dma.cdrom.requesting = true;
    fake_dma_run(1);  // 41 cycles of credit cover the rest
    EXPECT_FALSE(busy());
    // Word 31 is the 22nd word of the second batch, hence 0x1000 + 21 = 0x1015.
    EXPECT_EQ(ram_word(0x10000 + 4 * 31), 0x1015u);
}

TEST_F(DmaCdromTest, StartingAgainWhileRunningDoesNotRestart) {
    sector(64);
    start_cd(0x10000, 0x40);
    fake_dma_run(10);
    // The count was fixed at the start, so neither the new BCR nor the second busy write may
    // change it: 64 - 10 = 54 words remain, not 16.
    dma_write(bcr_addr(3), 0x10);
    dma_write(chcr_addr(3), kBusy);
    DmaDebugState st{};
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[3].remaining_words, 54u);
    // This stops one word short, so the next single cycle must be the one that ends the transfer.
    fake_dma_run(53);
    EXPECT_TRUE(busy());
    fake_dma_run(1);
    EXPECT_FALSE(busy());
    EXPECT_EQ(ram_word(0x10000 + 4 * 63), 0x5EC7003Fu);
}

// The data arrives in all three cases and only the reporting differs. The top region gives no
// notices, stepping backward gives only the one before the data, and a missing seek target (-1)
// gives both notices but still no log entry.
TEST_F(DmaCdromTest, DeliveriesThatLeaveNoLogEntry) {
    struct Case {
        const char* what;
        uint32_t madr, chcr;
        int32_t lba;
        size_t overlay_calls;
    } cases[] = {
        {"into the top region", 0x1F0000, kBusy, 50, 0},
        {"stepping backward", 0x20000, kBusy | kStepBack, 50, 1},
        {"without a seek target", 0x20000, kBusy, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const uint32_t log_before = cd_dma_log_get_total();
        sector(16);
        g_fake_dma.cdrom.setloc_lba = c.lba;
        start_cd(c.madr, 16, c.chcr);
        fake_dma_run(16);
        EXPECT_FALSE(busy());
        // The first word lands at the start address whichever way the channel steps, so this check
        // fits all the cases.
        EXPECT_EQ(ram_word(c.madr), 0x5EC70000u);
        EXPECT_EQ(g_fake_dma.overlay.size(), c.overlay_calls);
        EXPECT_EQ(cd_dma_log_get_total(), log_before);
    }
}

TEST_F(DmaCdromTest, TowardTheDriveIsRefusedSilently) {
    dma_write(0x1F8010F4, 0x00880000);
    start_cd(0x10000, 16, kBusy | kToDevice | (1u << 28));
    // The busy bit and bit 28 are both cleared at once, leaving only the direction bit, and the
    // next check shows that no completion flag was raised.
    EXPECT_EQ(dma_read(chcr_addr(3)), kToDevice);
    EXPECT_EQ(dma_read(0x1F8010F4), 0x00880000u);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
}

TEST_F(DmaCdromTest, CancelStopsWithoutFlagLogOrNotice) {
    sector(512);
    g_fake_dma.cdrom.setloc_lba = 7;
    dma_write(0x1F8010F4, 0x00880000);
    const uint32_t log_before = cd_dma_log_get_total();
    start_cd(0x10000);
    fake_dma_run(20);
    // Writing CHCR without the busy bit cancels the transfer. The long run after it proves that no
    // further word leaves the drive: 512 - 20 = 492 stay buffered.
    dma_write(chcr_addr(3), 0);
    fake_dma_run(1000);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    EXPECT_EQ(g_fake_dma.cdrom.words.size(), 492u);
    EXPECT_EQ(dma_read(0x1F8010F4), 0x00880000u);
    EXPECT_EQ(cd_dma_log_get_total(), log_before);
    EXPECT_EQ(g_fake_dma.overlay.size(), 1u);  // only the notice before data

    const DmaCdromHistoryEntry* h = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&h);
    ASSERT_GE(total, 1u);
    // The total keeps counting while the ring wraps, so the newest entry is at (total - 1) modulo
    // the ring size. A cancelled transfer is recorded too, with completed at 0.
    const DmaCdromHistoryEntry& e = h[(total - 1) % DMA_CDROM_HISTORY_ENTRIES];
    EXPECT_EQ(e.completed, 0);
    EXPECT_EQ(e.moved_words, 20u);
    // The final address is the one the next word would have used: 0x10000 + 4 * 20 = 0x10050.
    EXPECT_EQ(e.final_addr, 0x10050u);
}

TEST_F(DmaCdromTest, HistoryKeepsTheFirstAndLastSixteenWords) {
    sector(512);
    start_cd(0x10000);
    fake_dma_run(512);
    const DmaCdromHistoryEntry* h = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&h);
    ASSERT_GE(total, 1u);
    const DmaCdromHistoryEntry& e = h[(total - 1) % DMA_CDROM_HISTORY_ENTRIES];
    // The sequence number counts from 0, so the newest entry has the total minus one.
    EXPECT_EQ(e.seq, total - 1);
    EXPECT_EQ(e.requested_words, 512u);
    EXPECT_EQ(e.moved_words, 512u);
    EXPECT_EQ(e.completed, 1);
    EXPECT_EQ(e.start_addr, 0x10000u);
    EXPECT_EQ(e.final_addr, 0x10800u);
    ASSERT_EQ(e.first_count, 16);
    ASSERT_EQ(e.last_count, 16);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(e.first_words[i], 0x5EC70000u + i);
        // The last sixteen words of 512 begin at index 512 - 16 = 496.
        EXPECT_EQ(e.last_words[i], 0x5EC70000u + 496 + i);
    }
}

// LBA, size, mode and read positions come from the controller's debug
// record: the slot's size unless it is empty, the last sector's mode unless
// it is 0.
TEST_F(DmaCdromTest, HistoryTakesTheControllerSideFieldsFromItsRecord) {
    struct Case {
        uint32_t slot_size, last_size;
        uint8_t last_mode, mode_reg;
        int32_t size;
        uint8_t mode;
    };
    // The first case has both preferred values, so 2048 and 0x20 win over 2340 and 0x80. The
    // second has neither, so both fall back.
    const Case cases[] = {{2048, 2340, 0x20, 0x80, 2048, 0x20}, {0, 2340, 0, 0x80, 2340, 0x80}};
    for (const Case& c : cases) {
        g_fake_dma.cdrom.last_lba = 1234;
        g_fake_dma.cdrom.slot_size = c.slot_size;
        g_fake_dma.cdrom.last_size = c.last_size;
        g_fake_dma.cdrom.last_mode = c.last_mode;
        g_fake_dma.cdrom.mode_reg = c.mode_reg;
        sector(512);
        start_cd(0x10000, 0x00010100);  // 256 words of the 512
        fake_dma_run(600);
        const DmaCdromHistoryEntry* h = nullptr;
        const uint64_t total = dma_debug_get_cdrom_history(&h);
        ASSERT_GE(total, 1u);
        const DmaCdromHistoryEntry& e = h[(total - 1) % DMA_CDROM_HISTORY_ENTRIES];
        EXPECT_EQ(e.moved_words, 256u);
        EXPECT_EQ(e.lba, 1234);
        EXPECT_EQ(e.sector_size, c.size);
        EXPECT_EQ(e.mode, c.mode);
        EXPECT_EQ(e.sector_available_start, 1);
        EXPECT_EQ(e.sector_available_end, 1);
        // The read position counts bytes: 256 words move it by 1024. With an empty slot it does
        // not move.
        EXPECT_EQ(e.sector_read_pos_end - e.sector_read_pos_start, c.slot_size ? 1024 : 0);
        // This loop does not call SetUp(), so the 256 unread words must go before the next case
        // queues its own sector.
        g_fake_dma.cdrom.words.clear();
    }
}

// Each delivery uses its loop index as LBA, so the LBA read back tells which entry survived. Two
// more entries than the ring holds push out indices 0 and 1.
TEST(DmaCdLog, EntriesOutsideTheLastRingAreGone) {
    const uint32_t base = cd_dma_log_get_total();
    const uint8_t bytes[4] = {1, 2, 3, 4};
    for (uint32_t i = 0; i < DMA_CD_LOG_ENTRIES + 2; i++)
        ASSERT_EQ(dma_host_cdrom_write(0x1000, bytes, 4, int32_t(i)), 1);
    const uint32_t total = cd_dma_log_get_total();
    ASSERT_EQ(total, base + DMA_CD_LOG_ENTRIES + 2);
    int32_t lba = 0;
    uint32_t dest = 0, size = 0;
    // The index equal to the total has not been written yet, and one older than the ring has been
    // overwritten. Both are answered with LBA -1.
    cd_dma_log_get_entry(total, &lba, &dest, &size);
    EXPECT_EQ(lba, -1);
    cd_dma_log_get_entry(total - DMA_CD_LOG_ENTRIES - 1, &lba, &dest, &size);
    EXPECT_EQ(lba, -1);
    cd_dma_log_get_entry(total - DMA_CD_LOG_ENTRIES, &lba, &dest, &size);
    EXPECT_EQ(lba, 2);
    cd_dma_log_get_entry(total - 1, &lba, &dest, &size);
    EXPECT_EQ(lba, int32_t(DMA_CD_LOG_ENTRIES + 1));
    EXPECT_EQ(dest, 0x1000u);
    EXPECT_EQ(size, 4u);
}

// Refused requests return 0 and must leave RAM and the notices untouched. A zero length is
// accepted even with null bytes, as there is nothing to copy. The address 0x801FFFFC is aligned,
// but its second word would lie beyond RAM.
TEST_F(DmaCdromTest, HostDeliveryChecksItsRequest) {
    const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    struct Case {
        const char* what;
        uint32_t address;
        const uint8_t* data;
        uint32_t length;
        int result;
    } cases[] = {
        {"length not a multiple of 4", 0x1000, bytes.data(), 6, 0},
        {"misaligned address", 0x1002, bytes.data(), 8, 0},
        {"null bytes", 0x1000, nullptr, 8, 0},
        {"past the end of RAM", 0x801FFFFC, bytes.data(), 8, 0},
        {"zero length", 0x1000, nullptr, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dma_host_cdrom_write(c.address, c.data, c.length, 9), c.result);
    }
    EXPECT_EQ(ram_word(0x1000), 0u);
    EXPECT_TRUE(g_fake_dma.overlay.empty());

    // The idle value is set first, so the later check shows that the delivery leaves the current
    // channel as it found it.
    g_dma_cur_ch = 0xFFFFFFFFu;
    const uint32_t log_before = cd_dma_log_get_total();
    ASSERT_EQ(dma_host_cdrom_write(0x80020000, bytes.data(), 8, 77), 1);
    // Bytes are stored in order, so a little-endian read gives 0x44332211 for 11 22 33 44.
    EXPECT_EQ(ram_word(0x20000), 0x44332211u);
    EXPECT_EQ(ram_word(0x20004), 0x88776655u);
    // Address 0x20000 is page 32, which is bit 0 of bitmap word 1.
    EXPECT_NE(dirty_ram_get_bitmap_word(1) & 1u, 0u) << "the page written is code-dirty";
    EXPECT_EQ(g_dma_exec_depth, 0);
    EXPECT_EQ(g_dma_cur_ch, 0xFFFFFFFFu);
    ASSERT_EQ(cd_dma_log_get_total(), log_before + 1);
    int32_t lba = 0;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(log_before, &lba, &dest, &size);
    EXPECT_EQ(lba, 77);
    EXPECT_EQ(dest, 0x20000u);
    EXPECT_EQ(g_fake_dma.overlay.size(), 2u);

    // Into the top region: data lands, nothing is logged or reported.
    ASSERT_EQ(dma_host_cdrom_write(0x1F0000, bytes.data(), 8, 78), 1);
    EXPECT_EQ(ram_word(0x1F0000), 0x44332211u);
    EXPECT_EQ(cd_dma_log_get_total(), log_before + 1);
    EXPECT_EQ(g_fake_dma.overlay.size(), 2u);
    // Host deliveries bypass the channel, so its control register is still 0.
    EXPECT_EQ(dma_read(chcr_addr(3)), 0u);
}

}  // namespace
