/* Reply text for the device commands' long lists: one allocation sized from
 * the request (buffered lists) or one growing string per element (fragment
 * lists). Appends are cut at the end of the buffer, never past it. */
#ifndef BRANTOVEX_REPORTS_DEBUG_TEXT_H
#define BRANTOVEX_REPORTS_DEBUG_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

class DebugText {
public:
    DebugText() = default;
    DebugText(const DebugText&) = delete;
    DebugText& operator=(const DebugText&) = delete;
    ~DebugText();

    /* One buffer of `bytes`; false when it cannot be had. */
    bool alloc(size_t bytes);
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    /* Two hex digits a byte; stops while fewer than four bytes remain. */
    void add_hex(const uint8_t* bytes, size_t count, bool upper);
    size_t length() const { return len_; }
    const char* text() const { return buf_ ? buf_ : ""; }
    /* Sends the text as one reply line. */
    void send() const;

private:
    char* buf_ = nullptr;
    size_t cap_ = 0;
    size_t len_ = 0;
};

/* printf-style append to a string. */
void debug_appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/* Appends ["0x..",..] of `count` values in the given format (e.g. "0x%02X"). */
void debug_append_hex_array(std::string& out, const char* fmt, const uint8_t* bytes, size_t count);

/* A fragment list: the head line ends with "[", every element is one line
 * (a comma before all but the first), the tail closes the list. */
class DebugFragmentList {
public:
    explicit DebugFragmentList(const std::string& head);
    void element(const std::string& body);
    void close(const char* tail = "]}");
    int count() const { return count_; }

private:
    int count_ = 0;
};

/* Head of a buffered ring list ({"id":..,"ok":true,"total":..,"oldest":..,
 * "entries":[) in a text of count x budget + 256 bytes; answers "oom" and
 * returns false when the text cannot be had. */
bool debug_open_ring_list(DebugText& t, int id, int count, size_t budget, uint64_t total,
                          uint64_t oldest);
/* Closes the list with its "emitted" member and sends it. */
void debug_close_ring_list(DebugText& t, int emitted);

/* A number given as text: a leading 0x means hexadecimal, else decimal (a
 * bare number arrives from the reader as 0x text). False when absent. */
bool debug_number_key(const char* req, const char* key, uint64_t* out);

inline int debug_clamp(int value, int lo, int hi) {
    return value < lo ? lo : value > hi ? hi : value;
}

/* The oldest entry number a ring of `capacity` still holds. */
inline uint64_t debug_ring_oldest(uint64_t total, uint64_t capacity) {
    return total > capacity ? total - capacity : 0;
}

/* First entry number of the last `count` of `total`, not below `oldest`. */
inline uint64_t debug_tail_start(uint64_t total, uint64_t count, uint64_t oldest) {
    const uint64_t start = total > count ? total - count : 0;
    return start < oldest ? oldest : start;
}

/* The bare acknowledgement {"id":id,"ok":true} of the clear commands. */
void debug_send_ok(int id);

/* Frame or LBA filter: a negative bound is no bound. */
inline bool debug_in_range(int64_t value, int lo, int hi) {
    return (lo < 0 || value >= lo) && (hi < 0 || value <= hi);
}

#endif
