// Exact normal clipping: the precise sign of the last NCLIP from the SXY
// shadows, precise culling that may replace MAC0, the native-wide signs of
// the widescreen normal-clip branch, and statistics per guest function and
// per call site.
#include "diagnostics/debug_globals.h"
#include "runtime/core/gte_precision_internal.h"
#include "runtime/core/gte_services.h"
#include "runtime/core/gte_state.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/core/precision_hooks.h"

namespace Brantovex::GTE {
namespace {

// gte_precision_nclip takes a clip's MAC0, may swap it, moves the last record to the previous one
// and, when all three vertices have precise positions, lets note_precise fill in the sign. The
// extern "C" sign queries come later with a MAC0 value and use a record only while its mac0 equals
// that value. Both sides share s_nclip. While precision_blocked() holds, a new clip leaves no
// valid sign and no statistics are counted.
struct NclipRecord {
    int32_t mac0;
    int8_t sign;
    uint8_t precise_valid;
    // Set when all three vertices pass consistent() and at least one was clamped at the left or
    // right edge.
    uint8_t horizontal_saturated;
    uint32_t generation;
};

constexpr int kStatSlots = 256;

struct NclipPrecision {
    NclipRecord s_nclip_last{}, s_nclip_prev{};
    uint64_t s_nclip_precise_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;
    GteNclipSite s_nclip_func[kStatSlots] = {};
    GteNclipSite s_nclip_site[kStatSlots] = {};
    uint32_t s_nclip_func_dropped = 0, s_nclip_site_dropped = 0;
    int s_nclip_exact_enabled = 1;
};
NclipPrecision s_nclip;

inline int sign_of(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The slot of a key (claimed when free), or null when all 256 are taken.
GteNclipSite* stat_slot(GteNclipSite* table, uint32_t key, uint32_t& dropped) {
    // The top 8 bits of the product give a start slot of 0 to 255, and the mask below wraps the
    // probe from 255 to 0. The table size must therefore stay a power of two and agree with the
    // shift.
    const uint32_t start = (key * 0x9E3779B1u) >> 24;
    for (uint32_t i = 0; i < kStatSlots; i++) {
        GteNclipSite& s = table[(start + i) & (kStatSlots - 1)];
        if (s.address == key) return &s;
        // Address 0 marks a free slot, so a key must not be 0; callers pass 1 in its place.
        if (s.address == 0) {
            s.address = key;
            return &s;
        }
    }
    dropped++;
    return nullptr;
}

// A vertex whose precise position the native one agrees with, or one the
// GTE clamped at the left or right edge.
bool consistent(int32_t sx, int32_t sy, int32_t x, int32_t y, uint16_t depth, uint16_t h,
                bool& clamped) {
    // The shift floors 16.16 to whole pixels: x = 0x04000000 gives ix 1024, which the GTE stores
    // as 1023, so clamped is set and sx need not equal ix.
    const int32_t ix = x >> 16, iy = y >> 16;
    clamped = (sx == 1023 && ix >= 1024) || (sx == -1024 && ix < -1024);
    return depth != 0 && depth >= h / 2 && sy == iy && ix >= -4095 && ix <= 4095 &&
           (sx == ix || clamped);
}

void note_precise(const GTEState& st, int32_t mac0, const int32_t x[3], const int32_t y[3]) {
    NclipRecord& last = s_nclip.s_nclip_last;
    s_nclip.s_nclip_precise_hits++;
    // Twice the signed area with 32 fraction bits: (0,0), (1,0), (0,1) give 65536 * 65536 = 2^32,
    // sign 1.
    const int64_t d = (int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[0]) -
                      (int64_t(y[1]) - y[0]) * (int64_t(x[2]) - x[0]);
    last.sign = int8_t(sign_of(d));
    last.precise_valid = 1;
    last.generation = g_timeline.s_geom_generation;
    bool all = true, any_clamped = false, edge = false;
    for (int i = 0; i < 3; i++) {
        const int32_t sx = int16_t(st.SXY[i] & 0xFFFFu), sy = int16_t(st.SXY[i] >> 16);
        bool clamped = false;
        // consistent() stands first so that clamped is set even after all has become false. The
        // newest three of the four SZ entries belong to the vertices, hence i + 1.
        all = consistent(sx, sy, x[i], y[i], st.SZ[i + 1], st.H, clamped) && all;
        any_clamped = any_clamped || clamped;
        edge = edge || sx == -1024 || sx == 1023 || sy == -1024 || sy == 1023;
    }
    last.horizontal_saturated = all && any_clamped;
    // A precise area of 0 never disagrees, but a MAC0 of 0 against a nonzero area does.
    const bool disagree = (d > 0 && mac0 <= 0) || (d < 0 && mac0 >= 0);
    if (disagree) s_nclip.s_nclip_disagreements++;
    const uint32_t key = g_debug_last_store_pc ? g_debug_last_store_pc : 1;
    GteNclipSite* f = stat_slot(s_nclip.s_nclip_func, key, s_nclip.s_nclip_func_dropped);
    if (!f) return;
    f->calls++;
    if (disagree) f->disagreements++;
    if (edge) f->edge_calls++;
    f->last_frame = uint32_t(s_frame_count);
}

int native_wide_sign(const NclipRecord& r, int32_t native, int* sign) {
    // On a 0 return *sign stays untouched, so the caller needs its own fallback.
    if (!r.precise_valid || !r.horizontal_saturated || r.mac0 != native ||
        r.generation != g_timeline.s_geom_generation || precision_blocked())
        return 0;
    if (sign) *sign = r.sign;
    return 1;
}

int copy_stats(const GteNclipSite* table, GteNclipSite* out, int max) {
    int n = 0;
    for (int i = 0; i < kStatSlots && n < max && out; i++)
        if (table[i].address) out[n++] = table[i];
    return n;
}

}  // namespace

void nclip_clear_precise_valid() {
    s_nclip.s_nclip_last.precise_valid = 0;
    s_nclip.s_nclip_prev.precise_valid = 0;
}

int32_t gte_precision_nclip(const GTEState& st, int32_t mac0) {
    const bool blocked = precision_blocked();
    const uint32_t words[3] = {st.SXY[0], st.SXY[1], st.SXY[2]};
    int32_t m = mac0;
    int64_t area = 0;
    // A native 0 against a nonzero precise area also counts as a sign mismatch; a precise area of
    // 0 leaves MAC0 alone.
    if (gte_geometry_correction_enabled() && !blocked &&
        !g_overlay_run_loop_hooks.shadow_diff_active() && pgxp_gte_nclip_precise(words, &area) &&
        area != 0 && sign_of(area) != sign_of(m)) {
        const bool cull = pgxp_culling() != 0;
        if (cull) {
            // Rounds off the 32 fraction bits: an area of -0x180000000 (-1.5) gives magnitude 2
            // and m = -2. A tiny area would round to 0 and lose its sign, so the magnitude is at
            // least 1.
            const uint64_t mag =
                ((area < 0 ? 0 - uint64_t(area) : uint64_t(area)) + 0x80000000u) >> 32;
            const int32_t clamped = int32_t(mag < 1 ? 1 : mag > 0x7FFFFFFF ? 0x7FFFFFFF : mag);
            m = area < 0 ? -clamped : clamped;
        }
        pgxp_note_nclip(1, cull);
    }
    // The move must come before last is overwritten. It happens for blocked clips too, which leave
    // both records without a valid sign.
    s_nclip.s_nclip_prev = s_nclip.s_nclip_last;
    if (blocked) s_nclip.s_nclip_prev.precise_valid = 0;
    NclipRecord& last = s_nclip.s_nclip_last;
    last.mac0 = m;
    last.precise_valid = 0;
    last.horizontal_saturated = 0;
    if (!g_gte_host_hooks.precise_nclip_enabled() || blocked) return m;
    int32_t x[3], y[3];
    bool precise = true;
    for (int i = 0; i < 3 && precise; i++)
        precise = pgxp_get_gte_sxy_checked(i, words[i], 1, &x[i], &y[i]) != 0;
    if (precise)
        note_precise(st, m, x, y);
    else
        s_nclip.s_nclip_fallbacks++;
    return m;
}

}  // namespace Brantovex::GTE

using Brantovex::GTE::s_nclip;

extern "C" {

int32_t gte_nclip_exact_sign(int32_t native, uint32_t site) {
    int32_t sign = Brantovex::GTE::sign_of(native);
    bool precise = false;
    const Brantovex::GTE::NclipRecord& last = s_nclip.s_nclip_last;
    if (s_nclip.s_nclip_exact_enabled && last.precise_valid && native == last.mac0) {
        sign = last.sign;
        precise = true;
    }
    if (Brantovex::GTE::precision_blocked()) return sign;
    GteNclipSite* s = Brantovex::GTE::stat_slot(s_nclip.s_nclip_site, site ? site : 1,
                                                s_nclip.s_nclip_site_dropped);
    if (!s) return sign;
    s->calls++;
    // In the site table edge_calls counts answers that fell back to the native sign; in the
    // function table it counts clips with a vertex on a coordinate limit.
    if (!precise)
        s->edge_calls++;
    else if (sign != Brantovex::GTE::sign_of(native))
        s->disagreements++;
    s->last_frame = uint32_t(s_frame_count);
    return sign;
}

int gte_nclip_native_wide_sign(int32_t native, int* sign) {
    return Brantovex::GTE::native_wide_sign(s_nclip.s_nclip_last, native, sign);
}
int gte_nclip_native_wide_previous_sign(int32_t native, int* sign) {
    return Brantovex::GTE::native_wide_sign(s_nclip.s_nclip_prev, native, sign);
}

// Affects gte_nclip_exact_sign only; recording and the native-wide queries go on.
void gte_nclip_exact_set_enabled(int on) { s_nclip.s_nclip_exact_enabled = on != 0; }
int gte_nclip_exact_enabled(void) { return s_nclip.s_nclip_exact_enabled; }

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = s_nclip.s_nclip_precise_hits;
    if (fallbacks) *fallbacks = s_nclip.s_nclip_fallbacks;
    if (disagreements) *disagreements = s_nclip.s_nclip_disagreements;
}
int gte_nclip_func_stats(GteNclipSite* out, int max) {
    return Brantovex::GTE::copy_stats(s_nclip.s_nclip_func, out, max);
}
int gte_nclip_site_stats(GteNclipSite* out, int max) {
    return Brantovex::GTE::copy_stats(s_nclip.s_nclip_site, out, max);
}
// Emptying whole tables keeps the probe chains intact. The hit, fallback and disagreement totals
// are kept.
void gte_nclip_stats_reset(void) {
    for (GteNclipSite& s : s_nclip.s_nclip_func) s = {};
    for (GteNclipSite& s : s_nclip.s_nclip_site) s = {};
    s_nclip.s_nclip_func_dropped = s_nclip.s_nclip_site_dropped = 0;
}

}  // extern "C"
