// The two worker threads of a compile run. The watch thread reads the
// child's merged output into the tail and the line assembler, queues every
// announced shard and keeps the result line. The publish thread maps the
// announced shards one after another, handing each to the main thread and
// starting the next only once that one is committed.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "overlays/autocompile_internal.h"
#include "platform/process_group.h"

namespace {

// Child output flows from the watch thread's read through the line assembler to the raw queue, and
// from there through the publish thread to the ready queue. Both queues and their counters are
// guarded by s_out_lock, and one condition variable signals new work, end of input and stop. The
// watch thread ends when the pipe closes, the publish thread when input is done and the raw queue
// is empty, or at once on stop. Only the normal end sets the state to done.
const char kPublished[] = "PSX_SHARD_PUBLISHED ";
const char kResult[] = "PSX_SHARD_RESULT";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads a line by its bounds, since the assembled line has no terminating zero.
struct Cursor {
    const char* p;
    const char* end;
    void blanks() {
        while (p < end && is_blank(*p)) p++;
    }
    // Moves p only on a match; the length check comes first so that the comparison stays inside
    // the line.
    bool literal(const char* text) {
        const size_t n = std::strlen(text);
        if (size_t(end - p) < n || std::memcmp(p, text, n) != 0) return false;
        p += n;
        return true;
    }
    bool count(uint32_t* out) {
        blanks();
        uint64_t v = 0;
        const char* start = p;
        while (p < end && *p >= '0' && *p <= '9') {
            v = v * 10 + uint64_t(*p++ - '0');
            // Checked after each digit, so v never grows far enough to wrap 64 bits. 4294967295
            // passes, 4294967296 fails.
            if (v > 0xFFFFFFFFu) return false;
        }
        *out = uint32_t(v);
        // Without a single digit the count fails, although out has been set to 0.
        return p > start;
    }
};

// Keeps the newest 8192 bytes. With 8000 held and 500 arriving, the oldest 308 are dropped and
// 7692 move to the front. Call with s_out_lock held.
void append_tail(const char* bytes, size_t n) {
    AutocompileState& s = autocompile_state();
    if (n >= kAutocompileOutBytes) {
        std::memcpy(s.s_out, bytes + n - kAutocompileOutBytes, kAutocompileOutBytes);
        s.s_out_len = kAutocompileOutBytes;
        return;
    }
    if (s.s_out_len + n > kAutocompileOutBytes) {
        const size_t drop = s.s_out_len + n - kAutocompileOutBytes;
        std::memmove(s.s_out, s.s_out + drop, s.s_out_len - drop);
        s.s_out_len -= drop;
    }
    std::memcpy(s.s_out + s.s_out_len, bytes, n);
    s.s_out_len += n;
}

// Acts on one complete line, with s_out_lock held. A line that is neither a result nor an
// announcement is ordinary output and is ignored; a later result line replaces the values of an
// earlier one.
void line_end() {
    AutocompileState& s = autocompile_state();
    const char* line = s.s_child_line;
    const size_t n = s.s_child_line_len;
    uint32_t ok = 0, failed = 0, skipped = 0;
    const size_t prefix = sizeof kPublished - 1;
    // Tested first, because a cut line could still look like a valid announcement with a shortened
    // path.
    if (s.s_child_line_overflow) {
        s.s_publish_parse_fail_run++;
    } else if (shard_result_values(line, n, &ok, &failed, &skipped)) {
        s.s_shard_ok = ok;
        s.s_shard_fail = failed;
        s.s_shard_skipped = skipped;
        s.s_shard_result_seen = 1;
    } else if (n > prefix && std::memcmp(line, kPublished, prefix) == 0) {
        const size_t rest = n - prefix;
        // A path that does not fit is counted and dropped, never truncated, since a shortened path
        // would name another file.
        if (rest > kAutocompilePathMax) {
            s.s_publish_parse_fail_run++;
        } else if (auto* e = new (std::nothrow) PublishEntry{}) {
            std::memcpy(e->path, line + prefix, rest);
            e->path[rest] = 0;
            if (s.s_publish_raw_tail)
                s.s_publish_raw_tail->next = e;
            else
                s.s_publish_raw_head = e;
            s.s_publish_raw_tail = e;
            autocompile_sync().s_publish_cv.notify_one();
        } else {
            s.s_publish_drops_run++;
        }
    }
    s.s_child_line_len = 0;
    s.s_child_line_overflow = 0;
}

uint64_t micros_since(std::chrono::steady_clock::time_point t0) {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count());
}

}  // namespace

