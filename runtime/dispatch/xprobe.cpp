// The boundary probe's settings, watch list and report.
#include <cstdlib>

#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/json_out.h"
#include "runtime/dispatch/xprobe_internal.h"

namespace xprobe {

// Keeps the probe's one state object and its two rings, and gives other code the calls that arm
// thresholds, set the watch list and print the findings as JSON. The note routine in
// xprobe_note.cpp fills the same globals while the guest runs. The two sequence counters grow
// without wrapping to the ring size, and a record sits at its sequence number modulo that size, so
// the report can work out the oldest surviving record from the counter alone.
XprobeState fresh_state() {
    XprobeState s{};
    // With 0 here, the first note of guest frame 0 would pass for a continuation and no frame
    // would be opened.
    s.s_xf_frame = -1;
    return s;
}
XprobeState x = fresh_state();
XprobeDetail g_xdet[kDetailRing];
XprobeSummary g_xsum[kSummaryRing];

void parse_watch(const char* text) {
    x.watch_n = 0;
    // Set even for null or empty text, so a deliberately emptied list is not replaced from the
    // environment at the next note.
    x.watch_loaded = 1;
    const char* p = text ? text : "";
    while (x.watch_n < kWatchMax) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') p++;
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        // No number was read: the text has ended or holds a word, and anything after that word is
        // dropped.
        if (end == p) break;
        // Dropping the top three bits folds the MIPS segment mirrors together: 0x8001A954 and
        // 0xA001A954 are both kept as 0x0001A954.
        x.s_xprobe_watch[x.watch_n++] = uint32_t(v) & 0x1FFFFFFFu;
        p = end;
    }
}

bool watched(uint32_t target) {
    const uint32_t phys = target & 0x1FFFFFFFu;
    for (int i = 0; i < x.watch_n; i++)
        if (x.s_xprobe_watch[i] == phys) return true;
    return false;
}

XprobeSummary current_summary() {
    // The cycle figure spans the frame's first to its latest watched note, not the whole guest
    // frame.
    return {uint32_t(x.s_xf_frame), x.s_xf_crossings,  x.s_xf_a954,
            x.s_xf_depth_max,       x.s_xf_stk_max_kb, x.s_xf_cyc_last - x.s_xf_cyc_start};
}

}  // namespace xprobe

namespace {

using namespace xprobe;

const char* op_name(uint32_t op, bool in_detail) {
    static const char* const names[] = {"JAL", "JALR", "JR", "J", "DD", "BR"};
    if (op < 6) return names[op];
    return op == kOpResumeNote && !in_detail ? "RES" : "?";
}

using dispatch_json::JsonOut;

void detail_json(JsonOut& o, const XprobeDetail& d, bool in_detail, bool first) {
    o.add(
        "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\","
        "\"ds\":%u,\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":\"0x%08X\",\"stk\":%u",
        first ? "" : ",", d.frame, static_cast<unsigned long long>(d.cycle),
        op_name(d.op, in_detail), unsigned(d.site), d.ra, d.target, unsigned(d.depth), d.sp, d.r31,
        d.data, d.stk_kb);
    if (in_detail) o.add(",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\"", d.istat, d.imask);
    o.add("}");
}

}  // namespace

extern "C" {

void dirty_ram_xprobe_reset_for_tests(void) {
    x = fresh_state();
    for (XprobeDetail& d : g_xdet) d = XprobeDetail{};
    for (XprobeSummary& s : g_xsum) s = XprobeSummary{};
}

uint64_t dirty_ram_xprobe_calls(uint32_t phase) { return x.notes[phase != 0]; }

void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    // Marks the thresholds as given, so the first watched note does not overwrite them from the
    // environment.
    x.thresholds_loaded = 1;
    x.g_xprobe_frame_trip = frame_trip;
    x.g_xprobe_stk_kb = stk_kb;
    x.g_xprobe_warmup = warmup;
    // Clearing the latch lets the probe halt the program again.
    x.s_xprobe_tripped = 0;
}

