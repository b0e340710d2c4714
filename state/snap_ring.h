/* A fixed-capacity store of in-memory snapshots keyed by a tick. The ring
 * owns the heap blobs (free()) handed to it; it never looks inside them.
 * Single-threaded. */
#ifndef BRANTOVEX_STATE_SNAP_RING_H
#define BRANTOVEX_STATE_SNAP_RING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RbeSnapRingEntry {
    uint32_t used;
    uint32_t tick;
    void* blob;
    uint64_t size;
} RbeSnapRingEntry;

typedef struct RbeSnapRing {
    RbeSnapRingEntry* entries;
    uint32_t capacity;
    uint32_t used;
    uint32_t cursor;
} RbeSnapRing;

/* Producer: 1 with a new heap blob on success. Consumer: its own result. */
typedef struct RbeSnapCallbacks {
    void* user;
    int (*save)(void* user, uint32_t tick, void** blob, uint64_t* size);
    int (*load)(void* user, uint32_t tick, const void* blob, uint64_t size);
} RbeSnapCallbacks;

enum { RBE_SNAP_RING_DEFAULT_DEPTH = 40, RBE_SNAP_RING_MAX_DEPTH = 512 };

/* 0 asks for the default depth; larger requests are capped. Null when the
 * allocation fails. */
RbeSnapRing* rbe_snap_ring_create(uint32_t capacity);
void rbe_snap_ring_destroy(RbeSnapRing* ring);
void rbe_snap_ring_clear(RbeSnapRing* ring);
uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring);
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);
/* Takes the blob when it returns 1; a refused blob stays the caller's unless
 * the ring has no room at all (capacity 0), which frees it. */
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, void* blob, uint64_t size);
/* The blob stays the ring's. */
const void* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* size);
int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* callbacks);
int rbe_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* callbacks);
int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);
/* Frees every entry whose tick is greater; returns how many. */
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);

#ifdef __cplusplus
}
#endif

#endif
