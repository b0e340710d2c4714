// Aspect-cone culling: the sites, the cone test, the per-object state table
// with its hysteresis and the queue guard. The state table is a fixed
// open-addressed table: at most eight probes, no allocation.
#include "render/widescreen/ws_cone_cull.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "diagnostics/debug_globals.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_sites_internal.h"
#include "runtime/core/bus.h"

namespace {

// Takes over a culling compare of the game and returns 0 to keep the object or 1 to cull it.
// psx_ws_aspect_cone_site matches an instruction and hands the object and its position from the
// registers to psx_ws_aspect_cone_result, which tries the cone at growing margins. The decision
// ends in keep or reject, which count it and store the flag that the next decision for the same
// site and object reads. Everything is held in s_cone, which gpu_ws_set_aspect_cone must fill
// first, because without sites each compare passes through unchanged.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
// Must stay a power of two, because probing wraps with a mask of kStateSlots - 1.
constexpr uint32_t kStateSlots = 512;
constexpr uint32_t kProbes = 8;
// An entry last seen exactly 120 frames ago still holds its slot; from 121 on, another object may
// take it.
constexpr uint32_t kAgeFrames = 120;

// The address is stored without its segment bits, and threshold is the cone's cosine in units of
// 1/1024. The register numbers are below 32, so they can index the register file directly.
struct WsAspectConeSite {
    uint32_t address, expected, threshold;
    uint8_t object_reg, x_reg, z_reg, y_reg, queue_guard;
    WsAspectConeCounts counts;
};

// One decision memory per pair of site and object. A call with object 0 also gets an entry, but
// that entry still reads as empty, so it is never found again and its slot is free at once.
struct WsAspectConeEntry {
    uint32_t site, object, frame;  // object 0: empty
    uint8_t keep;
};

// The module's state: configuration, the per-object table and the counters.
struct WsAspectCone {
    WsAspectConeSite ws_aspect_cone_sites[256];
    int32_t ws_aspect_cone_n;
    // Guest address of three signed halfwords, the forward direction in the order x, z, y.
    uint32_t ws_aspect_cone_forward_addr;
    int32_t ws_aspect_cone_object_type_offset;
    int32_t ws_aspect_cone_hysteresis_pixels, ws_aspect_cone_queue_reserve;
    // Bit n of a mask assigns object type n to that queue. When masks overlap, the lowest queue
    // index wins.
    uint32_t ws_aspect_cone_queue_type_masks[3], ws_aspect_cone_queue_capacities[3],
        ws_aspect_cone_queue_count_addrs[3];
    WsAspectConeEntry ws_aspect_cone_state[kStateSlots];
    // Set while the margin is positive, so that the table is cleared once on the return to a zero
    // margin and not on every call after it.
    int32_t ws_aspect_cone_wide_latched;
    WsAspectConeCounts ws_aspect_cone_counts;
    uint32_t ws_aspect_cone_queue_highwater[3];
};

WsAspectCone s_cone;

using Counter = uint64_t WsAspectConeCounts::*;

// Every count is kept globally and on its site.
void count(WsAspectConeSite& site, Counter c) {
    s_cone.ws_aspect_cone_counts.*c += 1;
    site.counts.*c += 1;
}

// Drops the keep flags together with the latch, so that no object gains hysteresis from a
// configuration or wide period that has ended.
void clear_state() {
    std::fill(std::begin(s_cone.ws_aspect_cone_state), std::end(s_cone.ws_aspect_cone_state),
              WsAspectConeEntry{});
    s_cone.ws_aspect_cone_wide_latched = 0;
}

WsAspectConeSite* site_at(uint32_t pc) {
    // Segment bits are dropped, so 0x80012340 and 0xA0012340 find the same site.
    const uint32_t key = pc & kPhys;
    for (int32_t i = 0; i < s_cone.ws_aspect_cone_n; i++)
        if (s_cone.ws_aspect_cone_sites[i].address == key) return &s_cone.ws_aspect_cone_sites[i];
    return nullptr;
}

// The entry of (site, object). All eight probed slots are searched for the
// pair before any is taken over: taking an earlier empty or aged slot first
// would give a kept object a second entry without its keep flag, and it
// would flicker at the edge.
WsAspectConeEntry& entry_for(uint32_t site, uint32_t object, uint32_t now) {
    // The low two bits are shifted out before mixing, so word-aligned addresses do not waste hash
    // range on bits that are always zero.
    const uint32_t hash = ((object >> 2) * 0x9E3779B1u) ^ ((site >> 2) * 0x85EBCA77u);
    WsAspectConeEntry* table = s_cone.ws_aspect_cone_state;
    for (uint32_t i = 0; i < kProbes; i++) {
        WsAspectConeEntry& e = table[(hash + i) & (kStateSlots - 1)];
        if (e.object != 0 && e.site == site && e.object == object) {
            e.frame = now;
            return e;
        }
    }
    WsAspectConeEntry* victim = nullptr;
    for (uint32_t i = 0; i < kProbes && !victim; i++) {
        WsAspectConeEntry& e = table[(hash + i) & (kStateSlots - 1)];
        // The unsigned difference stays correct when the frame counter wraps.
        if (e.object == 0 || now - e.frame > kAgeFrames) victim = &e;
    }
    if (!victim) {  // all eight recent: the least recently seen, the first of equals
        victim = &table[hash & (kStateSlots - 1)];
        for (uint32_t i = 1; i < kProbes; i++) {
            WsAspectConeEntry& e = table[(hash + i) & (kStateSlots - 1)];
            if (now - e.frame > now - victim->frame) victim = &e;
        }
    }
    *victim = WsAspectConeEntry{site, object, now, 0};
    // The entry starts with keep at 0, so a newly seen object gets no hysteresis until one
    // decision has kept it.
    return *victim;
}

// Sets the flag that lets this object use the hysteresis band next time. The 0 is the compare
// result for "not beyond the cone".
int keep(WsAspectConeSite& site, WsAspectConeEntry& e, Counter c) {
    count(site, c);
    e.keep = 1;
    return 0;
}

// Clears the flag, so the object must come back within the plain margin before it is kept again.
int reject(WsAspectConeSite& site, WsAspectConeEntry& e, Counter c) {
    count(site, c);
    e.keep = 0;
    return 1;
}

// The fill of the object's queue against its capacity less the reserve.
int queue_guard(WsAspectConeSite& site, WsAspectConeEntry& e, uint32_t object, Counter kept) {
    // Without an object there is no type byte to read, so the call is rejected and not checked
    // against a queue.
    if (object == 0) return reject(site, e, &WsAspectConeCounts::queue_reject);
    const uint32_t type =
        psx_read_byte(object + uint32_t(s_cone.ws_aspect_cone_object_type_offset));
    // The masks have 32 bits; a larger type belongs to no queue, and shifting by it would be
    // undefined.
    if (type >= 32) return keep(site, e, kept);
    for (int k = 0; k < 3; k++) {
        if (!(s_cone.ws_aspect_cone_queue_type_masks[k] & (1u << type))) continue;
        const int64_t capacity = s_cone.ws_aspect_cone_queue_capacities[k];
        const uint32_t at = s_cone.ws_aspect_cone_queue_count_addrs[k];
        // A queue without a capacity or count address cannot be judged, so its objects are kept.
        if (capacity == 0 || at == 0) break;
        const int64_t reserve = s_cone.ws_aspect_cone_queue_reserve;
        // Signed 64-bit values keep the subtraction from wrapping. With capacity 100 and reserve
        // 10, a fill of 89 still keeps the object and 90 rejects it; a reserve as large as the
        // capacity rejects at any fill.
        const int64_t fill = psx_read_half(at) & 0xFFFFu;
        if (reserve >= capacity || fill >= capacity - reserve)
            return reject(site, e, &WsAspectConeCounts::queue_reject);
        break;
    }
    return keep(site, e, kept);
}

}  // namespace

