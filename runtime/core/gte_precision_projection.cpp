// What a projected vertex does beyond the console's arithmetic: the
// widescreen squash or dome expansion of X, the depth statistics and dome
// probe, and the hand-over of the precise position to precision geometry
// and the geometry-correction cache.
#include <numeric>
#include <tuple>
#include <utility>

#include "runtime/core/gte_precision_internal.h"
#include "runtime/core/gte_services.h"
#include "runtime/core/precision_geometry.h"

namespace Brantovex::GTE {
namespace {

// Scales a projected X for wide displays and passes the vertex on to the precision code. The
// setters at the end fill s_wide, and note_settings condenses them into s_ws_any, which lets
// gte_ws_adjust_projected_x return at once when nothing is active. Otherwise that function
// squashes or expands X by depth and call site, feeds the probe and returns the factor it used.
// gte_precision_project_vertex takes such a factor in v.scale, so that precise positions can match
// the scaled X.
constexpr int kDomeSites = 32;
constexpr int kProbeSlots = 48;

struct ProbeSlot {
    uint32_t address, count;
    int32_t max_sz;
};

struct WideProjection {
    int64_t s_ws_xnum = 1, s_ws_xden = 1;
    int64_t s_ws_dome_num = 1, s_ws_dome_den = 1;
    int s_ws_dome_on = 0;
    // When set, the squash reaches only vertices nearer than s_ws_far_threshold.
    int s_ws_suppress = 0;
    int s_ws_far_threshold = 900;
    int s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0;
    uint32_t s_ws_sz_n = 0, s_ws_sz_far = 0;
    uint32_t s_dome_sites[kDomeSites] = {};
    int s_dome_site_count = 0;
    int s_dome_probe_on = 0;
    int s_dome_probe_thr = 4000;
    ProbeSlot s_dome_probe[kProbeSlots] = {};
    // Set while a squash, a dome or the probe may act on a projection.
    int s_ws_any = 0;
};
WideProjection s_wide;

// Must run after each change to the squash, dome or probe settings, or s_ws_any goes stale.
// Suppress, threshold and site list only steer paths that are already active, so their setters do
// not call it.
void note_settings() {
    s_wide.s_ws_any = s_wide.s_ws_xnum != s_wide.s_ws_xden ||
                      (s_wide.s_ws_dome_on && s_wide.s_ws_dome_num != s_wide.s_ws_dome_den) ||
                      s_wide.s_dome_probe_on;
}

void note_depth(uint16_t sz3) {
    if (g_timeline.s_gte_replay_sandbox) return;
    if (sz3 < s_wide.s_ws_sz_min) s_wide.s_ws_sz_min = sz3;
    if (sz3 > s_wide.s_ws_sz_max) s_wide.s_ws_sz_max = sz3;
    s_wide.s_ws_sz_n++;
}
void note_far() {
    if (!g_timeline.s_gte_replay_sandbox) s_wide.s_ws_sz_far++;
}

// Dome expansion of far geometry; applied is what reached X.
void dome(int64_t& x, uint16_t sz3, bool native, ProjectionScale& applied) {
    if (!s_wide.s_ws_dome_on || s_wide.s_ws_dome_num == s_wide.s_ws_dome_den || native) return;
    note_depth(sz3);
    if (sz3 < s_wide.s_ws_far_threshold) return;
    x = x * s_wide.s_ws_dome_num / s_wide.s_ws_dome_den;
    applied = {s_wide.s_ws_dome_num, s_wide.s_ws_dome_den};
    note_far();
}

bool site_match(uint32_t caller) {
    // A MIPS call returns 8 bytes past the jump, behind its delay slot. The mask drops the segment
    // bits: caller 0x80012348 becomes site 0x00012340.
    const uint32_t site = (caller - 8) & 0x1FFFFFFFu;
    for (int i = 0; i < s_wide.s_dome_site_count; i++)
        if (s_wide.s_dome_sites[i] == site) return true;
    return false;
}

void probe(uint32_t caller, uint16_t sz3) {
    if (g_timeline.s_gte_replay_sandbox || !s_wide.s_dome_probe_on || sz3 < s_wide.s_dome_probe_thr)
        return;
    ProbeSlot* slot = nullptr;
    // The whole table is searched for the caller before a free slot (count 0) is taken. The
    // address kept is the raw return address, 8 past the call site that site_match compares.
    for (ProbeSlot& s : s_wide.s_dome_probe)
        if (s.count && s.address == caller) slot = &s;
    for (int i = 0; !slot && i < kProbeSlots; i++)
        if (s_wide.s_dome_probe[i].count == 0) slot = &s_wide.s_dome_probe[i];
    if (!slot) return;
    slot->count++;
    slot->address = caller;
    if (sz3 > slot->max_sz) slot->max_sz = sz3;
}

std::pair<int64_t, int64_t> reduced(int64_t num, int64_t den) {
    // Both callers pass positive values, so g is never 0.
    const int64_t g = std::gcd(num, den);
    return {num / g, den / g};
}

// The limits are -4096 and just under 4096 pixels in 16.16.
int32_t clamp_position(int64_t v) {
    return int32_t(v < -0x10000000 ? -0x10000000 : v > 0x0FFFFFFF ? 0x0FFFFFFF : v);
}

}  // namespace

ProjectionScale gte_ws_adjust_projected_x(int64_t& x, uint16_t sz3) {
    // At 4:3 without the dome or the probe nothing here acts: the
    // presentation is not even asked.
    if (!s_wide.s_ws_any) return {1, 1};
    const uint32_t caller = g_timeline.s_gte_caller_ra;
    ProjectionScale applied{1, 1};
    const bool squash = s_wide.s_ws_xnum != s_wide.s_ws_xden;
    const bool native = g_gte_host_hooks.present_native_43() != 0;
    // With suppress on, far vertices skip the squash and may get the dome instead. Listed call
    // sites are never squashed, and native 4:3 gets neither scaling.
    if (squash && !native && !site_match(caller)) {
        if (!s_wide.s_ws_suppress) {
            x = x * s_wide.s_ws_xnum / s_wide.s_ws_xden;
            applied = {s_wide.s_ws_xnum, s_wide.s_ws_xden};
        } else {
            note_depth(sz3);
            if (sz3 < s_wide.s_ws_far_threshold) {
                x = x * s_wide.s_ws_xnum / s_wide.s_ws_xden;
                applied = {s_wide.s_ws_xnum, s_wide.s_ws_xden};
            } else {
                note_far();
                dome(x, sz3, native, applied);
            }
        }
    } else {
        dome(x, sz3, native, applied);
    }
    probe(caller, sz3);
    return applied;
}

bool gte_precision_wants_vertex() {
    // The sandbox is tested here and not in gte_precision_project_vertex, so ask this first.
    return !g_timeline.s_gte_replay_sandbox && (g_pgxp_active || gte_geometry_correction_enabled());
}

void gte_precision_project_vertex(const ProjectedVertex& v) {
    // Without precision geometry and geometry correction no step has a user.
    if (!g_pgxp_active && !gte_geometry_correction_enabled()) return;
    int32_t x = clamp_position(v.x), y = clamp_position(v.y);
    int32_t px = 0, py = 0;
    // The precise pair replaces x and y together, and only after pgxp_ppp_accept has compared it
    // with the packed native word.
    if (pgxp_preserve_projection() && pgxp_active() &&
        pgxp_project_precise(v.acc[0], v.acc[1], v.acc[2], v.shift, v.ir1, v.ir2, v.sz3, v.h, v.ofx,
                             v.ofy, v.scale.num, v.scale.den, &px, &py) &&
        pgxp_ppp_accept(px, py, v.sxy2)) {
        x = px;
        y = py;
    }
    pgxp_gte_push_sxy(x, y, v.sz3, v.sxy2);
    if (pgxp_projection_tracking() && v.sf && !v.lm) {
        const double z = double(v.depth), h = double(v.h);
        // X and Y are stored multiplied by depth. With ofx = 160 << 16, z = 1000, mac1 = 100, h =
        // 300 and scale 3/4 the first entry is 160000 + 22500 = 182500, which divided by z is
        // 182.5.
        const float record[4] = {
            float(double(v.ofx) / 65536.0 * z +
                  double(v.mac1) * h * double(v.scale.num) / double(v.scale.den)),
            float(double(v.ofy) / 65536.0 * z + double(v.mac2) * h), float(z), float(h / 2)};
        pgxp_gte_set_projection(record);
    }
    // The limits -1024 and 1023 are left out because a clamped coordinate looks the same there.
    // The native v.x and v.y are recorded, not the precise pair.
    if (pgxp_position_fallback() && v.sx2 >= -1023 && v.sx2 <= 1022 && v.sy2 >= -1023 &&
        v.sy2 <= 1022)
        geom_record(v.sx2, v.sy2, int32_t(v.x), int32_t(v.y));
}

}  // namespace Brantovex::GTE

