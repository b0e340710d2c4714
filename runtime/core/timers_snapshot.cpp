// Root counters: the save-state section. One walk over the stored fields
// gives the size (a dry run), the writer and the reader, so the three cannot
// disagree on the layout: the counts, modes, targets, interrupt latches and
// tick remainders, each group in counter order.
#include "runtime/core/snapshot_cursor.h"
#include "runtime/core/timers.h"

namespace {

struct Stored {
    uint16_t count[3];
    uint32_t mode[3];
    uint16_t target[3];
    uint32_t irq_latch[3];
    uint32_t frac[3];
};

using Writer = SnapshotWriteIO;
using Reader = SnapshotReadIO;

template <class IO>
void walk(IO& io, Stored& v) {
    for (uint16_t& x : v.count) io.u16(x);
    for (uint32_t& x : v.mode) io.u32(x);
    for (uint16_t& x : v.target) io.u16(x);
    for (uint32_t& x : v.irq_latch) io.u32(x);
    for (uint32_t& x : v.frac) io.u32(x);
}

}  // namespace

extern "C" uint32_t timers_snapshot_bytes(void) {
    Writer w{pst_cursor(nullptr, 0)};
    Stored v{};
    walk(w, v);
    return uint32_t(w.c.counted);
}

extern "C" int timers_snapshot_write(void* buffer) {
    Stored v{};
    timers_get_snapshot(v.count, v.mode, v.target, v.irq_latch, v.frac);
    Writer w{pst_cursor(buffer, timers_snapshot_bytes())};
    walk(w, v);
    return w.ok;
}

extern "C" int timers_snapshot_read(const void* data, uint32_t size) {
    if (data == nullptr || size != timers_snapshot_bytes()) return 0;
    Stored v{};
    Reader r{pst_cursor(const_cast<void*>(data), size)};
    walk(r, v);
    if (!r.ok) return 0;
    timers_set_snapshot(v.count, v.mode, v.target, v.irq_latch, v.frac);
    return 1;
}
