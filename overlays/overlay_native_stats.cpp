// The hot-native table and the candidate-selection probe of native dispatch.
#include "overlays/overlay_native_stats.h"

#include <cstring>

#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_status.h"

namespace {

// Keeps two diagnostic records of native dispatch in one static state: call counts by entry, and a
// probe describing the latest candidate choice for one pc. Arming the probe clears its results, a
// matching overlay_probe_lookup fills them, and overlay_probe_outcome can then replace the
// provisional outcome that the lookup stored. The extern "C" functions copy the results out, and
// taking the hottest entry also restarts the counts.
constexpr int kHot = 256;
// Cannot equal an armed pc, because arming masks the address to 29 bits.
constexpr uint32_t kUnarmed = 0xFFFFFFFFu;

struct HotEntry {
    uint32_t entry;
    uint64_t count;
};
struct CpsProbe {
    uint32_t probe_pc = kUnarmed, count = 0;
    int32_t chosen_addr = -1, ci = -1, chosen_nranges = -1, cands_in_range = -1, crc_matched = -1,
            outcome = -2;
};
struct NativeStatsState {
    bool s_native_hot_on;
    HotEntry s_native_hot[kHot];
    CpsProbe s_cps_probe;
};
NativeStatsState s;

template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}

bool contains(const OverlayCandidate& c, uint32_t p) {
    // Subtracting the start, rather than adding the length to it, cannot wrap past 32 bits. With
    // start 0x10000 and length 0x20, 0x1001F is inside and 0x10020 is not.
    for (int i = 0; i < c.range_count; i++)
        if (p >= c.range_start[i] && p - c.range_start[i] < c.range_len[i]) return true;
    return false;
}

struct InRange {
    uint32_t pc;
    int32_t n;
};
void count_in_range(int32_t ci, void* ctx) {
    InRange& r = *static_cast<InRange*>(ctx);
    const OverlayCandidate& c = *overlay_cand(ci);
    if (c.state != 2 && contains(c, r.pc)) r.n++;
}

}  // namespace

void overlay_hot_native_enable(bool on) {
    s.s_native_hot_on = on;
    std::memset(s.s_native_hot, 0, sizeof s.s_native_hot);
}

void overlay_hot_native_count(uint32_t entry) {
    if (!s.s_native_hot_on) return;
    // The low 8 bits of the product pick the slot, so kHot must stay a power of two. Entries 0x400
    // apart share one (0x10000 and 0x10400 both land in slot 0); the newcomer evicts the old entry
    // and starts at 1.
    HotEntry& h = s.s_native_hot[((entry >> 2) * 0x9E3779B1u) & (kHot - 1)];
    if (h.entry == entry && h.count != 0) {
        h.count++;
    } else {
        h.entry = entry;
        h.count = 1;
    }
}

bool overlay_probe_watches(uint32_t phys) { return s.s_cps_probe.probe_pc == phys; }

void overlay_probe_lookup(uint32_t phys, int32_t ci) {
    if (!overlay_probe_watches(phys)) return;
    CpsProbe& p = s.s_cps_probe;
    p.count++;
    p.ci = ci;
    InRange r{phys, 0};
    // If the page walk returns false, all candidates are tested instead.
    if (!overlay_range_page_each(phys >> 12, count_in_range, &r))
        for (int i = 0; i < overlay_cand_count(); i++) count_in_range(i, &r);
    p.cands_in_range = r.n;
    const OverlayCandidate* c = overlay_cand(ci);
    if (c == nullptr) {
        // 0 means a lookup found no candidate; -1 stays until the first lookup after arming.
        p.chosen_addr = 0;
        p.chosen_nranges = -1;
        p.crc_matched = 0;
        p.outcome = 0;
        return;
    }
    // The range lookup only answers candidates whose bytes matched.
    p.chosen_addr = int32_t(c->entry);
    p.chosen_nranges = c->range_count;
    p.crc_matched = 1;
    p.outcome = 1;
}

void overlay_probe_outcome(uint32_t phys, int32_t outcome) {
    if (overlay_probe_watches(phys)) s.s_cps_probe.outcome = outcome;
}

void overlay_native_stats_reset() { s = NativeStatsState{}; }

extern "C" {

void overlay_loader_cps_probe_set(uint32_t address) {
    s.s_cps_probe = CpsProbe{};
    // Drops the segment bits, so 0x80012340 watches 0x00012340.
    s.s_cps_probe.probe_pc = address & 0x1FFFFFFFu;
}

void overlay_loader_cps_probe_get(uint32_t* probe_pc, uint32_t* count, int32_t* chosen_addr,
                                  int32_t* ci, int32_t* chosen_nranges, int32_t* cands_in_range,
                                  int32_t* crc_matched, int32_t* outcome) {
    const CpsProbe& p = s.s_cps_probe;
    put(probe_pc, p.probe_pc == kUnarmed ? 0u : p.probe_pc);
    put(count, p.count);
    put(chosen_addr, p.chosen_addr);
    put(ci, p.ci);
    put(chosen_nranges, p.chosen_nranges);
    put(cands_in_range, p.cands_in_range);
    put(crc_matched, p.crc_matched);
    put(outcome, p.outcome);
}

int overlay_loader_take_hot_native(uint32_t* address, uint32_t* count) {
    int best = -1;
    if (s.s_native_hot_on)
        for (int i = 0; i < kHot; i++)
            if (s.s_native_hot[i].count != 0 &&
                (best < 0 || s.s_native_hot[i].count > s.s_native_hot[best].count))
                best = i;
    put(address, best < 0 ? 0u : s.s_native_hot[best].entry);
    const uint64_t n = best < 0 ? 0 : s.s_native_hot[best].count;
    put(count, uint32_t(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n));
    // A zero count marks a slot empty for both the counter and the scan above, so the entries can
    // stay.
    for (HotEntry& h : s.s_native_hot) h.count = 0;
    return best >= 0;
}
}