namespace ws_sites {

int32_t aspect_cone_site_count() { return s_cone.ws_aspect_cone_n; }
// The index is not checked; it must lie below aspect_cone_site_count().
uint32_t aspect_cone_site_address(int32_t i) { return s_cone.ws_aspect_cone_sites[i].address; }

}  // namespace ws_sites

extern "C" {

void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected,
                            const uint32_t* thresholds, const uint8_t* object_regs,
                            const uint8_t* x_regs, const uint8_t* z_regs, const uint8_t* y_regs,
                            const uint8_t* queue_guards, int count, uint32_t forward_addr,
                            int32_t object_type_offset, int32_t hysteresis_pixels,
                            int32_t queue_reserve, const uint32_t count_addrs[3],
                            const uint32_t capacities[3], const uint32_t type_masks[3]) {
    std::fill(std::begin(s_cone.ws_aspect_cone_sites), std::end(s_cone.ws_aspect_cone_sites),
              WsAspectConeSite{});
    // Both arrays are needed to identify an instruction. If either is null no site is configured,
    // and a count above the table size is cut to 256.
    s_cone.ws_aspect_cone_n = addresses && expected ? std::clamp(count, 0, 256) : 0;
    auto reg = [](const uint8_t* regs, int i) { return uint8_t(regs ? regs[i] & 31u : 0u); };
    for (int i = 0; i < s_cone.ws_aspect_cone_n; i++) {
        WsAspectConeSite& s = s_cone.ws_aspect_cone_sites[i];
        s.address = addresses[i] & kPhys;
        s.expected = expected[i];
        s.threshold = thresholds ? thresholds[i] : 0;
        s.object_reg = reg(object_regs, i);
        s.x_reg = reg(x_regs, i);
        s.z_reg = reg(z_regs, i);
        s.y_reg = reg(y_regs, i);
        s.queue_guard = queue_guards ? queue_guards[i] : 1;
    }
    s_cone.ws_aspect_cone_forward_addr = forward_addr;
    s_cone.ws_aspect_cone_object_type_offset = object_type_offset;
    s_cone.ws_aspect_cone_hysteresis_pixels = hysteresis_pixels;
    s_cone.ws_aspect_cone_queue_reserve = queue_reserve;
    for (int k = 0; k < 3; k++) {
        s_cone.ws_aspect_cone_queue_count_addrs[k] = count_addrs ? count_addrs[k] : 0;
        s_cone.ws_aspect_cone_queue_capacities[k] = capacities ? capacities[k] : 0;
        s_cone.ws_aspect_cone_queue_type_masks[k] = type_masks ? type_masks[k] : 0;
        s_cone.ws_aspect_cone_queue_highwater[k] = 0;
    }
    // Old entries and counts belong to the previous sites, so they are dropped before the site
    // index is refreshed.
    clear_state();
    s_cone.ws_aspect_cone_counts = WsAspectConeCounts{};
    ws_sites::refresh_site_index();
}