void dirty_ram_xprobe_watch_set(const char* text) { parse_watch(text); }
int dirty_ram_xprobe_watch_count(void) { return x.watch_n; }
int dirty_ram_xprobe_watch_get(int index, uint32_t* out) {
    if (index < 0 || index >= x.watch_n) return 0;
    if (out) *out = x.s_xprobe_watch[index];
    return 1;
}

int dirty_ram_xprobe_json(char* buf, int size) {
    JsonOut o(buf, size);
    o.add(
        "{\"tripped\":%s,\"trip_frame\":%u,\"mixed_depth_now\":%d,\"first_depth_frame\":%u,"
        "\"first_depth_cycle\":%llu,\"frame_trip\":%d,\"stk_kb_trip\":%d,\"warmup\":%d,"
        "\"watched\":[",
        x.s_xprobe_tripped ? "true" : "false", x.trip_frame, g_dirty_ram.g_mixed_depth,
        x.first_depth_frame, static_cast<unsigned long long>(x.first_depth_cycle),
        x.g_xprobe_frame_trip, x.g_xprobe_stk_kb, x.g_xprobe_warmup);
    constexpr int kReserve = 400;  // the summary's and detail's closing text
    // With detail_seq at 16400, records 0 to 15 have been overwritten and the walk starts at 16.
    const uint64_t oldest = x.detail_seq > kDetailRing ? x.detail_seq - kDetailRing : 0;
    bool first = true;
    for (uint64_t s = oldest; s < x.detail_seq && !o.nearly_full(kReserve); s++) {
        const XprobeDetail& d = g_xdet[s % kDetailRing];
        // Filters by the list as it stands now, but resume notes pass whatever their target.
        if (d.op != kOpResumeNote && !watched(d.target)) continue;
        detail_json(o, d, false, first);
        first = false;
    }
    o.add("],\"summary\":[");
    // The ring's frames, then the current one as it stands.
    const uint64_t sum_oldest = x.summary_seq > kSummaryRing ? x.summary_seq - kSummaryRing : 0;
    first = true;
    auto summary = [&](const XprobeSummary& m) {
        o.add("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%u,\"stk\":%u,\"cyc\":%llu}",
              first ? "" : ",", m.frame, m.crossings, m.a954, m.depth_max, m.stk_max_kb,
              static_cast<unsigned long long>(m.cycles));
        first = false;
    };
    // A full ring gives up its oldest entry to make room for the running frame: with summary_seq
    // at 600 the walk starts at 89, and 511 stored frames plus the current one make 512.
    uint64_t s = sum_oldest + (x.s_xf_frame >= 0 && x.summary_seq - sum_oldest == kSummaryRing);
    for (; s < x.summary_seq && !o.nearly_full(kReserve); s++) summary(g_xsum[s % kSummaryRing]);
    if (x.s_xf_frame >= 0 && !o.nearly_full(kReserve)) summary(current_summary());
    o.add("],\"detail\":[");
    uint64_t from = x.detail_seq > 24 ? x.detail_seq - 24 : 0;
    // While a frame is open, the window starts 24 records before its first one, so the lead-up is
    // shown: a first record of 100 gives 76. Otherwise the last 24 records are shown.
    if (x.s_xf_frame >= 0 && x.s_xf_first_record < x.detail_seq)
        from = x.s_xf_first_record > 24 ? x.s_xf_first_record - 24 : 0;
    // Records before the oldest have had their slots reused, so reading them would show newer data
    // out of order.
    if (from < oldest) from = oldest;
    first = true;
    for (uint64_t k = from; k < x.detail_seq && !o.nearly_full(8); k++) {
        detail_json(o, g_xdet[k % kDetailRing], true, first);
        first = false;
    }
    o.add("]}");
    return o.length();
}
}
