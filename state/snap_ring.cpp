// The rewind snapshot ring: fixed entries, lookups in index order, eviction
// of the smallest tick once full.
#include "state/snap_ring.h"

#include <cstdlib>

namespace {

// Also works on an unused entry, as free accepts null. It does not touch the ring's used count, so
// callers that drop single entries lower it themselves.
void free_entry(RbeSnapRingEntry* e) {
    std::free(e->blob);
    *e = RbeSnapRingEntry{};
}

// The used test matters: an emptied entry has tick 0 and would otherwise answer a lookup of tick
// 0.
RbeSnapRingEntry* find(const RbeSnapRing* ring, uint32_t tick) {
    if (!ring) return nullptr;
    for (uint32_t i = 0; i < ring->capacity; ++i) {
        RbeSnapRingEntry* e = &ring->entries[i];
        if (e->used && e->tick == tick) return e;
    }
    return nullptr;
}

// Overwrites the entry without freeing what it held; the caller must have released an old blob
// first.
void put(RbeSnapRingEntry* e, uint32_t tick, void* blob, uint64_t size) {
    e->used = 1;
    e->tick = tick;
    e->blob = blob;
    e->size = size;
}

}  // namespace

extern "C" {

RbeSnapRing* rbe_snap_ring_create(uint32_t capacity) {
    // For example, 0 becomes 40 and 1000 becomes 512, so a ring made here has at least one entry.
    if (capacity == 0) capacity = RBE_SNAP_RING_DEFAULT_DEPTH;
    if (capacity > RBE_SNAP_RING_MAX_DEPTH) capacity = RBE_SNAP_RING_MAX_DEPTH;
    auto* ring = static_cast<RbeSnapRing*>(std::calloc(1, sizeof(RbeSnapRing)));
    if (!ring) return nullptr;
    // Zeroed memory is what marks every entry as unused.
    ring->entries = static_cast<RbeSnapRingEntry*>(std::calloc(capacity, sizeof(RbeSnapRingEntry)));
    if (!ring->entries) {
        std::free(ring);
        return nullptr;
    }
    ring->capacity = capacity;
    return ring;
}

// Frees the blobs but keeps the entry array and capacity, so the ring can be filled again.
void rbe_snap_ring_clear(RbeSnapRing* ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->capacity; ++i) free_entry(&ring->entries[i]);
    ring->used = 0;
    ring->cursor = 0;
}

void rbe_snap_ring_destroy(RbeSnapRing* ring) {
    if (!ring) return;
    // The blobs are reachable only through the entries, so they must go before the array does.
    rbe_snap_ring_clear(ring);
    std::free(ring->entries);
    std::free(ring);
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring) { return ring ? ring->capacity : 0; }
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring) { return ring ? ring->used : 0; }

int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick) {
    return find(ring, tick) != nullptr;
}

int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, void* blob, uint64_t size) {
    if (!ring || !blob || size == 0) return 0;
    // Replacing in place keeps each tick unique and leaves the count and cursor alone. The new
    // blob must be a separate allocation, because the old one is freed first.
    if (RbeSnapRingEntry* same = find(ring, tick)) {
        std::free(same->blob);
        same->blob = blob;
        same->size = size;
        return 1;
    }
    if (ring->used < ring->capacity) {
        for (uint32_t n = 0; n < ring->capacity; ++n) {
            // The search starts at the cursor and wraps, so gaps left by dropped ticks are found
            // too: with capacity 4 and cursor 3 it tries 3, 0, 1, 2.
            uint32_t i = (ring->cursor + n) % ring->capacity;
            if (ring->entries[i].used) continue;
            put(&ring->entries[i], tick, blob, size);
            ++ring->used;
            ring->cursor = (i + 1) % ring->capacity;
            return 1;
        }
    }
    // Full: the smallest tick goes, the highest index among equal ones.
    RbeSnapRingEntry* victim = nullptr;
    uint32_t victim_index = 0;
    for (uint32_t i = 0; i < ring->capacity; ++i) {
        RbeSnapRingEntry* e = &ring->entries[i];
        // The new tick plays no part in the choice. A full ring of 10, 11 and 12 that is given 5
        // loses 10 and keeps 5. The used count stays the same.
        if (e->used && (!victim || e->tick <= victim->tick)) {
            victim = e;
            victim_index = i;
        }
    }
    if (victim) {
        std::free(victim->blob);
        put(victim, tick, blob, size);
        ring->cursor = (victim_index + 1) % ring->capacity;
        return 1;
    }
    std::free(blob);  // only a ring without entries gets here
    return 0;
}

// The pointer is good only until its entry is replaced, evicted or dropped. A missing tick gives
// null and size 0.
const void* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* size) {
    const RbeSnapRingEntry* e = find(ring, tick);
    if (size) *size = e ? e->size : 0;
    return e ? e->blob : nullptr;
}

int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* callbacks) {
    if (!callbacks || !callbacks->save) return 0;
    void* blob = nullptr;
    uint64_t size = 0;
    int rc = callbacks->save(callbacks->user, tick, &blob, &size);
    // The callback must report success and also deliver a blob and a nonzero size; the blob must
    // come from malloc's family, since the ring releases it with free.
    if (rc && blob && size) {
        if (!ring) {  // store would refuse it without taking it
            std::free(blob);
            return 0;
        }
        return rbe_snap_ring_store(ring, tick, blob, size);
    }
    std::free(blob);  // a producer that failed keeps nothing alive
    return 0;
}

// The callback only borrows the blob. A result of 0 can mean a missing tick or callback, or be the
// callback's own answer.
int rbe_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* callbacks) {
    const RbeSnapRingEntry* e = find(ring, tick);
    if (!e || !e->blob || !callbacks || !callbacks->load) return 0;
    return callbacks->load(callbacks->user, tick, e->blob, e->size);
}

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick) {
    RbeSnapRingEntry* e = find(ring, tick);
    if (!e) return 0;
    // The cursor stays put; a later store finds the gap by scanning.
    free_entry(e);
    if (ring->used) --ring->used;
    return 1;
}

uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick) {
    if (!ring) return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->capacity; ++i) {
        RbeSnapRingEntry* e = &ring->entries[i];
        // The given tick itself survives: with 8, 9 and 10 stored, dropping after 9 frees only 10
        // and returns 1.
        if (!e->used || e->tick <= tick) continue;
        free_entry(e);
        if (ring->used) --ring->used;
        ++dropped;
    }
    return dropped;
}

// An empty ring also returns 0, which is a valid tick, so check the count to tell them apart.
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring) {
    if (!ring) return 0;
    uint32_t best = 0;
    int any = 0;
    for (uint32_t i = 0; i < ring->capacity; ++i) {
        const RbeSnapRingEntry* e = &ring->entries[i];
        // The any flag lets the first used entry set best; starting from 0 alone, no tick could
        // ever be smaller.
        if (e->used && (!any || e->tick < best)) best = e->tick, any = 1;
    }
    return best;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring) {
    if (!ring) return 0;
    uint32_t best = 0;
    for (uint32_t i = 0; i < ring->capacity; ++i) {
        const RbeSnapRingEntry* e = &ring->entries[i];
        // No flag is needed here, since 0 is the right result both for an empty ring and for one
        // holding only tick 0.
        if (e->used && e->tick > best) best = e->tick;
    }
    return best;
}

}  // extern "C"