// Measures the point along three axes: depth along forward, and vertical and sideways distance
// across it. Forward is taken as a unit vector scaled by 4096. Both distances are held against t,
// the cone's radius at that depth, and the margin stretches the sideways limit alone. For forward
// (0, 4096, 0), cos_q10 512 and pz 1000, t is 1732: margin 0 accepts px up to 1732, margin 80 up
// to 2598.
int psx_ws_aspect_cone_contains(int px, int pz, int py, int fx, int fz, int fy, int cos_q10,
                                int margin) {
    if (cos_q10 < 1 || cos_q10 > 1023 || margin < 0) return 0;
    const double x = px, z = pz, y = py, ax = fx, az = fz, ay = fy;
    const double fh = std::hypot(ax, az);
    // Looking straight up or down leaves no horizontal direction, and fh is a divisor below.
    if (fh < 1.0) return 0;
    const double depth = (ax * x + az * z + ay * y) / 4096.0;
    // Points beside or behind the camera are never inside.
    if (depth <= 0.0) return 0;
    const double c = cos_q10 / 1024.0;
    const double t = depth * std::sqrt((1.0 - c * c) / (c * c));
    const double vertical = std::fabs((ax * ay * x - fh * fh * y + ay * az * z) / (4096.0 * fh));
    if (vertical > t) return 0;
    const double lateral = std::fabs((az * x - z * ax) / fh);
    return (margin + 160.0) / 160.0 * t >= lateral ? 1 : 0;
}