// Writes the three outputs only when the whole line is valid. "PSX_SHARD_RESULT ok=3 failed=1
// skipped=0 ms=12" gives 3, 1 and 0; with a bare word "done" at the end it returns false and they
// stay untouched.
bool shard_result_values(const char* line, size_t length, uint32_t* ok, uint32_t* failed,
                         uint32_t* skipped) {
    Cursor c{line, line + length};
    uint32_t v[3];
    if (!c.literal(kResult)) return false;
    const char* keys[3] = {"ok=", "failed=", "skipped="};
    for (int i = 0; i < 3; i++) {
        c.blanks();
        if (!c.literal(keys[i]) || !c.count(&v[i])) return false;
    }
    // Only blanks and name=digits tokens may follow.
    for (;;) {
        while (c.p < c.end && (*c.p == ' ' || *c.p == '\t' || *c.p == '\r')) c.p++;
        if (c.p == c.end) break;
        const char* name = c.p;
        while (c.p < c.end && (std::isalnum(uint8_t(*c.p)) || *c.p == '_')) c.p++;
        if (c.p == name || c.p == c.end || *c.p++ != '=') return false;
        // The value needs at least one digit, but it is skipped without being stored, so its size
        // does not matter.
        if (c.p == c.end || *c.p < '0' || *c.p > '9') return false;
        while (c.p < c.end && *c.p >= '0' && *c.p <= '9') c.p++;
    }
    *ok = v[0];
    *failed = v[1];
    *skipped = v[2];
    return true;
}

// A line may span several reads, so the partial line stays in the shared state between calls. Up
// to 1023 bytes are kept; a longer line is flagged and its remainder skipped until the line feed.
void autocompile_take_output(const char* bytes, size_t n) {
    AutocompileState& s = autocompile_state();
    for (size_t i = 0; i < n; i++) {
        const char b = bytes[i];
        if (b == '\r') continue;
        if (b == '\n') {
            line_end();
        } else if (s.s_child_line_len < kAutocompileLineBytes - 1) {
            s.s_child_line[s.s_child_line_len++] = b;
        } else {
            s.s_child_line_overflow = 1;
        }
    }
    // The tail receives the raw bytes, carriage returns included.
    append_tail(bytes, n);
}

void autocompile_watch_main(int fd, int pid) {
    AutocompileState& s = autocompile_state();
    AutocompileSync& sync = autocompile_sync();
    char piece[1024];
    for (;;) {
        // Blocks without the lock, so that the publish thread and status readers can go on while
        // the child is silent.
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        // End of file comes only once every holder of the pipe's write end has closed it, which
        // includes processes the child left running.
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(sync.s_out_lock);
        autocompile_take_output(piece, size_t(n));
    }
    ::close(fd);
    const int code = BrantovexV4::platform_wait_child(pid);
    {
        std::lock_guard<std::mutex> hold(sync.s_out_lock);
        // An unfinished line is counted but not acted on, as its path may be incomplete.
        if (s.s_child_line_len > 0 || s.s_child_line_overflow) {
            s.s_publish_parse_fail_run++;  // output ended without a final line feed
            s.s_child_line_len = 0;
            s.s_child_line_overflow = 0;
        }
        // Shutdown may signal s_proc, and the system can reuse a pid once the child has been
        // waited for. The comparison leaves another child's pid alone.
        if (s.s_proc == pid) s.s_proc = 0;
    }
    // Stored before input is marked done, so whoever sees the done state also finds this run's
    // exit code.
    std::atomic_ref<int>(s.s_exit_code).store(code);
    std::lock_guard<std::mutex> hold(sync.s_out_lock);
    s.s_publish_input_done = 1;
    sync.s_publish_cv.notify_all();
}

