// What the GTE hands to precision geometry (projected SXY, projection
// records, register moves, SWC2 stores), the precise projection and its
// agreement test, the vertex lookups of the GPU, the statistics, the miss
// ring and the debug getters.
#include <cmath>
#include <cstring>

#include "runtime/core/pgxp_internal.h"
#include "runtime/core/precision_geometry.h"

namespace pgxp {
namespace {

constexpr uint16_t kXY = PGXP_X_VALID | PGXP_Y_VALID;

// Counter numbers, in the order of PgxpStats.
enum : int {
    kLookups,
    kFromShadow,
    kFromGeometry,
    kInteger,
    kPartial,
    kRefusedAgreement,
    kRefusedTolerance,
    kServedDepth,
    kSxyPushes,
    kSxyStores,
    kPppAccepted,
    kPppRefused,
    kTriPrecise,
    kTriMixed,
    kTriNative,
    kRectAll,
    kRectSome,
    kNclipAreas,
    kNclipDiffers,
    kNclipReplaced,
    kWordLoads,
    kWordServed,
    kWordNoShadow,
    kWordValue,
    kWordPartial,
    kWordNoDepth,
    kCounters
};
// pgxp_get_stats copies the counters over PgxpStats byte for byte, so the sizes must match. This
// catches a missing counter but not two in swapped order.
static_assert(sizeof(PgxpStats) == kCounters * sizeof(uint64_t));

struct Handover {
    uint64_t s_stats[kCounters];
    PgxpWordMiss s_miss_ring[PGXP_MISS_RING];
    // Counts misses since the start and is never reduced to a slot number here; record_miss masks
    // it to find the slot.
    uint64_t s_miss_seq;
};
Handover s_handover;
uint64_t* const s_stats = s_handover.s_stats;

inline int32_t half_lo(uint32_t w) { return int16_t(w & 0xFFFFu); }
inline int32_t half_hi(uint32_t w) { return int16_t(w >> 16); }

// One axis of the agreement test; range is the coordinate that decides
// whether the GTE may have clamped it.
bool agrees(int32_t precise, int32_t integer, int32_t range) {
    // The wide window lets precise lie less than 4 pixels below or 5 above: integer 100 accepts
    // values above 96.0 and below 105.0. At -1024 or 1023 the GTE may have clamped, so there, and
    // whenever projection is not preserved, the whole pixel must match: 100 then accepts 100.0 up
    // to just under 101.0.
    if (g_state.s_preserve_projection && range >= -1023 && range <= 1022) {
        const int64_t d = int64_t(precise) - int64_t(integer) * 65536;
        return d >= -0x3FFFF && d <= 0x4FFFF;
    }
    return (precise >> 16) == integer;
}

bool within_tolerance(int32_t x, int32_t y, int32_t sx, int32_t sy) {
    const float t = g_state.s_tolerance;
    // A negative tolerance switches the test off. Otherwise the limit is in pixels and applies to
    // x and y separately, not to their combined distance.
    if (t < 0) return true;
    const float dx = std::fabs(float(int64_t(x) - int64_t(sx) * 65536)) / 65536.0f;
    const float dy = std::fabs(float(int64_t(y) - int64_t(sy) * 65536)) / 65536.0f;
    return dx <= t && dy <= t;
}

// The 11-bit wrap of the GPU moves the precise coordinate by whole pixels.
int32_t wrap_adjusted(int32_t precise, int32_t integer, uint32_t half) {
    const int32_t h16 = int16_t(half);
    const int32_t h11 = int32_t(half << 21) >> 21;
    const uint32_t top = (half >> 11) & 0x1Fu;
    // Moves the value only if the GPU's coordinate is the 11-bit reading of the half and differs
    // from the 16-bit one. Half 0x0C00 reads 3072 in 16 bits and -1024 in 11, so a precise 3072.5
    // becomes -1023.5. With the upper five bits all equal, nothing is moved.
    if (integer != h11 || integer == h16 || top == 0 || top == 0x1F) return precise;
    return int32_t(int64_t(precise) + int64_t(integer - h16) * 65536);
}

void record_miss(uint32_t address, uint32_t value, const PGXPValue* s, uint8_t reason) {
    // The mask works because the ring size is a power of two: miss 8192 lands in slot 0 again and
    // replaces the oldest record.
    PgxpWordMiss& r = s_handover.s_miss_ring[s_handover.s_miss_seq & (PGXP_MISS_RING - 1)];
    r.seq = s_handover.s_miss_seq++;
    r.address = address;
    r.value = value;
    r.shadow_value = s ? s->value : 0;
    r.flags = s ? uint8_t(s->flags) : 0;
    r.generation_matched = s && current(*s);
    r.reason = reason;
}

bool gte_sxy_usable(int i, uint32_t word, bool check) {
    if (i < 0 || i > 3) return false;
    const PGXPValue& s = gte_sxy(i);
    return current(s) && (s.flags & kXY) == kXY && (!check || s.value == word);
}

PGXPValue sxy_shadow(int32_t x, int32_t y, int16_t z, uint32_t value, uint32_t generation) {
    PGXPValue v{};
    v.x = x;
    v.y = y;
    v.z = z;
    // A depth of 0 counts as no depth. The projection flag starts clear as well, so a record has
    // to be attached after the shadow is built.
    v.flags = z ? kXY | PGXP_Z_VALID : kXY;
    v.value = value;
    v.generation = generation;
    return v;
}

bool projection_of(const PGXPValue& s, uint32_t word, float out[4]) {
    // The record describes the whole word, so one changed half is enough to refuse it. On refusal
    // out is left untouched.
    if (!g_state.s_enabled || !g_state.s_projection_tracking || !current(s) || s.value != word ||
        (s.flags & (kXY | PGXP_PROJECTION)) != (kXY | PGXP_PROJECTION))
        return false;
    if (out) std::memcpy(out, s.projection, sizeof s.projection);
    return true;
}

}  // namespace
}  // namespace pgxp

