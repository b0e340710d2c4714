// A reply text of fixed capacity for commands that list many entries: it
// takes formatted pieces until full and says when one no longer fits, so a
// list stops short instead of overflowing.
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_REPLY_TEXT_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_REPLY_TEXT_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

class DebugReplyText {
public:
    explicit DebugReplyText(size_t capacity)
        : buf_(new (std::nothrow) char[capacity]), cap_(buf_ ? capacity : 0) {
        if (buf_) buf_[0] = '\0';
    }
    bool ok() const { return buf_ != nullptr; }
    size_t size() const { return pos_; }
    const char* c_str() const { return buf_.get(); }
    // Appends the piece whole, or nothing and false when it would not fit.
    bool add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!buf_) return false;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf_.get() + pos_, cap_ - pos_, fmt, ap);
        va_end(ap);
        if (n < 0 || size_t(n) >= cap_ - pos_) {
            buf_[pos_] = '\0';
            return false;
        }
        pos_ += size_t(n);
        return true;
    }

private:
    std::unique_ptr<char[]> buf_;
    size_t cap_;
    size_t pos_ = 0;
};

#endif