void autocompile_publish_main() {
    AutocompileState& s = autocompile_state();
    AutocompileSync& sync = autocompile_sync();
    std::unique_lock<std::mutex> lock(sync.s_out_lock);
    for (;;) {
        sync.s_publish_cv.wait(lock, [&] {
            return s.s_publish_stop || s.s_publish_raw_head || s.s_publish_input_done;
        });
        if (s.s_publish_stop) return;
        // The raw queue decides, not the input flag, so shards announced just before the child
        // ended are still handled.
        if (s.s_publish_raw_head == nullptr) break;  // input done, nothing left
        sync.s_publish_cv.wait(lock, [&] {
            return s.s_publish_stop ||
                   (s.s_publish_ready_count == 0 && s.s_publish_commit_active == 0);
        });
        if (s.s_publish_stop) return;
        PublishEntry* e = s.s_publish_raw_head;
        s.s_publish_raw_head = e->next;
        if (s.s_publish_raw_head == nullptr) s.s_publish_raw_tail = nullptr;
        e->next = nullptr;
        // Raised before the lock is released: the entry is now in no queue, and this count makes
        // publish_discard_all refuse meanwhile.
        s.s_publish_preparing++;
        lock.unlock();

        uint64_t us = 0;
        // Up to three attempts with 100 ms between them. The time recorded is that of the last
        // attempt alone.
        for (int attempt = 1;; attempt++) {
            const auto t0 = std::chrono::steady_clock::now();
            e->prepared = overlay_loader_prepare_published(e->path);
            us = micros_since(t0);
            if (e->prepared != nullptr || attempt == 3) break;
            lock.lock();
            s.s_publish_prepare_retry++;
            // The predicate keeps a newly queued shard from cutting the pause short; only stop
            // does.
            const bool stopped = sync.s_publish_cv.wait_for(lock, std::chrono::milliseconds(100),
                                                            [&] { return s.s_publish_stop != 0; });
            lock.unlock();
            if (stopped) break;
        }

        lock.lock();
        s.s_publish_preparing--;
        s.s_publish_prepare_count++;
        s.s_publish_prepare_total_us += us;
        s.s_publish_prepare_last_us = us;
        if (us > s.s_publish_prepare_max_us) s.s_publish_prepare_max_us = us;
        if (e->prepared == nullptr) {
            s.s_publish_prepare_fail++;
            s.s_publish_prepare_giveup++;
            s.s_publish_load_fail_run++;
            delete e;
            // Continues with the lock held, as the wait at the top of the loop requires.
            continue;
        }
        sync.s_publish_cv.wait(lock,
                               [&] { return s.s_publish_stop || s.s_publish_ready_count == 0; });
        // Stop may have come while the shard was being prepared. The entry is in no queue, so it
        // has to be released here.
        if (s.s_publish_stop) {
            lock.unlock();
            overlay_loader_discard_prepared(e->prepared);
            delete e;
            return;
        }
        if (s.s_publish_ready_tail)
            s.s_publish_ready_tail->next = e;
        else
            s.s_publish_ready_head = e;
        s.s_publish_ready_tail = e;
        s.s_publish_ready_count = 1;
        if (s.s_publish_ready_highwater == 0) s.s_publish_ready_highwater = 1;
    }
    // Done means that all input was handled; the last shard may still sit in the ready queue for
    // the main thread.
    autocompile_store_state(kAutocompileDone);
}