using Brantovex::GTE::s_wide;

extern "C" {

// The squash is 4:3 divided by the display aspect: 16 and 9 give 36/48, reduced to 3/4. A
// non-positive argument turns it off.
void gte_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0)
        s_wide.s_ws_xnum = s_wide.s_ws_xden = 1;
    else
        std::tie(s_wide.s_ws_xnum, s_wide.s_ws_xden) =
            Brantovex::GTE::reduced(4 * int64_t(den), 3 * int64_t(num));
    Brantovex::GTE::note_settings();
}

int gte_ws_set_suppress(int on) { return s_wide.s_ws_suppress = on != 0; }
void gte_ws_set_far_threshold(int threshold) { s_wide.s_ws_far_threshold = threshold; }
int gte_ws_get_far_threshold(void) { return s_wide.s_ws_far_threshold; }

void gte_ws_get_sz_stats(int* sz_min, int* sz_max, uint32_t* sz_n, uint32_t* sz_far) {
    // Reading also restarts the statistics, even when pointers are null; the minimum reads 0 if no
    // depth was counted.
    if (sz_min) *sz_min = s_wide.s_ws_sz_n ? s_wide.s_ws_sz_min : 0;
    if (sz_max) *sz_max = s_wide.s_ws_sz_max;
    if (sz_n) *sz_n = s_wide.s_ws_sz_n;
    if (sz_far) *sz_far = s_wide.s_ws_sz_far;
    s_wide.s_ws_sz_min = 0x7FFFFFFF;
    s_wide.s_ws_sz_max = 0;
    s_wide.s_ws_sz_n = s_wide.s_ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int on, int num, int den) {
    s_wide.s_ws_dome_on = on != 0;
    // The inverse of the squash: 16 and 9 give 48/36, reduced to 4/3. Aspects of 4:3 or narrower
    // fall back to 1/1.
    const int64_t a = 3 * int64_t(num), b = 4 * int64_t(den);
    if (b > 0 && b < a)
        std::tie(s_wide.s_ws_dome_num, s_wide.s_ws_dome_den) = Brantovex::GTE::reduced(a, b);
    else
        s_wide.s_ws_dome_num = s_wide.s_ws_dome_den = 1;
    Brantovex::GTE::note_settings();
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int n) {
    // A null list or non-positive n empties the list; entries past 32 are ignored.
    if (!sites || n <= 0) n = 0;
    if (n > Brantovex::GTE::kDomeSites) n = Brantovex::GTE::kDomeSites;
    for (int i = 0; i < n; i++) s_wide.s_dome_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_wide.s_dome_site_count = n;
}

void gte_dome_probe(int on, int threshold) {
    // Switching on clears earlier results, even if the probe was already running; switching off
    // keeps them for gte_dome_probe_dump. A threshold of 0 or less keeps the old one.
    if (on) {
        for (Brantovex::GTE::ProbeSlot& s : s_wide.s_dome_probe) s = {};
        s_wide.s_dome_probe_on = 1;
    } else {
        s_wide.s_dome_probe_on = 0;
    }
    if (threshold > 0) s_wide.s_dome_probe_thr = threshold;
    Brantovex::GTE::note_settings();
}

int gte_dome_probe_dump(GteDomeProbeSlot* out, int max) {
    int n = 0;
    for (const Brantovex::GTE::ProbeSlot& s : s_wide.s_dome_probe) {
        if (n >= max || !out) break;
        if (s.count) out[n++] = GteDomeProbeSlot{s.address, s.count, s.max_sz};
    }
    return n;
}

}  // extern "C"