using pgxp::g_state;
using pgxp::s_stats;

extern "C" {

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy) {
    if (!g_pgxp_active) return;
    s_stats[pgxp::kSxyPushes]++;
    PGXPValue* g = g_state.s_gte;
    // Shifts the three-entry queue oldest first; another order would overwrite an entry before it
    // had moved on. Slot 15 mirrors the newest entry, 14.
    g[12] = g[13];
    g[13] = g[14];
    g[14] = pgxp::sxy_shadow(x, y, int16_t(z), sxy, g_state.s_gen);
    g[15] = g[14];
}

void pgxp_gte_set_projection(const float* record) {
    if (!g_pgxp_active || !g_state.s_projection_tracking || !record) return;
    PGXPValue* g = g_state.s_gte;
    // Attaches to the newest entry, so it must follow the pgxp_gte_push_sxy of the same vertex;
    // called earlier, it would mark the previous vertex, and the push would then bring in an entry
    // without the record.
    std::memcpy(g[14].projection, record, sizeof g[14].projection);
    g[14].flags |= PGXP_PROJECTION;
    g[15] = g[14];
}

// Runs even while precision geometry is off, so that a later switch-on
// never finds precise data for a register the guest has since rewritten.
void pgxp_gte_reg_written(uint32_t index, uint32_t value) {
    if (g_state.s_suppress || index > 31) return;
    PGXPValue* g = g_state.s_gte;
    // A write to register 15 pushes the queue as a projection does, while a write to 14 replaces
    // the newest entry in place. Both keep 15 equal to 14. The plain shadow is current but has no
    // valid halves, so lookups refuse it.
    if (index == 15) {
        g[12] = g[13];
        g[13] = g[14];
        g[14] = pgxp::plain(value);
        g[15] = g[14];
        return;
    }
    g[index] = pgxp::plain(value);
    if (index == 14) g[15] = g[14];
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_pgxp_active || reg > 31) return;
    const pgxp::MemShadow m = pgxp::mem_shadow(address);
    if (!m.p) return;
    // Logged before the shadow is overwritten, so that an open checkpoint can keep the former
    // contents.
    pgxp::ck_log(m);
    const PGXPValue& g = g_state.s_gte[reg];
    if (!pgxp::current(g)) return;
    *m.p = g;
    s_stats[pgxp::kSxyStores]++;
}

