// Preservation of outgoing code before a CD-ROM DMA: what is snapshotted and
// cleared, the synchronous fallback, retries of failing writes, the queue
// bound, and the shutdown drain.
#include <chrono>
#include <thread>

#include "capture_fixture.h"

namespace {

constexpr uint32_t kPage = 4096;

class Preserve : public CaptureStore {
protected:
    // A capture path whose folder is a regular file: every write fails.
    void break_path() {
        const fs::path blocker = dir_ / "blocker";
        std::ofstream(blocker) << "not a folder";
        ASSERT_EQ(overlay_capture_set_path((blocker / "overlay_captures.json").c_str()), 1);
    }
    void mend_path() { ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1); }

    // Every word of a page ran; its first word was entered through kseg0.
    static void ran_page(uint32_t page) {
        for (uint32_t off = page * kPage; off < (page + 1) * kPage; off += 4) mark_exec(off);
        mark_dispatch(0x80000000u | (page * kPage));
    }
    static bool page_clear(uint32_t page) {
        const uint32_t off = page * kPage;
        return !has_bit(g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, off) &&
               !has_bit(g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap, off) &&
               !has_bit(g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap[1], off) &&
               !page_bit(page);
    }

    static void wait_for(bool (*done)(), int ms) {
        for (int i = 0; i < ms && !done(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST_F(Preserve, ADmaWhereNothingRanDoesNothing) {
    ran_page(100);
    overlay_capture_before_dma(102 * kPage, kPage);
    overlay_capture_before_dma(100 * kPage, 0);
    overlay_capture_wait_pending();
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_TRUE(has_bit(g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, 100 * kPage));
    EXPECT_TRUE(page_bit(100));
    capture_state().s_active = 0;  // nothing before capture is active
    overlay_capture_before_dma(100 * kPage, kPage);
    EXPECT_TRUE(page_bit(100));
}

// The snapshot holds the page and its executed neighbours; only the page's
// own evidence is cleared, before the new code lands.
TEST_F(Preserve, AnExecutedPageIsQueuedAndOnlyItsEvidenceCleared) {
    history_on();
    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 95 * kPage; i < 105 * kPage; i++) ram[i] = uint8_t(i >> 3);
    for (uint32_t page : {99u, 100u, 101u, 103u}) ran_page(page);
    overlay_capture_before_dma(100 * kPage + 0x800, 0x800);
    EXPECT_TRUE(page_clear(100));
    for (uint32_t page : {99u, 101u, 103u}) EXPECT_FALSE(page_clear(page)) << page;
    EXPECT_FALSE(has_bit(g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap[1], 100 * kPage));
    // The DMA lands; the snapshot still holds what was there.
    std::memset(ram + 100 * kPage, 0xEE, kPage);
    overlay_capture_wait_pending();
    std::memset(ram + 100 * kPage, 0, kPage);
    for (uint32_t i = 100 * kPage; i < 101 * kPage; i++) ram[i] = uint8_t(i >> 3);
    std::string executed;
    for (uint32_t off = 99 * kPage; off < 102 * kPage; off += 4) {
        char b[16];
        std::snprintf(b, sizeof b, "\"0x%08X\"", 0x80000000u | off);
        if (!executed.empty()) executed += ',';
        executed += b;
    }
    expect_capture_matches(path_, R"([{"load_addr": "0x80063000", "size": 12292, "guard_bytes": 4,
        "executed": [)" + executed + R"(],
        "dispatch": ["0x80063000", "0x80064000", "0x80065000"], "kuseg": [],
        "kseg0": ["0x80063000", "0x80064000", "0x80065000"], "kseg1": []}])");
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_NE(log_lines()[0].find("\"reason\":\"preserve-outgoing\""), std::string::npos);
}

TEST_F(Preserve, ABlockPastTheEndOfRamIsCutThere) {
    ran_page(510);
    ran_page(511);
    overlay_capture_before_dma(511 * kPage + 4, 0xFFFFFFF0u);  // the end overflows too
    EXPECT_TRUE(page_clear(511));
    EXPECT_FALSE(page_clear(510));
    overlay_capture_wait_pending();
    EXPECT_NE(read_text(path_).find("\"load_addr\": \"0x801FE000\",\n    \"size\": 8192,"),
              std::string::npos);
}

TEST_F(Preserve, WithoutTheWriterTheFileIsWrittenBeforeTheDmaGoesOn) {
    history_on();
    overlay_capture_wait_pending();  // the writer ends
    g_fail_thread_create = true;
    ran_page(40);
    overlay_capture_before_dma(40 * kPage, kPage);
    EXPECT_TRUE(fs::exists(path_));
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_NE(log_lines()[0].find("\"reason\":\"preserve-sync-fallback\""), std::string::npos);
    EXPECT_TRUE(page_clear(40));

    break_path();  // and when that write fails too
    ran_page(40);
    testing::internal::CaptureStderr();
    overlay_capture_before_dma(40 * kPage, kPage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "brantovex: ERROR: could not preserve outgoing overlay evidence; discarding stale "
              "epoch\n");
    EXPECT_TRUE(page_clear(40));
}

TEST_F(Preserve, AFailedWriteIsRetriedWhileTheGameRuns) {
    history_on();
    break_path();
    ran_page(50);
    overlay_capture_before_dma(50 * kPage, kPage);
    // Failures after 0, 100 and 300 ms: still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    EXPECT_EQ(preserve_live_nodes(), 1u);
    mend_path();
    wait_for([] { return preserve_live_nodes() == 0; }, 3000);
    EXPECT_EQ(preserve_live_nodes(), 0u);
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_NE(log_lines()[0].find("\"reason\":\"preserve-outgoing\""), std::string::npos);
}

TEST_F(Preserve, AtShutdownAFailingSnapshotGetsFiveWritesInAll) {
    break_path();
    ran_page(60);
    overlay_capture_before_dma(60 * kPage, kPage);
    testing::internal::CaptureStderr();
    overlay_capture_wait_pending();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "brantovex: ERROR: outgoing overlay snapshot could not be retained after shutdown "
              "retries\n");
    EXPECT_EQ(preserve_live_nodes(), 0u);
    // Every write failed before a temporary file could be made.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A disk that keeps failing while the game keeps loading over executed code:
// memory stays at the bound, the oldest failed snapshots make room.
TEST_F(Preserve, TheQueueBoundKeepsMemoryFlatWhileWritesFail) {
    break_path();
    testing::internal::CaptureStderr();
    uint32_t most = 0;
    for (uint32_t i = 0; i < 24; i++) {
        ran_page(200 + i);
        overlay_capture_before_dma((200 + i) * kPage, kPage);
        most = std::max(most, preserve_live_nodes());
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(most, 8u);
    EXPECT_NE(err.find("discarding stale epoch"), std::string::npos);
    mend_path();
    overlay_capture_wait_pending();
    EXPECT_EQ(preserve_live_nodes(), 0u);
    EXPECT_GE(history_files().size(), 1u);
    EXPECT_LE(history_files().size(), 8u);
}

// At the bound with no failed snapshot to drop (the writer is only slow),
// the new snapshot is written at once instead.
TEST_F(Preserve, AFullQueueOfFreshSnapshotsFallsBackToTheSynchronousWrite) {
    history_on();
    std::mutex& commits = capture_state().s_commit_mutex;
    commits.lock();  // the writer stalls on its first snapshot
    for (uint32_t i = 0; i < 8; i++) {
        ran_page(300 + i);
        overlay_capture_before_dma((300 + i) * kPage, kPage);
    }
    EXPECT_EQ(preserve_live_nodes(), 8u);
    ran_page(320);
    std::thread ninth([] { overlay_capture_before_dma(320 * kPage, kPage); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(preserve_live_nodes(), 8u);
    commits.unlock();
    ninth.join();
    overlay_capture_wait_pending();
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("\"reason\":\"preserve-sync-fallback\"") !=
                                       std::string::npos;
                            }),
              1);
}

TEST_F(Preserve, ShutdownTakesAnAutocaptureSnapshotWaitingForItsRetry) {
    history_on();
    ran_page(30);
    OverlayCaptureSnapshot* committed = capture_snapshot_create(0, g_psx_ram_size);
    ASSERT_NE(committed, nullptr);
    committed->commit_sig = 1;
    const uint64_t first_seq = committed->seq;
    preserve_queue_shutdown_snapshot(committed);  // already written: freed
    OverlayCaptureSnapshot* waiting = capture_snapshot_create(0, g_psx_ram_size);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->seq, first_seq + 1);
    preserve_queue_shutdown_snapshot(waiting);
    overlay_capture_wait_pending();
    ASSERT_EQ(log_lines().size(), 1u);
    EXPECT_NE(log_lines()[0].find("\"reason\":\"preserve-outgoing\""), std::string::npos);
    EXPECT_NE(read_text(path_).find("\"load_addr\": \"0x8001E000\""), std::string::npos);

    g_fail_thread_create = true;  // no writer to take it: dropped, and said so
    OverlayCaptureSnapshot* orphan = capture_snapshot_create(0, g_psx_ram_size);
    ASSERT_NE(orphan, nullptr);
    testing::internal::CaptureStderr();
    preserve_queue_shutdown_snapshot(orphan);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "brantovex: ERROR: periodic overlay snapshot could not be queued for shutdown "
              "retry\n");
}

}  // namespace
