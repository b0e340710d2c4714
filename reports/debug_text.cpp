/*
 * Builds the JSON reply text for long lists and hands it to the debug reply functions. A buffered
 * list is opened with one allocation, filled by appends and sent as one line when closed; a
 * fragment list sends its head, elements and tail as separate lines. Buffered appends cut text
 * without telling the caller, so the size must be right at the opening.
 */
#include "reports/debug_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/debug_reply.h"

DebugText::~DebugText() { std::free(buf_); }

bool DebugText::alloc(size_t bytes) {
    // The old text goes first, so after a failed allocation the object is empty: appends do
    // nothing and text() is "".
    std::free(buf_);
    buf_ = static_cast<char*>(std::malloc(bytes));
    cap_ = buf_ ? bytes : 0;
    len_ = 0;
    if (buf_) buf_[0] = 0;
    return buf_ != nullptr;
}

void DebugText::add(const char* fmt, ...) {
    if (!buf_ || len_ + 1 >= cap_) return;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf_ + len_, cap_ - len_, fmt, args);
    va_end(args);
    if (n < 0) {
        buf_[len_] = 0;
        return;
    }
    // vsnprintf returns the length it wanted, not what it stored. With cap_ 16 and len_ 10, nine
    // characters are cut to five and len_ becomes 15, after which add returns at once.
    len_ += size_t(n) < cap_ - len_ ? size_t(n) : cap_ - len_ - 1;
}

void DebugText::add_hex(const uint8_t* bytes, size_t count, bool upper) {
    static const char lower_digits[] = "0123456789abcdef";
    static const char upper_digits[] = "0123456789ABCDEF";
    const char* digits = upper ? upper_digits : lower_digits;
    // From an empty 16-byte buffer this writes six bytes and stops at length 12, leaving room for
    // three closing characters and the terminator.
    for (size_t i = 0; i < count && buf_ && len_ + 4 < cap_; i++) {
        buf_[len_++] = digits[bytes[i] >> 4];
        buf_[len_++] = digits[bytes[i] & 15];
    }
    if (buf_ && len_ < cap_) buf_[len_] = 0;
}

void DebugText::send() const { debug_server_send_line(text()); }

void debug_appendf(std::string& out, const char* fmt, ...) {
    char line[1024];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (n < 0) return;
    if (size_t(n) < sizeof line) {
        out.append(line, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    // The first pass used up the argument list, so it must be started again.
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    out.append(big.data(), size_t(n));
}

void debug_append_hex_array(std::string& out, const char* fmt, const uint8_t* bytes, size_t count) {
    out += '[';
    for (size_t i = 0; i < count; i++) {
        if (i) out += ',';
        out += '"';
        debug_appendf(out, fmt, bytes[i]);
        out += '"';
    }
    out += ']';
}

DebugFragmentList::DebugFragmentList(const std::string& head) {
    debug_server_send_line(head.c_str());
}

void DebugFragmentList::element(const std::string& body) {
    if (count_++ == 0) {
        debug_server_send_line(body.c_str());
        return;
    }
    const std::string line = "," + body;
    debug_server_send_line(line.c_str());
}

void DebugFragmentList::close(const char* tail) { debug_server_send_line(tail); }

bool debug_open_ring_list(DebugText& t, int id, int count, size_t budget, uint64_t total,
                          uint64_t oldest) {
    // The budget must cover the longest entry, or the closing text may be cut.
    if (!t.alloc(size_t(count) * budget + 256)) {
        debug_server_send_error(id, "oom");
        return false;
    }
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
          static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest));
    return true;
}

void debug_close_ring_list(DebugText& t, int emitted) {
    t.add("],\"emitted\":%d}", emitted);
    t.send();
}

bool debug_number_key(const char* req, const char* key, uint64_t* out) {
    char text[40];
    if (!json_get_str(req, key, text, sizeof text)) return false;
    // Without 0x a leading zero stays decimal, so "010" is ten. Text without digits gives 0 and
    // still returns true.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    *out = std::strtoull(hex ? text + 2 : text, nullptr, hex ? 16 : 10);
    return true;
}

void debug_send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