int pgxp_project_precise(int64_t acc1, int64_t acc2, int64_t acc3, uint32_t shift, int16_t ir1,
                         int16_t ir2, uint16_t sz3, uint16_t h, int32_t ofx, int32_t ofy,
                         int64_t num, int64_t den, int32_t* x, int32_t* y) {
    // Both accumulators must shift down to exactly IR1 and IR2; a saturated register would make
    // the integer result differ from the precise one.
    if (shift != 12 || den <= 0 || (acc1 >> 12) != ir1 || (acc2 >> 12) != ir2) return 0;
    // Limits the depth to 1 through 65535 after the shift, which also keeps the division below
    // away from zero.
    if (acc3 < 4096 || acc3 > 0x0FFFFFFF || sz3 != (acc3 >> 12)) return 0;
    // H must be less than twice the depth: with H 200, depth 100 is refused and 101 passes.
    if (!(int64_t(h) < 2 * (acc3 >> 12))) return 0;
    // The 12 fraction bits of acc1 and acc3 cancel, which leaves 16.16 pixels. With acc1 40960
    // (10), acc3 1638400 (400) and H 200, s is 8 and the product 327680, or 5.0 pixels, before ofx
    // is added. num/den scales x alone.
    const double s = double(h) * 65536.0 / double(acc3);
    const auto fix = [](double v) {
        // Clamped to about 4096 pixels either way, since converting an out-of-range double to
        // int32_t is undefined. Flooring matches the arithmetic shift in agrees for negative
        // values.
        if (v < -268435456.0) v = -268435456.0;
        if (v > double(0x0FFFFFFF)) v = double(0x0FFFFFFF);
        return int32_t(std::floor(v));
    };
    if (x) *x = fix(double(acc1) * s * double(num) / double(den) + ofx);
    if (y) *y = fix(double(acc2) * s + ofy);
    return 1;
}

int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy) {
    const int32_t sx = pgxp::half_lo(sxy), sy = pgxp::half_hi(sxy);
    const bool ok = pgxp::agrees(x, sx, sx) && pgxp::agrees(y, sy, sy);
    s_stats[ok ? pgxp::kPppAccepted : pgxp::kPppRefused]++;
    return ok;
}

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t ix, int32_t iy, int32_t* x,
                            int32_t* y, int16_t* z) {
    s_stats[pgxp::kLookups]++;
    int result = 0;
    int32_t cx = 0, cy = 0;
    int16_t cz = 0;
    // The address 0xFFFFFFFF skips the shadow, but geometry correction may still answer, because
    // it is looked up by the word.
    if (g_state.s_enabled && address != 0xFFFFFFFFu) {
        const pgxp::MemShadow m = pgxp::mem_shadow(address);
        if (m.p && pgxp::current(*m.p) && (m.p->flags & pgxp::kXY)) {
            const PGXPValue& s = *m.p;
            // The shadow must describe the very word the GPU read; if memory changed without the
            // shadow following, the values differ. A shadow with one valid half is refused and
            // counted the same way.
            if (word == s.value && (s.flags & pgxp::kXY) == pgxp::kXY) {
                cx = s.x;
                cy = s.y;
                cz = (s.flags & PGXP_Z_VALID) ? s.z : 0;
                result = 2;
            } else {
                s_stats[pgxp::kPartial]++;
            }
        }
    }
    if (!result && g_state.s_position_fallback && gte_geometry_correction_lookup(word, &cx, &cy))
        result = 1;
    if (result) {
        // The wrap has to be undone before the agreement test, which compares against the wrapped
        // integer. A shadow refused by either test falls to the integer position; geometry
        // correction is not tried a second time.
        cx = pgxp::wrap_adjusted(cx, ix, word & 0xFFFFu);
        cy = pgxp::wrap_adjusted(cy, iy, word >> 16);
        if (!pgxp::agrees(cx, ix, pgxp::half_lo(word)) ||
            !pgxp::agrees(cy, iy, pgxp::half_hi(word))) {
            s_stats[pgxp::kRefusedAgreement]++;
            result = 0;
        } else if (!pgxp::within_tolerance(cx, cy, ix, iy)) {
            s_stats[pgxp::kRefusedTolerance]++;
            result = 0;
        }
    }
    if (!result) {
        s_stats[pgxp::kInteger]++;
        // Shifted as unsigned so that negative coordinates are well defined: -2 becomes
        // 0xFFFE0000, which is -2.0.
        cx = int32_t(uint32_t(ix) << 16);
        cy = int32_t(uint32_t(iy) << 16);
        cz = 0;
    } else {
        s_stats[result == 2 ? pgxp::kFromShadow : pgxp::kFromGeometry]++;
        if (cz) s_stats[pgxp::kServedDepth]++;
    }
    if (x) *x = cx;
    if (y) *y = cy;
    if (z) *z = cz;
    return result;
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t ix, int32_t iy) {
    uint64_t saved[pgxp::kCounters];
    // Runs the real lookup and then puts the counters back, so probing gives the same answer
    // without showing in the statistics.
    std::memcpy(saved, s_stats, sizeof saved);
    const int result = pgxp_get_precise_vertex(address, word, ix, iy, nullptr, nullptr, nullptr);
    std::memcpy(s_stats, saved, sizeof saved);
    return result;
}

