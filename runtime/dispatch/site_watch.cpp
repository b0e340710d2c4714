// The watched-address counters, the call/return window's ring and the
// instruction-log marker.
#include "diagnostics/debug_globals.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/json_out.h"

namespace {

constexpr uint32_t kHistory = 32;
// Marks a counter that has seen no note yet. Frame 0 is a real frame, so zero could not serve.
constexpr uint32_t kNoFrame = 0xFFFFFFFFu;

struct SiteCount {
    struct Frame {
        uint32_t f, n;
        uint64_t cyc;  // the clock at the frame's end
    } history[kHistory];
    // Counts the entries ever written and is not capped; the slot is this value modulo kHistory.
    uint64_t history_len;
    uint32_t cur_count, cur_frame, max_per_frame;
};

struct SiteWatch {
    SiteCount g_site_interp, g_site_dd954, g_site_dd264;
};
// Value-initialization would leave cur_frame at 0, and the first note would then push a bogus
// entry, or be counted into frame 0.
SiteWatch fresh_sites() {
    SiteWatch w{};
    w.g_site_interp.cur_frame = w.g_site_dd954.cur_frame = w.g_site_dd264.cur_frame = kNoFrame;
    return w;
}
SiteWatch s_sites = fresh_sites();

SiteCount* site_of(int site) {
    switch (site) {
        case PSX_SITE_REENTRY_INTERP_A954:
            return &s_sites.g_site_interp;
        case PSX_SITE_DISPATCH_A954:
            return &s_sites.g_site_dd954;
        case PSX_SITE_DISPATCH_46264:
            return &s_sites.g_site_dd264;
        default:
            return nullptr;
    }
}

}  // namespace

extern "C" {

uint32_t g_callret_lo, g_callret_hi;
uint64_t g_callret_seq;
PsxCallretRecord g_callret_ring[PSX_CALLRET_RING_SIZE];
// An empty window, with lo equal to or above hi, is disarmed; that is also the state at start,
// when both are 0.
int callret_armed(void) { return g_callret_lo < g_callret_hi ? 1 : 0; }

void dirty_ram_sites_reset_for_tests(void) { s_sites = fresh_sites(); }

uint32_t g_insn_log_frozen;
PsxInsnLogMarker g_insn_log_marker;

void dirty_ram_log_marker(uint32_t pc, uint32_t value, uint32_t code) {
    if (g_insn_log_frozen || g_dirty_ram.g_insn_freeze_reached) return;
    PsxInsnLogMarker& m = g_insn_log_marker;
    m.pc = pc;
    m.value = value;
    m.frame = uint32_t(s_frame_count);
    // Unsigned arithmetic: code 57 is stored as 1, and a code below 56 wraps to a large value.
    m.code = code - 56u;
    // Lets a reader tell a new marker from the last one when their other fields are equal.
    m.seq++;
}

void dirty_ram_site_note(int site, uint64_t cycle) {
    SiteCount* c = site_of(site);
    if (!c) return;
    const uint32_t frame = uint32_t(s_frame_count);
    if (frame == c->cur_frame) {
        c->cur_count++;
        return;
    }
    if (c->cur_frame != kNoFrame) {
        // A frame is closed by the first note of a later one, and cycle is the clock of that note.
        // Frames without notes leave no entry.
        c->history[c->history_len++ % kHistory] = {c->cur_frame, c->cur_count, cycle};
        // Only closed frames enter the maximum, so the JSON can show cur_count above
        // max_per_frame.
        if (c->cur_count > c->max_per_frame) c->max_per_frame = c->cur_count;
    }
    c->cur_frame = frame;
    c->cur_count = 1;
}

int dirty_ram_re954_json(char* buf, int size) {
    dispatch_json::JsonOut o(buf, size);
    const struct {
        const char* name;
        const SiteCount& c;
    } records[] = {{"reentry_interp_8001A954", s_sites.g_site_interp},
                   {"dispatch_8001A954", s_sites.g_site_dd954},
                   {"dispatch_80046264", s_sites.g_site_dd264}};
    for (const auto& r : records) {
        o.add("  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[",
              r.name, r.c.max_per_frame, r.c.cur_frame, r.c.cur_count);
        // Starts at the oldest entry still held: after 40 entries that is 8, and entries 8 to 39
        // are written in order.
        const uint64_t from = r.c.history_len > kHistory ? r.c.history_len - kHistory : 0;
        // Stops early on a filling buffer, so that the closing brackets still have room.
        for (uint64_t i = from; i < r.c.history_len && !o.nearly_full(8); i++) {
            const SiteCount::Frame& h = r.c.history[i % kHistory];
            o.add("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", i == from ? "" : ",", h.f, h.n,
                  static_cast<unsigned long long>(h.cyc));
        }
        // The trailing comma makes this a fragment that needs another member after it.
        o.add("]},\n");
    }
    return o.length();
}
}
