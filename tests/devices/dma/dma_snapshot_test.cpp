// The 253-byte save-state section: its layout, its refusals, and transfers
// that resume after a load exactly where and when they would have ended.
#include <utility>
#include <vector>

#include "devices/dma/dma_test_support.h"
#include "runtime/core/port_load_attention.h"

using namespace dma_test;

namespace {

std::vector<uint8_t> take() {
    std::vector<uint8_t> s(dma_snapshot_bytes());
    dma_snapshot_write(s.data());
    return s;
}

uint32_t le32(const std::vector<uint8_t>& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, &s[at], 4);
    return v;
}

using DmaSnapshotTest = DmaTest;

TEST_F(DmaSnapshotTest, FreshControllerHoldsOnlyDpcr) {
    dma_init();
    ASSERT_EQ(dma_snapshot_bytes(), 253u);
    const std::vector<uint8_t> s = take();
    EXPECT_EQ(le32(s, 84), 0x07654321u);
    for (size_t i = 0; i < s.size(); i++) {
        if (i < 84 || i >= 88) {
            EXPECT_EQ(s[i], 0) << "byte " << i;
        }
    }
    dma_snapshot_write(nullptr);  // no buffer: nothing happens
}

TEST_F(DmaSnapshotTest, FieldsLandAtTheirOffsets) {
    dma_write(0x1F8010F4, 0x00848000);
    for (uint32_t i = 0; i < 8; i++) g_fake_dma.cdrom.words.push_back(i);
    start(3, 0x10000, 0x20, kBusy);
    fake_dma_run(5);
    start(4, 0x3000, 0x00010004, kBusy | kToDevice | sync(1));
    const std::vector<uint8_t> s = take();
    EXPECT_EQ(le32(s, 3 * 12 + 0), 0x10014u);              // MADR 3
    EXPECT_EQ(le32(s, 3 * 12 + 4), 0x20u);                 // BCR 3
    EXPECT_EQ(le32(s, 4 * 12 + 8), kBusy | 1u | sync(1));  // CHCR 4
    EXPECT_EQ(le32(s, 88), 0x00848000u);                   // DICR without bit 31
    EXPECT_EQ(s[128], 1);                                  // channel 3 active
    EXPECT_EQ(le32(s, 130), 0x20u);                        // total
    EXPECT_EQ(le32(s, 134), 0x1Bu);                        // remaining
    EXPECT_EQ(le32(s, 142), 0x10000u);                     // start address
    EXPECT_EQ(s[190 + 4 * 9], 1);                          // channel 4 pending
    EXPECT_EQ(le32(s, 190 + 4 * 9 + 1), 4u);               // words
    EXPECT_EQ(le32(s, 190 + 4 * 9 + 5), 192u);             // cycles left
}

// Every refused section leaves the controller byte for byte as it was, and
// the validator refuses exactly what the reader refuses.
TEST_F(DmaSnapshotTest, RefusedSectionsChangeNothing) {
    dma_write(0x1F8010F4, 0x00848000);
    for (uint32_t i = 0; i < 8; i++) g_fake_dma.cdrom.words.push_back(i);
    start(3, 0x10000, 0x20, kBusy);
    fake_dma_run(5);
    const std::vector<uint8_t> before = take();

    // A different state in every field, with a damaged walker.
    std::vector<uint8_t> other(253);
    for (size_t i = 0; i < other.size(); i++) other[i] = uint8_t(0x11 + i);
    std::vector<uint8_t> state4 = other, bad_words = other, shorter = before, longer = before;
    state4[147] = 4;
    std::memset(&bad_words[150 + 12], 0, 4);  // node_words 0 < node_words_done
    shorter.pop_back();
    longer.push_back(0);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"252 bytes", shorter},
        {"254 bytes", longer},
        {"walker state 4", state4},
        {"words done above node words", bad_words},
    };
    EXPECT_EQ(dma_snapshot_validate(nullptr, 253), 0);
    EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
    for (const auto& [what, bytes] : cases) {
        EXPECT_EQ(dma_snapshot_validate(bytes.data(), bytes.size()), 0) << what;
        EXPECT_EQ(dma_snapshot_read(bytes.data(), bytes.size()), 0) << what;
        EXPECT_EQ(take(), before) << what;
    }
    EXPECT_EQ(g_fake_dma.gpu.ws_begins + g_fake_dma.gpu.ws_ends, 0u);

    EXPECT_EQ(dma_snapshot_validate(before.data(), before.size()), 1);
    std::vector<uint8_t> fine = other;
    fine[147] = 3;
    std::memset(&fine[150 + 16], 0, 4);
    fine[91] |= 0x80;  // DICR bit 31 is computed, never stored
    EXPECT_EQ(dma_snapshot_validate(fine.data(), fine.size()), 1);
    ASSERT_EQ(dma_snapshot_read(fine.data(), fine.size()), 1);
    std::vector<uint8_t> expected = fine;
    expected[91] &= 0x7F;
    EXPECT_EQ(take(), expected);
}

TEST_F(DmaSnapshotTest, LoadedCdTransferStaysInsideRam) {
    for (uint32_t i = 0; i < 8; i++) g_fake_dma.cdrom.words.push_back(i);
    start(3, 0x10000, 8, kBusy);
    std::vector<uint8_t> s = take();
    const uint32_t wild = 0x7FF10000u;
    std::memcpy(&s[142], &wild, 4);  // channel 3's start address
    ASSERT_EQ(dma_snapshot_read(s.data(), s.size()), 1);
    fake_dma_run(8);
    EXPECT_EQ(dma_read(chcr_addr(3)) & kBusy, 0u);
    ASSERT_FALSE(g_fake_dma.overlay.empty());
    for (const FakeDmaOverlayCall& c : g_fake_dma.overlay) {
        EXPECT_LT(c.offset, g_psx_ram_size);
        EXPECT_LE(c.length, g_psx_ram_size - c.offset);
    }
}