int pgxp_load_precise_word(uint32_t address, uint32_t value, int32_t* x, int32_t* y, uint16_t* z) {
    if (!g_state.s_enabled) return 0;
    s_stats[pgxp::kWordLoads]++;
    const pgxp::MemShadow m = pgxp::mem_shadow(address);
    if (!m.p || !pgxp::current(*m.p)) {
        s_stats[pgxp::kWordNoShadow]++;
        pgxp::record_miss(address, value, m.p, 1);
        return 0;
    }
    const PGXPValue& s = *m.p;
    if (s.value != value) {
        s_stats[pgxp::kWordValue]++;
        pgxp::record_miss(address, value, &s, 2);
        return 0;
    }
    if ((s.flags & pgxp::kXY) != pgxp::kXY) {
        s_stats[pgxp::kWordPartial]++;
        pgxp::record_miss(address, value, &s, 3);
        return 0;
    }
    const bool depth = (s.flags & PGXP_Z_VALID) != 0;
    // Written before depth is decided: a word without usable depth returns 0 and logs reason 4,
    // yet x and y are already filled and z is 0.
    if (x) *x = s.x;
    if (y) *y = s.y;
    if (z) *z = depth ? uint16_t(s.z) : 0;
    if (depth && s.z != 0) {
        s_stats[pgxp::kWordServed]++;
        return 1;
    }
    s_stats[pgxp::kWordNoDepth]++;
    pgxp::record_miss(address, value, &s, 4);
    return 0;
}

int pgxp_get_gte_sxy(int i, int32_t* x, int32_t* y) {
    return pgxp_get_gte_sxy_checked(i, 0, 0, x, y);
}

int pgxp_get_gte_sxy_checked(int i, uint32_t word, int check, int32_t* x, int32_t* y) {
    if (!pgxp::gte_sxy_usable(i, word, check != 0)) return 0;
    if (x) *x = pgxp::gte_sxy(i).x;
    if (y) *y = pgxp::gte_sxy(i).y;
    return 1;
}

