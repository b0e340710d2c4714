// Segment misses: finding the segment a routine lives in, the ring and the
// unique table, and the summary by frequency.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "runtime/dispatch/dispatch_miss.h"

namespace {

// The predicate handed to the lookup is a plain function taking an address and no context, so the
// known routines sit in a function-local static that both the predicate and the fixture can reach.
std::set<uint32_t>& entries() {
    static std::set<uint32_t> e;
    return e;
}
int is_entry(uint32_t address) { return entries().count(address) ? 1 : 0; }

// The ring, the table and the total outlive a single test, so SetUp resets them and replaces the
// set of known routines before each one.
class SegmentMiss : public ::testing::Test {
protected:
    void SetUp() override {
        psx_segment_miss_reset();
        // One routine lives at an 0x8 address and one at an 0xA address, so the lookup has to
        // succeed in both directions between segments.
        entries() = {0x80012000u, 0xA0000500u};
    }
};

TEST_F(SegmentMiss, NoteFindsTheSegmentWhereTheRoutineLives) {
    // 0x00012000 and 0x80012000 share the physical address 0x00012000, so the miss is answered
    // with the address the predicate accepts. The r31, sp and frame values given here are read
    // back from the record below.
    EXPECT_EQ(psx_segment_miss_note(0x00012000u, is_entry, 0x80001111u, 0x801FFF00u, 7),
              0x80012000u);
    EXPECT_EQ(psx_segment_miss_note(0xA0012000u, is_entry, 0, 0, 7), 0x80012000u);
    // The opposite direction: the routine is known at 0xA0000500 and the miss comes from
    // 0x80000500.
    EXPECT_EQ(psx_segment_miss_note(0x80000500u, is_entry, 0, 0, 8), 0xA0000500u);
    ASSERT_EQ(psx_segment_miss_total(), 3u);
    PsxSegmentMiss m{};
    psx_segment_miss_get(&m, 0);
    EXPECT_EQ(m.seq, 0u);
    EXPECT_EQ(m.address, 0x00012000u);
    EXPECT_EQ(m.home, 0x80012000u);
    EXPECT_EQ(m.r31, 0x80001111u);
    EXPECT_EQ(m.sp, 0x801FFF00u);
    EXPECT_EQ(m.frame, 7u);
    // The note call takes no kind, and its records carry the game kind.
    EXPECT_EQ(m.kind, PSX_SEGMENT_MISS_GAME);

    // The entry itself, an address with no routine anywhere, or no predicate:
    // nothing recorded.
    EXPECT_EQ(psx_segment_miss_note(0x80012000u, is_entry, 0, 0, 0), 0u);
    // Four bytes past a known entry is not an entry, since the predicate matches exact addresses.
    EXPECT_EQ(psx_segment_miss_note(0x80012004u, is_entry, 0, 0, 0), 0u);
    EXPECT_EQ(psx_segment_miss_note(0x00012000u, nullptr, 0, 0, 0), 0u);
    // This gives the same answer as the note call but records nothing, which is why the total
    // below is still 3.
    EXPECT_EQ(psx_segment_miss_home(0x00012000u, is_entry), 0x80012000u);
    EXPECT_EQ(psx_segment_miss_total(), 3u);
}

TEST_F(SegmentMiss, RepeatsCountInTheTableAndFillTheRing) {
    // The caller supplies the home here. 0x9FC00100 is not among the known routines, and the miss
    // is recorded all the same.
    psx_segment_miss_record_kind(0xBFC00100u, 0x9FC00100u, 0, 0, 1, PSX_SEGMENT_MISS_BIOS);
    psx_segment_miss_record_kind(0xBFC00100u, 0x9FC00100u, 0, 0, 2, PSX_SEGMENT_MISS_BIOS);
    EXPECT_EQ(psx_segment_miss_total(), 2u);
    EXPECT_EQ(psx_segment_miss_unique(), 1);
    PsxSegmentMiss m{};
    psx_segment_miss_get(&m, 1);
    EXPECT_EQ(m.frame, 2u);
    // Two records exist, so an index one full ring past 1 comes back to the second record, whose
    // seq is 1.
    psx_segment_miss_get(&m, 1 + PSX_SEGMENT_MISS_RING_SIZE);  // index wraps
    EXPECT_EQ(m.seq, 1u);
    uint64_t count = 0;
    int32_t kind = -1;
    // Null output arrays are skipped, and the return value is the number of rows listed, not the
    // number of misses.
    ASSERT_EQ(psx_segment_miss_summary(nullptr, nullptr, &count, &kind, 10), 1u);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(psx_segment_miss_kind_name(kind), "bios");
    EXPECT_STREQ(psx_segment_miss_kind_name(0), "game");
    // A kind without a name of its own falls back to "game".
    EXPECT_STREQ(psx_segment_miss_kind_name(5), "game");

    // Address 0 goes to the ring only.
    psx_segment_miss_record(0, 0, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_total(), 3u);
    EXPECT_EQ(psx_segment_miss_unique(), 1);
}

TEST_F(SegmentMiss, AFullTableLeavesNewAddressesInTheRingOnly) {
    // Addresses 4 bytes apart are all distinct, so each takes a row until none is left.
    for (uint32_t i = 0; i < PSX_SEGMENT_MISS_UNIQUE_SIZE; i++)
        psx_segment_miss_record(0x00010000u + 4 * i, 0x80010000u + 4 * i, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_unique(), int(PSX_SEGMENT_MISS_UNIQUE_SIZE));
    psx_segment_miss_record(0x00200000u, 0x80200000u, 0, 0, 0);
    psx_segment_miss_record(0x00010000u, 0x80010000u, 0, 0, 0);  // known: counted
    EXPECT_EQ(psx_segment_miss_unique(), int(PSX_SEGMENT_MISS_UNIQUE_SIZE));
    // The new address and the repeat both raise the total, hence the 2 beyond the table size,
    // while neither adds a row.
    EXPECT_EQ(psx_segment_miss_total(), PSX_SEGMENT_MISS_UNIQUE_SIZE + 2u);
    uint32_t top = 0;
    uint64_t count = 0;
    // The other rows stand at 1, so the repeated address, at 2, must come first even with a limit
    // of one row.
    ASSERT_EQ(psx_segment_miss_summary(&top, nullptr, &count, nullptr, 1), 1u);
    EXPECT_EQ(top, 0x00010000u);
    EXPECT_EQ(count, 2u);
}

TEST_F(SegmentMiss, SummaryListsByCountThenAddress) {
    // Colliding slots (addresses 4 KiB apart) probe on linearly.
    const struct {
        uint32_t address, times;
    } misses[] = {
        {0x00013000u, 2}, {0x00012000u, 5}, {0x00011000u, 2}, {0x00014000u, 1}, {0x00010000u, 2}};
    // The misses go in out of order, so the expected order can't come from insertion.
    for (const auto& m : misses)
        for (uint32_t k = 0; k < m.times; k++)
            psx_segment_miss_record(m.address, m.address | 0x80000000u, 0, 0, 0);
    uint32_t addrs[8] = {}, homes[8] = {};
    uint64_t counts[8] = {};
    ASSERT_EQ(psx_segment_miss_summary(addrs, homes, counts, nullptr, 8), 5u);
    // The count of 5 leads, the three addresses with 2 follow in ascending order, and the single
    // miss comes last.
    const uint32_t want[] = {0x00012000u, 0x00010000u, 0x00011000u, 0x00013000u, 0x00014000u};
    const uint64_t want_counts[] = {5, 2, 2, 2, 1};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(addrs[i], want[i]) << i;
        // Each home is derived from its address, so a sort that moved addresses without their
        // homes would show here.
        EXPECT_EQ(homes[i], want[i] | 0x80000000u) << i;
        EXPECT_EQ(counts[i], want_counts[i]) << i;
    }
    // The limit applies after sorting: the first three rows are kept, ending at 0x00011000.
    EXPECT_EQ(psx_segment_miss_summary(addrs, nullptr, nullptr, nullptr, 3), 3u);
    EXPECT_EQ(addrs[2], 0x00011000u);
    EXPECT_EQ(psx_segment_miss_summary(nullptr, nullptr, nullptr, nullptr, 0), 0u);
}

