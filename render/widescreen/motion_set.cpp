// Motion sets: guest values captured at the same addresses in two
// consecutive guest frames, paired when they plausibly describe one moving
// thing, and written back blended before a render pass. Guest memory is
// read through the bus and written as host stores, which a running pass
// routes into its sandbox.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/widescreen/motion_blend.h"
#include "runtime/core/bus.h"

namespace {

// Two capture buffers take turns as the current and the previous frame. psx_motion_begin swaps
// them, psx_motion_track appends values read from guest memory, psx_motion_prepare sorts both and
// matches them into index pairs, and psx_motion_apply blends each pair and writes it to the
// current entry's address. The calls belong in that order, because pairs are positions in the
// sorted buffers and mean nothing once a buffer is refilled. Without two valid captures no pairs
// are made.
constexpr double kPi = 3.14159265358979323846;

// Address and type together identify a value across frames. The tag must also match for a pair,
// which lets a caller keep apart different things that reuse one address. sequence is the entry's
// position when tracked.
struct MotionEntry {
    uint32_t address, tag, sequence;
    uint8_t type;
    MotionValue value;
};

// entries has room for the set's capacity and belongs to the set. valid stays 0 until a frame has
// been begun in this buffer, and sorted says that order and duplicates are already settled.
struct MotionCapture {
    MotionEntry* entries;
    uint32_t count;
    int frame;
    int valid;
    int sorted;
};

// Positions in the previous and the current capture's sorted entries.
struct MotionPair {
    uint32_t previous, current;
};

// std::sort doesn't keep the order of equal elements, so sequence has to break ties for the latest
// duplicate to come last.
bool entry_less(const MotionEntry& a, const MotionEntry& b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.type != b.type) return a.type < b.type;
    return a.sequence < b.sequence;
}

// Sorts by (address, type, sequence) and keeps the last of each (address, type).
void sort_capture(MotionCapture& c) {
    // The previous capture was often sorted already, when it was the current one.
    if (c.sorted) return;
    std::sort(c.entries, c.entries + c.count, entry_less);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < c.count; ++i) {
        const bool last = i + 1 == c.count || c.entries[i + 1].address != c.entries[i].address ||
                          c.entries[i + 1].type != c.entries[i].type;
        // Compacts in place: kept never passes i, so the entry at i + 1 is still unread when
        // compared. Entries A, A, B leave the second A and B, and count becomes 2.
        if (last) c.entries[kept++] = c.entries[i];
    }
    c.count = kept;
    c.sorted = 1;
}

double distance(const int32_t* a, const int32_t* b, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double d = double(b[i]) - double(a[i]);
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Mirrors the rules of blend_rotation: an angle limit for proper rotations, and for others a
// largest element change of 1.0 (4096). An angle of -1 means that at least one matrix isn't
// orthonormal and selects the second rule.
bool rotation_passes(const int16_t a[3][3], const int16_t b[3][3], double limit) {
    const double angle = motion_rotation_angle(a, b);
    if (angle >= 0) return angle <= (limit <= 0 ? kPi : limit);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::abs(int(a[i][j]) - int(b[i][j])) > 4096) return false;
    return true;
}

bool passes(const MotionEntry& p, const MotionEntry& c, int gap, const double limits[2]) {
    // The limit is per frame, so it grows with the gap: 100 units and a gap of 2 allow 200. A
    // negative reach turns the distance test off.
    const double reach = limits[0] > 0 ? gap * limits[0] : -1;
    int32_t a[3] = {}, b[3] = {};
    int n = 3;
    switch (p.type) {
        case MOTION_MATRIX:
        case MOTION_TRANSLATION:
            std::memcpy(a, p.value.matrix.t, sizeof a);
            std::memcpy(b, c.value.matrix.t, sizeof b);
            break;
        case MOTION_VECTOR32:
            std::memcpy(a, p.value.v32, sizeof a);
            std::memcpy(b, c.value.v32, sizeof b);
            break;
        case MOTION_VECTOR16:
            for (int i = 0; i < 3; ++i) a[i] = p.value.v16[i], b[i] = c.value.v16[i];
            break;
        case MOTION_ANGLES:
            // Along the short way round.
            for (int i = 0; i < 3; ++i) {
                // a stays zero and b holds the signed step, so the common distance test below
                // measures the turn itself. Comparing raw angles would make 4000 and 100 look 3900
                // apart instead of 196.
                int d = (int(c.value.v16[i]) - int(p.value.v16[i])) & 0xFFF;
                b[i] = d > 2048 ? d - 4096 : d;
            }
            break;
        case MOTION_WORD:
            a[0] = int32_t(p.value.word), b[0] = int32_t(c.value.word), n = 1;
            break;
        // A lone rotation has no position to measure and is judged by its angle alone.
        default:
            n = 0;
            break;
    }
    if (n && reach >= 0 && distance(a, b, n) > reach) return false;
    if (p.type == MOTION_MATRIX || p.type == MOTION_ROTATION)
        return rotation_passes(p.value.matrix.m, c.value.matrix.m, limits[1]);
    return true;
}