int pgxp_gte_nclip_precise(const uint32_t words[3], int64_t* area) {
    if (!g_pgxp_active) return 0;
    int64_t x[3], y[3];
    for (int i = 0; i < 3; i++) {
        // One unusable vertex refuses the whole area, since mixing precise and integer corners
        // could change its sign. area is then not written.
        if (!pgxp::gte_sxy_usable(i, words[i], true)) return 0;
        const PGXPValue& s = pgxp::gte_sxy(i);
        const int32_t sx = pgxp::half_lo(words[i]), sy = pgxp::half_hi(words[i]);
        if (!pgxp::agrees(s.x, sx, sx) || !pgxp::agrees(s.y, sy, sy) ||
            !pgxp::within_tolerance(s.x, s.y, sx, sy))
            return 0;
        x[i] = s.x;
        y[i] = s.y;
    }
    s_stats[pgxp::kNclipAreas]++;
    // A product of two 16.16 differences, so the result is 2^32 times the area in pixels: corners
    // (0,0), (1,0), (0,1) give 4294967296.
    if (area) *area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    return 1;
}

int pgxp_load_projection(uint32_t address, uint32_t word, float out[4]) {
    const pgxp::MemShadow m = pgxp::mem_shadow(address);
    return m.p && pgxp::projection_of(*m.p, word, out);
}

int pgxp_get_gte_projection(int i, uint32_t word, float out[4]) {
    return i >= 0 && i <= 3 && pgxp::projection_of(pgxp::gte_sxy(i), word, out);
}

void pgxp_get_stats(PgxpStats* out) {
    if (out) std::memcpy(out, s_stats, sizeof *out);
}

void pgxp_note_triangle(int n) {
    s_stats[n >= 3 ? pgxp::kTriPrecise : n >= 1 ? pgxp::kTriMixed : pgxp::kTriNative]++;
}

void pgxp_note_rect_bypass(int all) { s_stats[all ? pgxp::kRectAll : pgxp::kRectSome]++; }

void pgxp_note_nclip(int differs, int replaced) {
    if (differs) s_stats[pgxp::kNclipDiffers]++;
    if (replaced) s_stats[pgxp::kNclipReplaced]++;
}

// Hands out the live ring, not a copy. The result is the total of misses, so the newest record is
// at (result - 1) modulo the capacity, and a result of 0 means none yet.
uint64_t pgxp_word_miss_ring(const PgxpWordMiss** ring, uint32_t* capacity) {
    if (ring) *ring = pgxp::s_handover.s_miss_ring;
    if (capacity) *capacity = PGXP_MISS_RING;
    return pgxp::s_handover.s_miss_seq;
}

int pgxp_debug_shadow(int kind, uint32_t index, uint32_t* current, uint32_t* value, uint32_t* flags,
                      int32_t* x, int32_t* y, int32_t* z) {
    const PGXPValue* s = nullptr;
    if (kind == 0)
        s = pgxp::mem_shadow(index).p;
    else if (kind == 1 && index < pgxp::kGprShadows)
        s = &g_state.s_gpr[index];
    else if (kind == 2 && index < pgxp::kGteShadows)
        s = &g_state.s_gte[index];
    if (!s) return 0;
    // Qualified because the parameter of the same name hides the function.
    if (current) *current = pgxp::current(*s);
    if (value) *value = s->value;
    if (flags) *flags = s->flags;
    if (x) *x = s->x;
    if (y) *y = s->y;
    if (z) *z = s->z;
    return 1;
}

void pgxp_test_seed_gte_sxy(int i, uint32_t value, int32_t x, int32_t y, int16_t z, int current) {
    if (i < 0 || i > 3) return;
    // Generation 0 is never current, which makes a stale entry for tests. Just the one slot is
    // set; 14 and 15 are not kept equal here.
    pgxp::gte_sxy(i) = pgxp::sxy_shadow(x, y, z, value, current ? g_state.s_gen : 0);
}

int pgxp_test_get_gte_sxy(int i, uint32_t* value, int32_t* x, int32_t* y, int16_t* z, int* valid) {
    if (i < 0 || i > 3) return 0;
    const PGXPValue& s = pgxp::gte_sxy(i);
    if (value) *value = s.value;
    if (x) *x = s.x;
    if (y) *y = s.y;
    if (z) *z = s.z;
    // One valid half is enough here, whereas gte_sxy_usable asks for both.
    if (valid) *valid = pgxp::current(s) && (s.flags & pgxp::kXY) != 0;
    return 1;
}

}  // extern "C"
