// Draw-distance clamps: up to 256 sites sorted by address for a halving
// search, the plugins' switch and the live flag the interpreter tests.
#include "render/widescreen/draw_distance_clamp.h"
#include "render/widescreen/ws_interp_hooks.h"

#include <algorithm>
#include <cstdio>

namespace {

// Start-up loads a table of records here. Each address is cut to its low 29 bits and the table is
// sorted by it, so a lookup can mask the program counter the same way and halve its way to the
// record. Loading and switching both end by recomputing the live flag, so either may come first. A
// lookup consults the table alone, not the switch.
constexpr int kMaxSites = 256;

// The module's state; the live flag is kept beside it for the interpreter.
struct DrawDistanceClamps {
    DrawDistanceClampRecord s_sites[kMaxSites];
    int32_t s_site_count;
    int32_t g_psx_draw_distance_clamp;
};

DrawDistanceClamps s_clamps;

bool site_cmp(const DrawDistanceClampRecord& a, const DrawDistanceClampRecord& b) {
    return a.address < b.address;
}

// Must follow a change to the switch or the count, or the interpreter would test a stale flag. The
// hooks are requested again on each call that finds the flag true.
void update_live() {
    g_psx_draw_distance_clamp_live =
        s_clamps.g_psx_draw_distance_clamp && s_clamps.s_site_count > 0;
    if (g_psx_draw_distance_clamp_live) ws_attach_interp_hooks();
}

}  // namespace

extern "C" {

int psx_draw_distance_set_clamp_sites(const DrawDistanceClampRecord* records, int count) {
    int n = records && count > 0 ? count : 0;
    if (n > kMaxSites) {
        std::fprintf(stderr,
                     "brantovex: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", n,
                     kMaxSites);
        n = kMaxSites;
    }
    for (int i = 0; i < n; i++) {
        s_clamps.s_sites[i] = records[i];
        // Drops the segment bits: 0x80012340 and 0xA0012340 both become 0x00012340, the form the
        // lookup searches for.
        s_clamps.s_sites[i].address &= 0x1FFFFFFFu;
    }
    // Records sharing an address keep their given order, and the search lands on the first of
    // them.
    std::stable_sort(s_clamps.s_sites, s_clamps.s_sites + n, site_cmp);
    s_clamps.s_site_count = n;
    update_live();
    return n;
}

int psx_mod_set_draw_distance_clamp(int on) {
    s_clamps.g_psx_draw_distance_clamp = on != 0;
    update_live();
    return s_clamps.s_site_count > 0;
}

int psx_mod_draw_distance_clamp_enabled(void) { return s_clamps.g_psx_draw_distance_clamp; }

int psx_draw_distance_clamp_site_count(void) { return s_clamps.s_site_count; }

const DrawDistanceClampRecord* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const DrawDistanceClampRecord key{pc & 0x1FFFFFFFu, 0, 0, 0};
    const DrawDistanceClampRecord* first = s_clamps.s_sites;
    const DrawDistanceClampRecord* end = first + s_clamps.s_site_count;
    const DrawDistanceClampRecord* hit = std::lower_bound(first, end, key, site_cmp);
    if (hit == end || hit->address != key.address || hit->expected != word) return nullptr;
    return hit;
}

}  // extern "C"
