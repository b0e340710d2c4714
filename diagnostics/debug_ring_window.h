// Which slots of a wrapping ring hold its newest entries: shared by the
// freeze-dump exporters and the ring commands.
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_RING_WINDOW_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_RING_WINDOW_H

#include <cstdint>

namespace debug_ring {

struct Window {
    uint64_t first;  // slot of the oldest entry to read
    uint64_t n;      // entries to read, slots taken modulo the ring size
};

// The newest min(count, written, size) entries of a ring whose entry k sits
// in slot k mod size.
inline Window newest(uint64_t written, uint64_t size, uint64_t count) {
    const uint64_t available = written < size ? written : size;
    const uint64_t n = count < available ? count : available;
    return Window{(written - n) % size, n};
}

// The same for a ring whose writer also keeps a head (the next slot, the
// oldest once wrapped): read from the head back.
inline Window newest_from_head(uint64_t written, uint64_t head, uint64_t size, uint64_t count) {
    const uint64_t available = written < size ? written : size;
    const uint64_t n = count < available ? count : available;
    return Window{written >= size ? (head + size - n) % size : available - n, n};
}

}  // namespace debug_ring

#endif
