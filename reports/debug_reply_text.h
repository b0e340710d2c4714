// One reply line built in a single heap buffer sized by the command from its
// clamped count, and the request readers the ring commands share.
#ifndef BRANTOVEX_REPORTS_DEBUG_REPLY_TEXT_H
#define BRANTOVEX_REPORTS_DEBUG_REPLY_TEXT_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/debug_reply.h"

class DebugReplyText {
public:
    explicit DebugReplyText(size_t capacity)
        : buf_(static_cast<char*>(std::malloc(capacity))), cap_(capacity) {
        if (buf_) buf_[0] = 0;
    }
    ~DebugReplyText() { std::free(buf_); }
    DebugReplyText(const DebugReplyText&) = delete;
    DebugReplyText& operator=(const DebugReplyText&) = delete;

    bool ok() const { return buf_ != nullptr; }
    const char* data() const { return buf_ ? buf_ : ""; }
    size_t used() const { return len_; }
    size_t size() const { return len_; }
    const char* c_str() const { return data(); }
    size_t room() const { return cap_ - len_; }
    // Appends the whole text or nothing; false when it does not fit.
    bool add(const char* fmt, ...)
#ifdef __GNUC__
        __attribute__((format(printf, 2, 3)))
#endif
    {
        if (!buf_) return false;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf_ + len_, cap_ - len_, fmt, ap);
        va_end(ap);
        if (n < 0 || size_t(n) >= cap_ - len_) {
            buf_[len_] = 0;
            return false;
        }
        len_ += size_t(n);
        return true;
    }
    void send() const {
        if (buf_) debug_server_send_line(buf_);
    }

private:
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
};

// A number-text key (decimal, or hexadecimal after 0x); false when absent.
inline bool debug_req_number(const char* req, const char* key, uint64_t* out) {
    char text[32];
    if (!json_get_str(req, key, text, sizeof text)) return false;
    *out = std::strtoull(text, nullptr, 0);
    return true;
}

inline int debug_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

inline unsigned long long debug_ull(uint64_t v) { return static_cast<unsigned long long>(v); }

#endif
