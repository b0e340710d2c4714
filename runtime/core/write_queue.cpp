// The CPU's write queue: a run of stores to slow memory overlaps their bus
// times with the instructions that follow, up to four stores deep.
#include "runtime/core/write_queue.h"

#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"

extern "C" {
WriteQueueState g_write_queue = {};
}

namespace {

inline void pop_oldest(WriteQueueState& q) {
    q.head = (q.head + 1) % PSX_WRITE_QUEUE_DEPTH;
    q.count--;
}

}  // namespace

extern "C" {

void psx_write_queue_store_behind(uint32_t bus_cycles, uint64_t now) {
    WriteQueueState& q = g_write_queue;
    while (q.count != 0 && q.done_at[q.head] <= now) pop_oldest(q);
    if (q.count == PSX_WRITE_QUEUE_DEPTH) {
        // Full: the store waits for the oldest to be done, at once, so that
        // the device it reaches sees the clock past the wait.
        const uint64_t oldest = q.done_at[q.head];
        psx_cyc_batch_flush();
        psx_advance_cycles(uint32_t(oldest - now));
        now = oldest;
        pop_oldest(q);
    }
    // The newest store is never popped above (it is done after `now`), so
    // this store follows it on the bus.
    const uint64_t done = q.empty_at + bus_cycles;
    q.done_at[(q.head + q.count) % PSX_WRITE_QUEUE_DEPTH] = done;
    q.count++;
    q.empty_at = done;
}

void psx_write_queue_reset(void) { g_write_queue = WriteQueueState{}; }

}  // extern "C"
