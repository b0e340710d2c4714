// Preservation of outgoing code: before a CD-ROM DMA overwrites pages where
// interpreted code ran, a snapshot of RAM and the evidence goes to a
// low-priority writer thread (or is written at once when the writer cannot
// be used), and the evidence of those pages is cleared before the new code
// lands. Shutdown drains the queue with a bounded number of retries.
#include <pthread.h>
#include <time.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "overlays/overlay_capture_internal.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"

namespace {

constexpr uint32_t kPage = 4096;
// Queued and in-flight snapshots at most: each holds a copy of RAM and
// 1.3 MB of bitmaps, so a disk that keeps failing must not let them pile up.
constexpr uint32_t kQueueBound = 8;
constexpr uint32_t kShutdownRetries = 4;

const char kDiscardLine[] =
    "brantovex: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n";

struct PreserveNode {
    OverlayCaptureSnapshot snapshot;
    PreserveNode* next;
    uint32_t fail_count;
};

struct PreserveState {
    // Created on first use and never destroyed: the writer may still wait
    // on them while the process ends.
    std::mutex* s_preserve_mutex = nullptr;
    std::condition_variable* s_preserve_cond = nullptr;
    PreserveNode* s_preserve_head = nullptr;
    PreserveNode* s_preserve_tail = nullptr;
    int s_preserve_stop = 0;
    bool thread_running = false;
    pthread_t s_preserve_thread{};
    uint32_t live_nodes = 0;  // queued plus the one being written
};
PreserveState s;

void free_node(PreserveNode* node) {
    capture_snapshot_free_buffers(&node->snapshot);
    delete node;
}

// Moves the snapshot's buffers into a new node; null when it cannot be made.
PreserveNode* make_node(OverlayCaptureSnapshot* snapshot) {
    PreserveNode* node = new (std::nothrow) PreserveNode{};
    if (!node) return nullptr;
    node->snapshot = *snapshot;
    std::free(snapshot);
    return node;
}

// With the lock held.
void append_locked(PreserveNode* node) {
    node->next = nullptr;
    if (s.s_preserve_tail)
        s.s_preserve_tail->next = node;
    else
        s.s_preserve_head = node;
    s.s_preserve_tail = node;
}

// With the lock held: unlinks the oldest queued node that has already failed.
PreserveNode* take_oldest_failed_locked() {
    PreserveNode* prev = nullptr;
    for (PreserveNode* n = s.s_preserve_head; n; prev = n, n = n->next) {
        if (n->fail_count == 0) continue;
        (prev ? prev->next : s.s_preserve_head) = n->next;
        if (s.s_preserve_tail == n) s.s_preserve_tail = prev;
        return n;
    }
    return nullptr;
}

void sleep_ms(uint32_t ms) {
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

void* preserve_write_thread_main(void*) {
    capture_writer_thread_setup("overlay-preserve-write");
    for (;;) {
        PreserveNode* node;
        {
            std::unique_lock<std::mutex> lock(*s.s_preserve_mutex);
            s.s_preserve_cond->wait(lock, [] { return s.s_preserve_head || s.s_preserve_stop; });
            if (!s.s_preserve_head) return nullptr;
            node = s.s_preserve_head;
            s.s_preserve_head = node->next;
            if (!s.s_preserve_head) s.s_preserve_tail = nullptr;
        }
        OverlayCaptureSnapshot& snap = node->snapshot;
        snap.commit_sig = write_and_commit_snapshot(
            snap.page_words, snap.page_bits, snap.dispatch_bits, snap.segment_bits, snap.exec_bits,
            snap.ram, "preserve-outgoing", snap.seq);
        bool drop = snap.commit_sig != 0;
        node->fail_count += !drop;
        if (!drop) {
            std::lock_guard<std::mutex> lock(*s.s_preserve_mutex);
            drop = s.s_preserve_stop && node->fail_count > kShutdownRetries;
            if (!drop) append_locked(node);
        }
        if (drop) {
            if (snap.commit_sig == 0)
                std::fputs(
                    "brantovex: ERROR: outgoing overlay snapshot could not be retained "
                    "after shutdown retries\n",
                    stderr);
            {
                std::lock_guard<std::mutex> lock(*s.s_preserve_mutex);
                s.live_nodes--;
            }
            free_node(node);
        } else {
            sleep_ms(node->fail_count < 4 ? node->fail_count * 100 : 1000);
        }
    }
}

// Queues a node unless the bound is reached; at the bound the oldest node
// that already failed makes room. False when nothing could make room.
bool enqueue(PreserveNode* node) {
    PreserveNode* dropped = nullptr;
    {
        std::lock_guard<std::mutex> lock(*s.s_preserve_mutex);
        if (s.live_nodes >= kQueueBound) {
            dropped = take_oldest_failed_locked();
            if (!dropped) return false;
            s.live_nodes--;
        }
        append_locked(node);
        s.live_nodes++;
    }
    s.s_preserve_cond->notify_one();
    if (dropped) {
        std::fputs(kDiscardLine, stderr);
        free_node(dropped);
    }
    return true;
}

// Writes the capture file of the pages at once, on the calling thread.
void preserve_sync(uint32_t first_byte, uint32_t end_byte) {
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    uint32_t* pages = static_cast<uint32_t*>(std::malloc(size_t(words ? words : 1) * 4));
    uint64_t sig = 0;
    if (pages) {
        capture_executed_pages(pages, words, g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap,
                               first_byte, end_byte, PageMode::widening);
        sig = write_and_commit_snapshot(
            words, pages, g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap,
            &g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap[0][0],
            g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(),
            "preserve-sync-fallback", capture_next_snapshot_seq());
        std::free(pages);
    }
    if (sig == 0) std::fputs(kDiscardLine, stderr);
}

// The stale epoch: the pages' executed, dispatch-entry and segment bits.
void clear_page_evidence(uint32_t first_page, uint32_t end_page) {
    const uint32_t w0 = first_page * 32, w1 = end_page * 32;
    const size_t bytes = size_t(w1 - w0) * 4;
    std::memset(&g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap[w0], 0, bytes);
    std::memset(&g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap[w0], 0, bytes);
    for (auto& seg : g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap)
        std::memset(&seg[w0], 0, bytes);
    for (uint32_t p = first_page; p < end_page; p++)
        g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[p / 32] &= ~(1u << (p % 32));
}

}  // namespace

uint32_t preserve_live_nodes() {
    if (!s.s_preserve_mutex) return 0;
    std::lock_guard<std::mutex> lock(*s.s_preserve_mutex);
    return s.live_nodes;
}

extern "C" {

int preserve_writer_start(void) {
    if (!s.s_preserve_mutex) s.s_preserve_mutex = new (std::nothrow) std::mutex;
    if (!s.s_preserve_cond) s.s_preserve_cond = new (std::nothrow) std::condition_variable;
    if (!s.s_preserve_mutex || !s.s_preserve_cond) return 0;
    std::lock_guard<std::mutex> lock(*s.s_preserve_mutex);
    if (!s.thread_running) {
        s.s_preserve_stop = 0;
        s.thread_running =
            pthread_create(&s.s_preserve_thread, nullptr, preserve_write_thread_main, nullptr) == 0;
    }
    return s.thread_running;
}

void overlay_capture_before_dma(uint32_t offset, uint32_t length) {
    const OverlayCaptureState& cs = capture_state();
    if (!cs.s_enabled || !cs.s_active || length == 0) return;
    const uint32_t ram = g_psx_ram_size;
    const uint32_t start = offset & g_psx_ram_mask & 0x7FFFFFu;
    if (start >= ram) return;
    const uint32_t end = length > ram - start ? ram : start + length;
    const uint32_t first_page = start / kPage, end_page = (end - 1) / kPage + 1;
    const uint32_t lo = first_page * kPage, hi = end_page * kPage;
    bool ran = false;
    for (uint32_t w = lo >> 7; w < hi >> 7 && !ran; w++)
        ran = g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap[w] != 0;
    if (!ran) return;

    bool queued = false;
    if (preserve_writer_start()) {
        OverlayCaptureSnapshot* snap = capture_snapshot_create(lo, hi);
        PreserveNode* node = nullptr;
        if (snap && preserve_writer_start()) {
            node = make_node(snap);
            if (node) snap = nullptr;
        }
        queued = node && enqueue(node);
        if (node && !queued) free_node(node);
        capture_snapshot_free(snap);
    }
    if (!queued) preserve_sync(lo, hi);
    clear_page_evidence(first_page, end_page);
}

void preserve_queue_shutdown_snapshot(OverlayCaptureSnapshot* snapshot) {
    if (!snapshot) return;
    if (snapshot->commit_sig != 0) {
        capture_snapshot_free(snapshot);
        return;
    }
    PreserveNode* node = preserve_writer_start() ? make_node(snapshot) : nullptr;
    if (node) {
        // Shutdown keeps what it is handed: the bound is for the game's DMAs.
        {
            std::lock_guard<std::mutex> lock(*s.s_preserve_mutex);
            append_locked(node);
            s.live_nodes++;
        }
        s.s_preserve_cond->notify_one();
        return;
    }
    std::fputs(
        "brantovex: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n",
        stderr);
    capture_snapshot_free(snapshot);
}

void overlay_capture_wait_pending(void) {
    preserve_queue_shutdown_snapshot(overlay_autocapture_release_write_job());
    if (!s.s_preserve_mutex) return;
    {
        std::lock_guard<std::mutex> lock(*s.s_preserve_mutex);
        if (!s.thread_running) return;
        s.s_preserve_stop = 1;
    }
    s.s_preserve_cond->notify_all();
    pthread_join(s.s_preserve_thread, nullptr);
    std::lock_guard<std::mutex> lock(*s.s_preserve_mutex);
    s.thread_running = false;
}

}  // extern "C"
