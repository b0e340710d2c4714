// Text appended in place to a fixed buffer without stdio or allocation, so
// that a signal handler may build a report with it. Text is added in
// fragments: a fragment that does not fit is dropped whole and the position
// stays where the fragment began. Internal to the diagnostics.
#ifndef BRANTOVEX_REPORTS_REPORT_TEXT_H
#define BRANTOVEX_REPORTS_REPORT_TEXT_H

#include <stddef.h>
#include <stdint.h>

namespace diag {

class ReportText {
public:
    ReportText(char* buf, size_t cap) : buf_(buf), cap_(cap) {}

    size_t pos() const { return pos_; }
    void set_pos(size_t p) { pos_ = p < cap_ ? p : cap_ - 1; }
    const char* data() const { return buf_; }

    // A fragment: begin(), appends, end(). end() drops it if anything overflowed.
    void begin() {
        mark_ = pos_;
        overflow_ = false;
    }
    bool end() {
        if (overflow_) pos_ = mark_;
        buf_[pos_] = 0;
        return !overflow_;
    }

    ReportText& s(const char* text) {
        if (!text) return *this;
        while (*text) c(*text++);
        return *this;
    }
    ReportText& n(const char* text, size_t len) {
        for (size_t i = 0; i < len; ++i) c(text[i]);
        return *this;
    }
    ReportText& c(char ch) {
        if (pos_ + 1 < cap_)
            buf_[pos_++] = ch;
        else
            overflow_ = true;
        return *this;
    }
    ReportText& u(uint64_t v) {
        char tmp[24];
        int k = 0;
        do {
            tmp[k++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (k) c(tmp[--k]);
        return *this;
    }
    ReportText& i(int64_t v) {
        if (v < 0) {
            c('-');
            return u(uint64_t(0) - uint64_t(v));
        }
        return u(uint64_t(v));
    }
    // Upper-case hexadecimal, at least `digits` digits.
    ReportText& x(uint64_t v, int digits) {
        char tmp[16];
        int k = 0;
        do {
            tmp[k++] = "0123456789ABCDEF"[v & 15];
            v >>= 4;
        } while (v);
        for (int pad = digits - k; pad > 0; --pad) c('0');
        while (k) c(tmp[--k]);
        return *this;
    }
    // Two lower-case digits a byte.
    ReportText& byte_hex(uint8_t b) {
        c("0123456789abcdef"[b >> 4]);
        return c("0123456789abcdef"[b & 15]);
    }
    // A quoted guest address or register: "0x%08X".
    ReportText& a32(uint32_t v) {
        c('"');
        s("0x");
        x(v, 8);
        return c('"');
    }

private:
    char* buf_;
    size_t cap_;
    size_t pos_ = 0;
    size_t mark_ = 0;
    bool overflow_ = false;
};

// Copies `in` to `out` (at most `limit` characters, NUL-terminated) with a
// backslash before each quote and backslash; control characters are dropped
// or, with `blank_controls`, become blanks. Returns the length written.
inline size_t escape_json_text(const char* in, char* out, size_t limit, bool blank_controls) {
    size_t k = 0;
    if (in) {
        for (; *in && k < limit; ++in) {
            const unsigned char ch = static_cast<unsigned char>(*in);
            if (ch < 0x20) {
                if (blank_controls) out[k++] = ' ';
                continue;
            }
            if (ch == '"' || ch == '\\') {
                if (k + 2 > limit) break;
                out[k++] = '\\';
            }
            out[k++] = char(ch);
        }
    }
    out[k] = 0;
    return k;
}

}  // namespace diag

#endif
