/* The CPU's write queue: stores to memory outside RAM and the scratchpad
 * go to the bus through a queue of four entries, each taking the region's
 * access time in turn. A store finds the queue full only when four stores
 * are still on their way, and then waits for the oldest; a load from the
 * bus waits until every queued store is done. The clock is the one the
 * timed loads see: the committed cycles plus what is batched. */
#ifndef BRANTOVEX_RUNTIME_CORE_WRITE_QUEUE_H
#define BRANTOVEX_RUNTIME_CORE_WRITE_QUEUE_H

#include <stdint.h>

#include "runtime/core/cycles.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_WRITE_QUEUE_DEPTH 4u

typedef struct WriteQueueState {
    /* Cycle at which each queued store is done, oldest at `head`. */
    uint64_t done_at[PSX_WRITE_QUEUE_DEPTH];
    uint32_t head;
    uint32_t count;
    /* Cycle at which the newest queued store is done: the queue stands
     * empty from then on. */
    uint64_t empty_at;
} WriteQueueState;

extern WriteQueueState g_write_queue;

/* The store below when some queued store is still on its way at `now`:
 * the newest one is, so the store starts when the queue empties. */
void psx_write_queue_store_behind(uint32_t bus_cycles, uint64_t now);

/* A store's usual case alone (psx_write_queue_store, below): where the queue is drained at the
 * clock the store goes in and answers 1; else nothing is done and it answers 0, for a caller that
 * takes the rest out of line. */
static inline int psx_write_queue_store_alone(uint32_t bus_cycles) {
    WriteQueueState* q = &g_write_queue;
    const uint64_t now = psx_cycle_count_now();
    if (q->empty_at > now) return 0;
    const uint32_t at = (q->head + q->count) % PSX_WRITE_QUEUE_DEPTH;
    q->head = at;
    q->count = 1;
    q->done_at[at] = now + bus_cycles;
    q->empty_at = now + bus_cycles;
    return 1;
}

/* A CPU store that reaches the bus (not RAM, not the scratchpad) and holds
 * it for `bus_cycles`: waits for room, charging the wait, then queues it.
 * Stores far enough apart find the queue drained (every done time lies at
 * or before the newest's) and stand alone in it, with nothing to wait for. */
static inline void psx_write_queue_store(uint32_t bus_cycles) {
    if (!psx_write_queue_store_alone(bus_cycles))
        psx_write_queue_store_behind(bus_cycles, psx_cycle_count_now());
}

/* Forgets every queued store (boot, state load). */
void psx_write_queue_reset(void);

/* The cycles a load from the bus made at cycle `now` waits for the queue. */
static inline uint32_t psx_write_queue_drain_wait(uint64_t now) {
    const uint64_t e = g_write_queue.empty_at;
    return e > now ? (uint32_t)(e - now) : 0u;
}

#ifdef __cplusplus
}
#endif

#endif