// The short record must leave the ring, the counts and the totals as the
// full one does: repeats, addresses whose first slot another holds, address
// 0, and a full table.
TEST_F(SegmentMiss, TheShortRecordLeavesWhatTheFullOneLeaves) {
    std::vector<uint32_t> script;
    // 0x00011000 appears twice in each round, so it ends with 6 misses against 3 for the other
    // nonzero addresses.
    for (uint32_t k = 0; k < 3; k++)
        for (uint32_t a : {0x80001124u, 0x80000538u, 0x00011000u, 0x00012000u, 0u, 0x00011000u})
            script.push_back(a);
    for (uint32_t i = 0; i < PSX_SEGMENT_MISS_UNIQUE_SIZE + 4; i++)
        script.push_back(0x00100000u + 4 * i);  // fills the table, then the ring alone
    script.push_back(0x80001124u);
    // With the table full, the step before repeats an address that has a row, and this one repeats
    // an address that found no room.
    script.push_back(0x00100000u + 4 * (PSX_SEGMENT_MISS_UNIQUE_SIZE + 2));
    auto run = [&](bool inline_record) {
        psx_segment_miss_reset();
        uint32_t frame = 0;
        for (uint32_t a : script) {
            frame++;
            // Home and kind follow from the top bit: 0x80001124 gives home 0x00001124 and kind 1,
            // 0x00011000 gives 0x80011000 and kind 0. The multiples of 3 and 5 keep r31, sp and
            // frame distinct, so swapped arguments would show.
            const uint32_t home = a ^ 0x80000000u, kind = a >> 31;
            if (inline_record)
                psx_segment_miss_record_inline(a, home, frame * 3, frame * 5, frame, kind);
            else
                psx_segment_miss_record_kind(a, home, frame * 3, frame * 5, frame, kind);
        }
        std::vector<uint64_t> seen;
        for (uint32_t i = 0; i < PSX_SEGMENT_MISS_RING_SIZE; i++) {
            PsxSegmentMiss m{};
            psx_segment_miss_get(&m, i);
            seen.insert(seen.end(), {m.seq, m.address, m.home, m.r31, m.sp, m.frame, m.kind});
        }
        // Both arrays start zeroed, so rows past the returned count compare equal between the two
        // runs.
        std::vector<uint32_t> addrs(16);
        std::vector<uint64_t> counts(16);
        const unsigned n =
            psx_segment_miss_summary(addrs.data(), nullptr, counts.data(), nullptr, 16);
        seen.push_back(n);
        seen.insert(seen.end(), addrs.begin(), addrs.end());
        seen.insert(seen.end(), counts.begin(), counts.end());
        seen.push_back(psx_segment_miss_total());
        seen.push_back(uint64_t(psx_segment_miss_unique()));
        return seen;
    };
    EXPECT_EQ(run(true), run(false));
}

}  // namespace
