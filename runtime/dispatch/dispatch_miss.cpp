// Segment misses: a ring of every miss and a table of unique addresses with
// their counts, for the crash report and the debug server.
#include "runtime/dispatch/dispatch_miss.h"

#include <cstring>

extern "C" {
// Zeroed static storage is already the valid empty state. It has external linkage because
// psx_segment_miss_record_inline in the header writes the same ring and counts directly, so both
// paths must keep the same layout and rules.
PsxSegmentMissState g_segment_miss;
}

namespace {

using UniqueMiss = PsxSegmentMissUnique;
PsxSegmentMissState& st = g_segment_miss;

// The order is a preference: when a routine exists at several aliases, the first base that matches
// becomes the home.
constexpr uint32_t kSegmentBases[3] = {0x00000000u, 0x80000000u, 0xA0000000u};

// Linear probing that wraps at the table's end: 0x80010008 starts at slot 2, and 0x80011008 starts
// there too and moves on to slot 3. Stopping at the first empty slot is correct because entries
// are never removed singly.
UniqueMiss* unique_slot(uint32_t address) {
    uint32_t slot = (address >> 2) & (PSX_SEGMENT_MISS_UNIQUE_SIZE - 1);
    for (uint32_t probe = 0; probe < PSX_SEGMENT_MISS_UNIQUE_SIZE; probe++) {
        UniqueMiss& u = st.unique[slot];
        if (u.address == address || u.address == 0) return &u;
        slot = (slot + 1) & (PSX_SEGMENT_MISS_UNIQUE_SIZE - 1);
    }
    return nullptr;
}

// Whether a comes after b in the order count descending, address ascending.
bool after(const UniqueMiss& a, const UniqueMiss& b) {
    // Addresses in the table are unique, so two entries never tie; the summary relies on this
    // strict order to step past what it has listed.
    return a.count < b.count || (a.count == b.count && a.address > b.address);
}

}  // namespace

extern "C" {

uint32_t psx_segment_miss_home(uint32_t address, PsxEntryPredicate predicate) {
    // An address that is itself an entry is no segment miss.
    if (predicate == nullptr || predicate(address)) return 0;
    for (uint32_t base : kSegmentBases) {
        // For 0x80012340 this tries 0x00012340, skips the address itself, then tries 0xA0012340.
        const uint32_t candidate = (address & 0x1FFFFFFFu) | base;
        if (candidate != address && predicate(candidate)) return candidate;
    }
    return 0;
}

uint32_t psx_segment_miss_note(uint32_t address, PsxEntryPredicate predicate, uint32_t r31,
                               uint32_t sp, uint32_t frame) {
    const uint32_t home = psx_segment_miss_home(address, predicate);
    if (home != 0) psx_segment_miss_record_kind(address, home, r31, sp, frame, 0);
    return home;
}

void psx_segment_miss_record_kind(uint32_t address, uint32_t home, uint32_t r31, uint32_t sp,
                                  uint32_t frame, uint32_t kind) {
    // seq keeps growing and only its low 12 bits choose the slot, so miss 4096 overwrites miss 0.
    st.ring[st.seq & (PSX_SEGMENT_MISS_RING_SIZE - 1)] =
        PsxSegmentMiss{st.seq, address, home, r31, sp, frame, kind};
    st.seq++;
    // Address 0 marks an empty slot, so such a miss counts in the ring and the total but never
    // enters the table.
    if (address == 0) return;
    UniqueMiss* u = unique_slot(address);
    if (u == nullptr) return;  // table full: the ring alone keeps it
    // A repeat changes the count alone; home and kind stay those of the first miss.
    if (u->address == address) {
        u->count++;
        return;
    }
    *u = UniqueMiss{address, home, kind, 1};
    st.unique_count++;
}

void psx_segment_miss_record(uint32_t address, uint32_t home, uint32_t r31, uint32_t sp,
                             uint32_t frame) {
    psx_segment_miss_record_kind(address, home, r31, sp, frame, 0);
}

uint64_t psx_segment_miss_total(void) { return st.seq; }
int psx_segment_miss_unique(void) { return int(st.unique_count); }

void psx_segment_miss_get(PsxSegmentMiss* out, uint32_t index) {
    // The index wraps modulo the ring size, so a running seq works as well as a slot number. A
    // slot not yet written reads as zeros.
    if (out != nullptr) *out = st.ring[index & (PSX_SEGMENT_MISS_RING_SIZE - 1)];
}

const char* psx_segment_miss_kind_name(int kind) { return kind == 1 ? "bios" : "game"; }

unsigned psx_segment_miss_summary(uint32_t* addresses, uint32_t* homes, uint64_t* counts,
                                  int32_t* kinds, unsigned max) {
    const UniqueMiss* prev = nullptr;
    unsigned written = 0;
    // Selection without a sort or a copy: each pass scans the whole table for the first entry
    // after prev. With counts A 5, B 9, C 5 and A at the lower address, the passes give B, A, C.
    while (written < max) {
        const UniqueMiss* best = nullptr;
        for (const UniqueMiss& u : st.unique) {
            if (u.address == 0 || (prev != nullptr && !after(u, *prev))) continue;
            if (best == nullptr || after(*best, u)) best = &u;
        }
        if (best == nullptr) break;
        if (addresses) addresses[written] = best->address;
        if (homes) homes[written] = best->home;
        if (counts) counts[written] = best->count;
        if (kinds) kinds[written] = int32_t(best->kind);
        written++;
        prev = best;
    }
    return written;
}

void psx_segment_miss_reset(void) { std::memset(&st, 0, sizeof st); }

}  // extern "C"