void read_value(int type, uint32_t address, MotionValue& v) {
    // Shorter types fill only part of the union; clearing it first leaves the rest defined when
    // the whole value is copied.
    std::memset(&v, 0, sizeof v);
    switch (type) {
        case MOTION_MATRIX:
        case MOTION_TRANSLATION:
        case MOTION_ROTATION:
            // This view as sixteen halves relies on the layout of MotionMatrix: nine elements, the
            // padding, then the translation from byte 20.
            psx_motion_read_matrix(address, reinterpret_cast<int16_t*>(&v.matrix));
            break;
        case MOTION_VECTOR32:
            for (int i = 0; i < 3; ++i) v.v32[i] = int32_t(psx_read_word(address + 4 * i));
            break;
        case MOTION_VECTOR16:
        case MOTION_ANGLES:
            for (int i = 0; i < 3; ++i) v.v16[i] = int16_t(psx_read_half(address + 2 * i));
            break;
        default:
            v.word = psx_read_word(address);
            break;
    }
}

void write_value(int type, uint32_t address, const MotionValue& v) {
    switch (type) {
        case MOTION_MATRIX:
        case MOTION_TRANSLATION:
            // For MOTION_TRANSLATION the rotation in guest memory is left as it is.
            psx_motion_write_matrix(address, &v.matrix, type == MOTION_MATRIX);
            break;
        case MOTION_ROTATION:
            for (int i = 0; i < 9; ++i)
                psx_host_write_half(address + 2 * i, uint16_t(v.matrix.m[i / 3][i % 3]));
            break;
        case MOTION_VECTOR32:
            for (int i = 0; i < 3; ++i) psx_host_write_word(address + 4 * i, uint32_t(v.v32[i]));
            break;
        case MOTION_VECTOR16:
            for (int i = 0; i < 3; ++i) psx_host_write_half(address + 2 * i, uint16_t(v.v16[i]));
            break;
        case MOTION_ANGLES:
            for (int i = 0; i < 3; ++i)
                psx_host_write_half(address + 2 * i, uint16_t(v.v16[i]) & 0xFFFu);
            break;
        default:
            psx_host_write_word(address, v.word);
            break;
    }
}

}  // namespace

// current is 0 or 1 and selects the capture being filled; the other one is the previous frame. The
// three arrays are each sized by capacity, and gap is the frame distance found by the last prepare
// that had two valid captures.
struct PsxMotionSet {
    uint32_t capacity;
    MotionCapture captures[2];
    MotionPair* pairs;
    uint32_t current;
    uint32_t previous_count;
    uint32_t pair_count;
    int gap;
};

