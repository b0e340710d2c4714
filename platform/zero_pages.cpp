/*
 * Splits a byte range into whole pages, which are dropped with madvise, and ragged ends, which are
 * cleared with memset.
 */
#include "platform/zero_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

extern "C" void psx_zero_pages(void* p, size_t n) {
    if (p == nullptr || n == 0) return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t lo = uintptr_t(p), hi = lo + n;
    // Start rounded up, end rounded down: with 4096-byte pages, 0x1100 to 0x4100 drops 0x2000 to
    // 0x4000 and clears 0xF00 bytes before and 0x100 after.
    const uintptr_t first = (lo + page - 1) & ~(page - 1), last = hi & ~(page - 1);
    if (page == 0 || first >= last) {
        std::memset(p, 0, n);
        return;
    }
    std::memset(p, 0, first - lo);
    std::memset(reinterpret_cast<void*>(last), 0, hi - last);
    if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0)
        std::memset(reinterpret_cast<void*>(first), 0, last - first);
}
