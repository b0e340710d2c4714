// Shared pieces of the trace dumps: one reply buffer sized from the clamped
// count and filled without further allocation, request keys read as
// sequence numbers, and the walk over a ring kept with a head slot.
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_TRACE_DUMP_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_TRACE_DUMP_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug_reply.h"

namespace debug_trace_dump {

// One reply line under construction; an entry that does not fit is dropped
// whole so the line always closes.
class TextBuf {
public:
    explicit TextBuf(size_t cap) : p_(static_cast<char*>(std::malloc(cap))), cap_(p_ ? cap : 0) {
        if (p_) p_[0] = 0;
    }
    ~TextBuf() { std::free(p_); }
    TextBuf(const TextBuf&) = delete;
    TextBuf& operator=(const TextBuf&) = delete;

    bool ok() const { return p_ != nullptr; }
    size_t len() const { return len_; }
    const char* text() const { return p_; }
    // Cuts the text back to an earlier length (an entry that did not fit).
    void truncate(size_t n) {
        if (p_ && n <= len_) p_[len_ = n] = 0;
    }
    bool add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!p_ || len_ >= cap_) return false;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(p_ + len_, cap_ - len_, fmt, ap);
        va_end(ap);
        if (n < 0 || static_cast<size_t>(n) >= cap_ - len_) {
            p_[len_] = 0;
            return false;
        }
        len_ += static_cast<size_t>(n);
        return true;
    }
    // Sends the line, or "oom" when the buffer could not be had.
    void send(int id) const {
        if (p_)
            debug_server_send_line(p_);
        else
            debug_server_send_error(id, "oom");
    }

private:
    char* p_;
    size_t cap_;
    size_t len_ = 0;
};

constexpr uint32_t kPhys = 0x1FFFFFFFu;

inline void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// total, capacity, oldest_seq and newest_seq of a ring.
inline void send_ring_stats(int id, uint64_t total, uint32_t size) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,"
        "\"newest_seq\":%llu}",
        id, static_cast<unsigned long long>(total), static_cast<int>(size),
        static_cast<unsigned long long>(total > size ? total - size : 0),
        static_cast<unsigned long long>(total ? total - 1 : 0));
}

// The address window of the dumps: masked when given, no upper bound else.
struct AddrWindow {
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    explicit AddrWindow(const char* req) {
        if (debug_req_hex(req, "addr_lo", &lo)) lo &= kPhys;
        if (debug_req_hex(req, "addr_hi", &hi)) hi &= kPhys;
    }
    bool pass(uint32_t a) const { return a >= lo && a < hi; }
};

// Frame bounds of the ring dumps: -1 leaves a side open.
struct FrameWindow {
    int lo, hi;
    explicit FrameWindow(const char* req)
        : lo(json_get_int(req, "frame_lo", -1)), hi(json_get_int(req, "frame_hi", -1)) {}
    bool pass(uint32_t f) const {
        return (lo < 0 || f >= static_cast<uint32_t>(lo)) &&
               (hi < 0 || f <= static_cast<uint32_t>(hi));
    }
};

// Appends one entry after a comma when it is not the first; an entry that
// does not fit is taken back whole.
template <typename Emit>
bool append_entry(TextBuf& b, int emitted, Emit emit) {
    size_t mark = b.len();
    if ((emitted && !b.add(",")) || !emit()) {
        b.truncate(mark);
        return false;
    }
    return true;
}

inline uint64_t clamp_u64(uint64_t v, uint64_t lo, uint64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A number with C base prefix (decimal or 0x); 0 when absent.
inline int req_u64(const char* req, const char* key, uint64_t* out) {
    char text[64];
    if (!json_get_str(req, key, text, sizeof text)) return 0;
    *out = std::strtoull(text, nullptr, 0);
    return 1;
}

inline uint32_t req_hex_or(const char* req, const char* key, uint32_t def) {
    uint32_t v = def;
    return debug_req_hex(req, key, &v) ? v : def;
}

// Walks a ring that keeps a head slot (the next to write): oldest first from
// slot 0 until it wraps, then from the head; newest first back from the
// head. Visits at most min(total, size) slots and calls emit(record) for each
// record pass() accepts until `count` were emitted or the text reaches
// `limit`. Returns the number emitted; entries are comma-separated.
template <typename R, typename Pass, typename Emit>
unsigned walk_head_ring(const R* ring, uint32_t size, uint32_t head, uint64_t total, bool newest,
                        unsigned count, size_t limit, TextBuf& b, Pass pass, Emit emit) {
    uint64_t available = total < size ? total : size;
    uint32_t slot = newest ? (head + size - 1) % size : (total < size ? 0 : head);
    unsigned emitted = 0;
    for (uint64_t i = 0; i < available && emitted < count && b.len() < limit; i++) {
        const R& r = ring[slot];
        slot = newest ? (slot + size - 1) % size : (slot + 1) % size;
        if (!pass(r)) continue;
        if (!append_entry(b, static_cast<int>(emitted), [&] { return emit(r); })) break;
        emitted++;
    }
    return emitted;
}

// The whole dump of a head-kept ring as one line: header with total and
// available, the entries (per_entry text bytes each, see walk_head_ring)
// and the closer with the number emitted.
template <typename R, typename Pass, typename Emit>
void send_head_ring_dump(int id, const R* ring, uint32_t size, uint32_t head, uint64_t total,
                         bool newest, unsigned count, size_t per_entry, Pass pass, Emit emit) {
    const size_t limit = count * per_entry;
    TextBuf b(limit + 256u);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
          static_cast<unsigned long long>(total),
          static_cast<unsigned>(total < size ? total : size));
    unsigned n = walk_head_ring(ring, size, head, total, newest, count, limit, b, pass,
                                [&](const R& e) { return emit(b, e); });
    b.add("],\"emitted\":%u}", n);
    b.send(id);
}

// Empties a ring: zero-filled, its total (and head, when it keeps one) 0.
template <typename R>
void reset_ring(R* ring, size_t size, uint64_t* total, uint32_t* head) {
    *total = 0;
    if (head) *head = 0;
    if (ring) std::memset(ring, 0, sizeof(R) * size);
}

}  // namespace debug_trace_dump

#endif