extern "C" {

// The zeroed memory is a usable start: both captures are invalid and there are no pairs. The
// caller owns the set and releases it with psx_motion_set_destroy.
PsxMotionSet* psx_motion_set_create(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    auto* set = static_cast<PsxMotionSet*>(std::calloc(1, sizeof(PsxMotionSet)));
    if (!set) return nullptr;
    set->capacity = capacity;
    set->captures[0].entries =
        static_cast<MotionEntry*>(std::calloc(capacity, sizeof(MotionEntry)));
    set->captures[1].entries =
        static_cast<MotionEntry*>(std::calloc(capacity, sizeof(MotionEntry)));
    set->pairs = static_cast<MotionPair*>(std::calloc(capacity, sizeof(MotionPair)));
    if (!set->captures[0].entries || !set->captures[1].entries || !set->pairs) {
        // Works on a half-built set too, since free accepts the null pointers of failed
        // allocations.
        psx_motion_set_destroy(set);
        return nullptr;
    }
    return set;
}

void psx_motion_set_destroy(PsxMotionSet* set) {
    if (!set) return;
    std::free(set->captures[0].entries);
    std::free(set->captures[1].entries);
    std::free(set->pairs);
    std::free(set);
}

// Keeps the buffers but forgets their contents. Two more psx_motion_begin calls are then needed
// before prepare can pair anything, so values from before a break in the motion aren't blended
// with those after it.
void psx_motion_invalidate(PsxMotionSet* set) {
    if (!set) return;
    for (MotionCapture& c : set->captures) c.count = 0, c.valid = 0, c.sorted = 0;
    set->previous_count = set->pair_count = 0;
    set->gap = 0;
}

void psx_motion_begin(PsxMotionSet* set, int frame) {
    if (!set) return;
    // Has to be read before the swap, while current still names the capture that is about to
    // become the previous one.
    set->previous_count = set->captures[set->current].count;
    set->current ^= 1;
    MotionCapture& c = set->captures[set->current];
    c.count = 0;
    c.frame = frame;
    c.valid = 1;
    c.sorted = 0;
    // The old pairs point into a buffer that is now being refilled.
    set->pair_count = 0;
}

int psx_motion_track(PsxMotionSet* set, int type, uint32_t address, uint32_t tag) {
    if (!set || type < MOTION_MATRIX || type > MOTION_ROTATION) return 0;
    MotionCapture& c = set->captures[set->current];
    // A value is refused with 0 before the first frame has begun or when the capture is full;
    // entries already tracked stay.
    if (!c.valid || c.count >= set->capacity) return 0;
    MotionEntry& e = c.entries[c.count];
    e.address = address;
    e.tag = tag;
    e.sequence = c.count;
    e.type = uint8_t(type);
    read_value(type, address, e.value);
    c.count++;
    // The new entry sits at the end whatever its address, so the capture needs sorting again.
    c.sorted = 0;
    return 1;
}

void psx_motion_read_matrix(uint32_t address, int16_t out[16]) {
    if (!out) return;
    for (int i = 0; i < 9; ++i) out[i] = int16_t(psx_read_half(address + 2 * i));
    out[9] = 0;
    for (int i = 0; i < 3; ++i) {
        // Each translation word is split low half first, which on a little-endian host puts the
        // int32 fields of MotionMatrix back together.
        const uint32_t w = psx_read_word(address + 20 + 4 * i);
        out[10 + 2 * i] = int16_t(w & 0xFFFFu);
        out[11 + 2 * i] = int16_t(w >> 16);
    }
}

void psx_motion_write_matrix(uint32_t address, const MotionMatrix* m, int with_rotation) {
    if (!m) return;
    if (with_rotation)
        for (int i = 0; i < 9; ++i)
            psx_host_write_half(address + 2 * i, uint16_t(m->m[i / 3][i % 3]));
    for (int i = 0; i < 3; ++i) psx_host_write_word(address + 20 + 4 * i, uint32_t(m->t[i]));
}

uint32_t psx_motion_prepare(PsxMotionSet* set, const double limits[2], MotionPrepareStats* stats) {
    if (stats) *stats = MotionPrepareStats{};
    if (!set) return 0;
    set->pair_count = 0;
    MotionCapture& cur = set->captures[set->current];
    MotionCapture& prev = set->captures[set->current ^ 1];
    const double none[2] = {0, 0};
    if (!limits) limits = none;
    if (!cur.valid || !prev.valid) return 0;
    set->gap = cur.frame - prev.frame;
    // Equal or backward frame numbers and gaps above 8 make no pairs, so a later apply writes
    // nothing.
    if (set->gap < 1 || set->gap > 8) return 0;
    // The merge below needs both lists in the same order and free of duplicates. It also has to
    // come first because pairs store final positions.
    sort_capture(prev);
    sort_capture(cur);
    uint32_t i = 0, j = 0, rejected = 0;
    while (i < prev.count && j < cur.count) {
        const MotionEntry& p = prev.entries[i];
        const MotionEntry& c = cur.entries[j];
        // The side with the smaller key has no partner in the other list and is skipped. With
        // addresses 10, 20 before and 20, 30 now, 10 is passed over, 20 is paired and the loop
        // ends with 30 left over.
        if (p.address != c.address || p.type != c.type) {
            if (p.address < c.address || (p.address == c.address && p.type < c.type))
                ++i;
            else
                ++j;
            continue;
        }
        // Each pair uses up one entry on both sides, so pairs can't outgrow capacity. rejected
        // counts only values found in both frames whose tags differ or whose change exceeds a
        // limit.
        if (p.tag == c.tag && passes(p, c, set->gap, limits))
            set->pairs[set->pair_count++] = MotionPair{i, j};
        else
            ++rejected;
        ++i, ++j;
    }
    // The counts are those after duplicates were dropped, not the number of track calls.
    if (stats) *stats = MotionPrepareStats{prev.count, cur.count, set->pair_count, rejected};
    return set->pair_count;
}

// Blends from the two captures and not from guest memory, so it can be repeated with another t
// without errors adding up. Values without a pair aren't written.
void psx_motion_apply(PsxMotionSet* set, double t) {
    if (!set) return;
    const MotionCapture& cur = set->captures[set->current];
    const MotionCapture& prev = set->captures[set->current ^ 1];
    for (uint32_t k = 0; k < set->pair_count; ++k) {
        const MotionEntry& p = prev.entries[set->pairs[k].previous];
        const MotionEntry& c = cur.entries[set->pairs[k].current];
        MotionValue v;
        motion_blend_entry(c.type, p.value, c.value, t, v);
        write_value(c.type, c.address, v);
    }
}

// Answers for one value without touching guest memory. Pairs are searched first; failing that, the
// current capture is searched from its end, so the latest duplicate is found even before sorting.
int psx_motion_blend_at(PsxMotionSet* set, int type, uint32_t address, double t, MotionValue* out) {
    if (!set || !out) return -1;
    const MotionCapture& cur = set->captures[set->current];
    const MotionCapture& prev = set->captures[set->current ^ 1];
    for (uint32_t k = 0; k < set->pair_count; ++k) {
        const MotionEntry& c = cur.entries[set->pairs[k].current];
        if (c.type == type && c.address == address) {
            motion_blend_entry(type, prev.entries[set->pairs[k].previous].value, c.value, t, *out);
            return 1;
        }
    }
    // The newest capture of that value, unblended.
    for (uint32_t k = cur.count; k-- > 0;)
        if (cur.entries[k].type == type && cur.entries[k].address == address) {
            *out = cur.entries[k].value;
            return 0;
        }
    return -1;
}

}  // extern "C"
