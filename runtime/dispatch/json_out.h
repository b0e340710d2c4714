// Appends JSON text to a caller's buffer: a piece that does not fit is cut
// back off, and `nearly_full` tells list writers to stop adding items.
#ifndef BRANTOVEX_RUNTIME_DISPATCH_JSON_OUT_H
#define BRANTOVEX_RUNTIME_DISPATCH_JSON_OUT_H

#include <cstdarg>
#include <cstdio>

namespace dispatch_json {

class JsonOut {
public:
    JsonOut(char* buffer, int size) : b_(buffer), cap_(buffer && size > 0 ? size : 0) {
        if (cap_) b_[0] = 0;
    }
    __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
        if (cap_ == 0) return;
        va_list ap;
        va_start(ap, format);
        const int w = std::vsnprintf(b_ + n_, size_t(cap_ - n_), format, ap);
        va_end(ap);
        if (w < 0 || w >= cap_ - n_) {
            b_[n_] = 0;
            full_ = true;
        } else {
            n_ += w;
        }
    }
    // Room for `reserve` more characters (the closing text of the writer).
    bool nearly_full(int reserve) const { return full_ || cap_ - n_ <= reserve; }
    int length() const { return n_; }

private:
    char* b_;
    int cap_;
    int n_ = 0;
    bool full_ = false;
};

}  // namespace dispatch_json

#endif