TEST_F(DmaSnapshotTest, SpuCompletionResumesAfterTheSavedCycles) {
    dma_write(0x1F8010F4, 0x00900000);
    start(4, 0x3000, 0x00010100, kBusy | kToDevice | sync(1));
    fake_dma_run(12000);
    const std::vector<uint8_t> s = take();
    fake_dma_run(288);
    EXPECT_EQ(dma_read(chcr_addr(4)) & kBusy, 0u);

    dma_init();
    ASSERT_EQ(dma_snapshot_read(s.data(), s.size()), 1);
    EXPECT_NE(dma_read(chcr_addr(4)) & kBusy, 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 288u);
    fake_dma_run(287);
    EXPECT_NE(dma_read(chcr_addr(4)) & kBusy, 0u);
    fake_dma_run(1);
    EXPECT_EQ(dma_read(chcr_addr(4)) & kBusy, 0u);
    EXPECT_EQ(dma_read(0x1F8010F4), 0x90900000u);
}

// A load replaces whatever completions the controller had pending: one the
// controller had already finished comes back, one it still had goes away.
TEST_F(DmaSnapshotTest, LoadedCompletionsReplaceTheControllersOwn) {
    dma_write(0x1F8010F4, 0x00900000);
    start(4, 0x3000, 0x00010100, kBusy | kToDevice | sync(1));
    fake_dma_run(12000);
    const std::vector<uint8_t> pending = take();
    fake_dma_run(288);
    ASSERT_EQ(dma_read(chcr_addr(4)) & kBusy, 0u);
    dma_write(0x1F8010F4, 0x00900000 | 0x10000000);  // acknowledge the flag
    const std::vector<uint8_t> finished = take();

    // Saved pending, loaded over a controller that finished it.
    ASSERT_EQ(dma_snapshot_read(pending.data(), pending.size()), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 288u);
    fake_dma_run(287);
    EXPECT_NE(dma_read(chcr_addr(4)) & kBusy, 0u);
    fake_dma_run(1);
    EXPECT_EQ(dma_read(chcr_addr(4)) & kBusy, 0u);
    EXPECT_EQ(dma_read(0x1F8010F4), 0x90900000u);

    // Saved finished, loaded over a controller with the completion pending.
    ASSERT_EQ(dma_snapshot_read(pending.data(), pending.size()), 1);
    ASSERT_EQ(dma_snapshot_read(finished.data(), finished.size()), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    fake_dma_run(1000);
    EXPECT_EQ(dma_read(chcr_addr(4)) & kBusy, 0u);
    EXPECT_EQ(dma_read(0x1F8010F4), 0x00900000u);
}

TEST_F(DmaSnapshotTest, WalkResumesAtTheSavedNodeWithTheSameCost) {
    // Four empty nodes, then one of four words, then the end.
    const uint32_t nodes[] = {0x1000, 0x1100, 0x1200, 0x1300};
    for (int i = 0; i < 4; i++) set_ram_word(nodes[i], i < 3 ? nodes[i + 1] : 0x1400);
    set_ram_word(0x1400, 4u << 24 | 0xFFFFFF);
    for (uint32_t i = 0; i < 4; i++) set_ram_word(0x1404 + 4 * i, 0x900 + i);

    psx_in_device_service = 1;
    psx_cyc_regime_update();
    start(2, 0x1000, 0, kBusy | kToDevice | sync(2));
    psx_in_device_service = 0;
    psx_cyc_regime_update();
    fake_dma_run(6);  // four headers, the fifth header, one payload word
    const std::vector<uint8_t> s = take();
    const size_t sent_at_save = g_fake_dma.gpu.gp0.size();
    ASSERT_EQ(sent_at_save, 1u);

    // Finish, then go back to the saved point.
    fake_dma_run(100);
    g_fake_dma.gpu = FakeDmaGpu{};
    ASSERT_EQ(dma_snapshot_read(s.data(), s.size()), 1);
    EXPECT_EQ(g_fake_dma.gpu.ws_ends, 0u);  // no walk was active before the load
    EXPECT_EQ(g_fake_dma.gpu.ws_begins, 1u);
    EXPECT_EQ(g_fake_dma.gpu.prepass, std::vector<uint32_t>{0x1000});
    EXPECT_EQ(g_fake_dma.gpu.restored_ranks, std::vector<int32_t>{3});
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);

    fake_dma_run(2);
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    fake_dma_run(1);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    ASSERT_EQ(g_fake_dma.gpu.gp0.size(), 3u);
    EXPECT_EQ(g_fake_dma.gpu.gp0[0].word, 0x901u);
    EXPECT_EQ(g_fake_dma.gpu.gp0[2].word, 0x903u);
    EXPECT_EQ(dma_read(madr_addr(2)), 0xFFFFFFu);

    // Loading over an active walk ends the widescreen side's walk first.
    ASSERT_EQ(dma_snapshot_read(s.data(), s.size()), 1);
    g_fake_dma.gpu = FakeDmaGpu{};
    ASSERT_EQ(dma_snapshot_read(s.data(), s.size()), 1);
    EXPECT_EQ(g_fake_dma.gpu.ws_ends, 1u);
    EXPECT_EQ(g_fake_dma.gpu.ws_begins, 1u);
}

}  // namespace