int psx_ws_aspect_cone_result(uint32_t pc, int result, uint32_t object, int x, int z, int y) {
    WsAspectConeSite* site = site_at(pc);
    if (!site) return result;
    count(*site, &WsAspectConeCounts::calls);
    const int m = psx_ws_x_margin();
    if (m <= 0) {
        count(*site, &WsAspectConeCounts::identity_43);
        // Flags from the wide period would be stale when it starts again.
        if (s_cone.ws_aspect_cone_wide_latched) clear_state();
        return result;
    }
    s_cone.ws_aspect_cone_wide_latched = 1;
    // The peak fill is sampled on each call with a positive margin, whatever the decision turns
    // out to be.
    for (int k = 0; k < 3; k++) {
        const uint32_t at = s_cone.ws_aspect_cone_queue_count_addrs[k];
        if (at == 0) continue;
        uint32_t& high = s_cone.ws_aspect_cone_queue_highwater[k];
        high = std::max(high, psx_read_half(at) & 0xFFFFu);
    }
    WsAspectConeEntry& e = entry_for(site->address, object, uint32_t(s_frame_count));
    // What the game itself keeps is never culled here. The keep flag is still set, so the object
    // has hysteresis when it later crosses the game's own edge.
    if (result == 0) return keep(*site, e, &WsAspectConeCounts::vanilla_keep);

    const uint32_t f = s_cone.ws_aspect_cone_forward_addr;
    const int fx = int16_t(psx_read_half(f)), fz = int16_t(psx_read_half(f + 2)),
              fy = int16_t(psx_read_half(f + 4));
    const int cos_q10 = int(site->threshold);
    auto inside = [&](int margin) {
        return psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, cos_q10, margin) != 0;
    };
    // Taking the guard pixels off the margin gives the visible edge. An object inside it is kept
    // without asking the queue guard, since dropping it would show.
    if (inside(std::max(m - ws_cull_guard_pixels, 0)))
        return keep(*site, e, &WsAspectConeCounts::visible_keep);
    // Between the visible edge and the full margin the object is a reserve against pop-in, so a
    // nearly full queue may refuse it.
    if (inside(m)) {
        if (!site->queue_guard) return keep(*site, e, &WsAspectConeCounts::guard_keep);
        return queue_guard(*site, e, object, &WsAspectConeCounts::guard_keep);
    }
    // The outer band counts for objects kept last time. With m 60 and 8 hysteresis pixels, an
    // object that needs a margin of 64 stays if it was kept before and is rejected if it was not.
    if (!e.keep || !inside(m + s_cone.ws_aspect_cone_hysteresis_pixels))
        return reject(*site, e, &WsAspectConeCounts::outside_reject);
    if (!site->queue_guard) return keep(*site, e, &WsAspectConeCounts::hysteresis_keep);
    return queue_guard(*site, e, object, &WsAspectConeCounts::hysteresis_keep);
}

int psx_ws_aspect_cone_site(const uint32_t regs[32], uint32_t pc, uint32_t word, int result,
                            int* out) {
    const uint32_t key = pc & kPhys;
    for (int32_t i = 0; i < s_cone.ws_aspect_cone_n; i++) {
        const WsAspectConeSite& s = s_cone.ws_aspect_cone_sites[i];
        // A word of 0 matches on the address alone; otherwise a different instruction at the same
        // address is left to the game.
        if (s.address != key || (word != 0 && s.expected != word)) continue;
        // With a null out the call just reports the match: no decision is made and no counter
        // moves.
        if (out)
            *out = psx_ws_aspect_cone_result(pc, result, regs[s.object_reg], int16_t(regs[s.x_reg]),
                                             int16_t(regs[s.z_reg]), int16_t(regs[s.y_reg]));
        return 1;
    }
    return 0;
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, WsAspectConeSiteDebug* out) {
    const WsAspectConeSite* site = out ? site_at(pc) : nullptr;
    if (!site) return 0;
    out->address = site->address | 0x80000000u;
    out->counts = site->counts;
    return 1;
}

void ws_aspect_cone_totals(WsAspectConeCounts* counts, uint32_t highwater[3]) {
    if (counts) *counts = s_cone.ws_aspect_cone_counts;
    if (highwater) std::copy_n(s_cone.ws_aspect_cone_queue_highwater, 3, highwater);
}

}  // extern "C"
