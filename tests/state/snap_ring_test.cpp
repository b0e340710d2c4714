/*
 * Checks a fixed-size store of blobs keyed by tick, both through its functions and by looking
 * straight at its entries and cursor. A store first looks for an equal tick, then for a free entry
 * from the cursor onwards, and evicts the smallest tick when neither exists. A successful store
 * hands the blob to the ring, while a refused one leaves it with the caller. Save and load go
 * through the same entries but get and deliver the bytes through callbacks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "state/snap_ring.h"

namespace {

// Comes from malloc because the ring takes over the block once a store succeeds. The tests free it
// themselves only after a refusal.
void* blob_of(uint32_t value) {
    auto* p = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
    *p = value;
    return p;
}

// Returns 0xDEAD for a missing tick or an unexpected size, so no test stores that value as real
// contents.
uint32_t value_at(const RbeSnapRing* ring, uint32_t tick) {
    uint64_t size = 0;
    const void* p = rbe_snap_ring_peek(ring, tick, &size);
    if (!p || size != sizeof(uint32_t)) return 0xDEADu;
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lists ticks by entry index, not by age or size, which makes the placement of each store visible.
std::vector<uint32_t> ticks_in_order(const RbeSnapRing* ring) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < ring->capacity; ++i)
        if (ring->entries[i].used) out.push_back(ring->entries[i].tick);
    return out;
}

// Destroys the ring even when a failed ASSERT leaves the test early.
struct RingDeleter {
    void operator()(RbeSnapRing* r) const { rbe_snap_ring_destroy(r); }
};
using Ring = std::unique_ptr<RbeSnapRing, RingDeleter>;

TEST(SnapRing, CapacityDefaultsAndCaps) {
    struct Case {
        // Zero asks for the default of 40, and requests above 512 are cut to 512.
        uint32_t asked, depth;
    } cases[] = {{0, 40}, {1, 1}, {50, 50}, {512, 512}, {513, 512}, {1000, 512}};
    for (const Case& c : cases) {
        Ring r(rbe_snap_ring_create(c.asked));
        ASSERT_TRUE(r) << c.asked;
        EXPECT_EQ(rbe_snap_ring_depth(r.get()), c.depth) << c.asked;
        EXPECT_EQ(rbe_snap_ring_count(r.get()), 0u);
        // An empty ring reports 0, which is also a possible tick, so only the count tells the two
        // apart.
        EXPECT_EQ(rbe_snap_ring_oldest_tick(r.get()), 0u);
        EXPECT_EQ(rbe_snap_ring_newest_tick(r.get()), 0u);
    }
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
    rbe_snap_ring_destroy(nullptr);
}

TEST(SnapRing, FullRingEvictsTheSmallestTick) {
    Ring r(rbe_snap_ring_create(0));
    // One store more than the default depth of 40, so exactly one eviction happens.
    for (uint32_t t = 1; t <= 41; ++t) ASSERT_EQ(rbe_snap_ring_store(r.get(), t, blob_of(t), 4), 1);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 40u);
    EXPECT_FALSE(rbe_snap_ring_has(r.get(), 1));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r.get()), 2u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r.get()), 41u);
    EXPECT_EQ(value_at(r.get(), 41), 41u);
    EXPECT_EQ(r->entries[0].tick, 41u);  // took the evicted entry's place
    // Forty stores wrapped the cursor to 0. The eviction reused entry 0 and moved the cursor one
    // past it.
    EXPECT_EQ(r->cursor, 1u);

    // An older tick still evicts the smallest one.
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 1, blob_of(100), 4), 1);
    // Tick 2 goes although the incoming tick 1 is smaller, because only ticks already stored
    // compete for eviction.
    EXPECT_FALSE(rbe_snap_ring_has(r.get(), 2));
    EXPECT_EQ(value_at(r.get(), 1), 100u);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r.get()), 1u);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 40u);
}

TEST(SnapRing, EqualTicksReplaceInPlace) {
    Ring r(rbe_snap_ring_create(4));
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 7, blob_of(1), 4), 1);
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 8, blob_of(2), 4), 1);
    uint32_t cursor = r->cursor;
    // The match on tick 7 has to come before the search for a free entry, or the two free entries
    // would let a second 7 in.
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 7, blob_of(3), 4), 1);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 2u);
    EXPECT_EQ(r->cursor, cursor);
    EXPECT_EQ(value_at(r.get(), 7), 3u);
    EXPECT_EQ(ticks_in_order(r.get()), (std::vector<uint32_t>{7, 8}));
}

TEST(SnapRing, FreeEntriesFillFromTheMovingCursor) {
    Ring r(rbe_snap_ring_create(4));
    for (uint32_t t = 1; t <= 4; ++t) rbe_snap_ring_store(r.get(), t, blob_of(t), 4);
    // Free index 1 and 3; the cursor sits at 0 after wrapping.
    ASSERT_EQ(rbe_snap_ring_drop_tick(r.get(), 2), 1);
    ASSERT_EQ(rbe_snap_ring_drop_tick(r.get(), 4), 1);
    EXPECT_EQ(r->cursor, 0u);  // dropping leaves the cursor alone
    // The search starts at 0, finds tick 1 there, takes free entry 1 and leaves the cursor at 2.
    rbe_snap_ring_store(r.get(), 10, blob_of(10), 4);
    EXPECT_EQ(r->entries[1].tick, 10u);
    EXPECT_EQ(r->cursor, 2u);
    // From 2 the search passes tick 3 and takes entry 3. The cursor then becomes (3 + 1) % 4 = 0.
    rbe_snap_ring_store(r.get(), 11, blob_of(11), 4);
    EXPECT_EQ(r->entries[3].tick, 11u);
    EXPECT_EQ(r->cursor, 0u);  // wraps
    EXPECT_EQ(rbe_snap_ring_drop_tick(r.get(), 99), 0);
}

TEST(SnapRing, EvictionTakesTheHighestIndexAmongEqualSmallestTicks) {
    // Equal ticks only arise through direct writes; the rule still holds.
    Ring r(rbe_snap_ring_create(3));
    for (uint32_t i = 0; i < 3; ++i) rbe_snap_ring_store(r.get(), 10 + i, blob_of(i), 4);
    // The ticks are now 10, 11, 10, so entries 0 and 2 tie for smallest.
    r->entries[2].tick = 10;
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 50, blob_of(50), 4), 1);
    EXPECT_EQ(r->entries[0].tick, 10u);
    EXPECT_EQ(r->entries[2].tick, 50u);
    // Entry 2 was the last one, so the cursor wraps: (2 + 1) % 3 = 0.
    EXPECT_EQ(r->cursor, 0u);
}

TEST(SnapRing, DropAfterFreesOnlyLaterTicks) {
    Ring r(rbe_snap_ring_create(8));
    for (uint32_t t : {5u, 10u, 15u, 20u}) rbe_snap_ring_store(r.get(), t, blob_of(t), 4);
    // The comparison is strict: 15 and 20 go, while 10 itself stays.
    EXPECT_EQ(rbe_snap_ring_drop_after(r.get(), 10), 2u);
    EXPECT_EQ(ticks_in_order(r.get()), (std::vector<uint32_t>{5, 10}));
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 2u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r.get()), 10u);
    // Read as signed, this limit would be -1 and both remaining ticks would count as later.
    EXPECT_EQ(rbe_snap_ring_drop_after(r.get(), 0xFFFFFFFFu), 0u);  // unsigned
    rbe_snap_ring_clear(r.get());
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 0u);
    EXPECT_EQ(r->cursor, 0u);
    EXPECT_FALSE(rbe_snap_ring_has(r.get(), 5));
}

TEST(SnapRing, RefusesBadArgumentsWithoutTakingTheBlob) {
    Ring r(rbe_snap_ring_create(2));
    // The same blob goes through all three refusals, so a refusal that freed it would break the
    // free below.
    void* b = blob_of(1);
    EXPECT_EQ(rbe_snap_ring_store(nullptr, 1, b, 4), 0);
    EXPECT_EQ(rbe_snap_ring_store(r.get(), 1, b, 0), 0);
    EXPECT_EQ(rbe_snap_ring_store(r.get(), 1, nullptr, 4), 0);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 0u);
    std::free(b);  // still ours
    // Starts nonzero so the check below proves that a miss writes the size.
    uint64_t size = 9;
    EXPECT_EQ(rbe_snap_ring_peek(r.get(), 1, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

// Steers what the producer does and records what the consumer received. Both callbacks reach it
// through the user pointer.
struct Calls {
    int save_rc = 1;
    bool give_blob = true;
    uint32_t loaded_tick = 0, loaded_value = 0;
};

// The return code and the blob are set independently, so a test can pair failure with a blob, or
// success without one.
int produce(void* user, uint32_t tick, void** blob, uint64_t* size) {
    auto* c = static_cast<Calls*>(user);
    if (c->give_blob) {
        *blob = blob_of(tick * 2);
        *size = 4;
    }
    return c->save_rc;
}

int consume(void* user, uint32_t tick, const void* blob, uint64_t size) {
    auto* c = static_cast<Calls*>(user);
    c->loaded_tick = tick;
    std::memcpy(&c->loaded_value, blob, size < 4 ? size : 4);
    // An unusual value, so the test can tell that load passes on the consumer's own result and not
    // a plain 1.
    return 7;
}

TEST(SnapRing, CallbackSaveAndLoad) {
    Ring r(rbe_snap_ring_create(2));
    Calls c;
    RbeSnapCallbacks cb{&c, produce, consume};
    EXPECT_EQ(rbe_snap_ring_save(r.get(), 3, &cb), 1);
    EXPECT_EQ(rbe_snap_ring_load(r.get(), 3, &cb), 7);
    EXPECT_EQ(c.loaded_tick, 3u);
    // The producer stored twice the tick, 3 * 2 = 6.
    EXPECT_EQ(c.loaded_value, 6u);
    EXPECT_EQ(rbe_snap_ring_load(r.get(), 4, &cb), 0);  // no such tick

    c.save_rc = 0;  // a failed producer: nothing stored, its blob freed
    EXPECT_EQ(rbe_snap_ring_save(r.get(), 5, &cb), 0);
    c.save_rc = 1;
    c.give_blob = false;
    // Success without a blob is still a failed save.
    EXPECT_EQ(rbe_snap_ring_save(r.get(), 5, &cb), 0);
    // What remains is tick 3 from the first save.
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 1u);
}

}  // namespace
