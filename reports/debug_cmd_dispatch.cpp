// Dispatch counters, segment misses and kernel bless, as debug commands.
#include "reports/debug_cmd_dirty.h"
#include "diagnostics/debug_hooks.h"
#include "reports/debug_reply_text.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dispatch_miss.h"

extern "C" void handle_dispatch_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%u,"
        "\"segment_miss_total\":%llu,\"segment_miss_unique\":%d}",
        id, debug_ull(g_dispatch_static_hits), debug_ull(crash_trace_unknown_seq_get()),
        debug_unknown_unique_count(), debug_ull(psx_segment_miss_total()),
        psx_segment_miss_unique());
}

// No table of distinct static dispatches is kept, so every lookup misses.
extern "C" void handle_dispatch_check(int id, const char* req) {
    uint32_t addr = 0;
    uint64_t v = 0;
    // An absent or unreadable addr leaves 0, so the reply echoes 0x00000000 instead of an error.
    if (debug_req_number(req, "addr", &v)) addr = uint32_t(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":false,\"total\":0}",
                          id, addr);
}

// With no list of addresses to draw on, total and count are fixed at 0 and the request text is not
// read.
extern "C" void handle_dispatch_tail(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[]}", id);
}

// Answers in one of two shapes: without a positive tail, summary rows that carry a count per
// address; with one, the newest single records from the ring, oldest of them first.
extern "C" void handle_segment_misses(int id, const char* req) {
    const int tail = json_get_int(req, "tail", 0);
    const uint64_t total = psx_segment_miss_total();
    DebugReplyText t(512u << 10);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,", id, debug_ull(total),
          psx_segment_miss_unique());
    if (tail <= 0) {
        uint32_t addrs[200], homes[200];
        uint64_t counts[200];
        int32_t kinds[200];
        const unsigned n = psx_segment_miss_summary(addrs, homes, counts, kinds, 200);
        t.add("\"summary\":[");
        // The buffer holds 0x80000 bytes, so no row is started within its last 112 bytes. The
        // comma depends on i, which works because no row is skipped.
        for (unsigned i = 0; i < n && t.used() < 0x7FF90; i++)
            t.add("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}",
                  i ? "," : "", addrs[i], homes[i], debug_ull(counts[i]),
                  psx_segment_miss_kind_name(kinds[i]));
        t.add("]}");
        return t.send();
    }
    // The number of records to show is the smallest of the running total, the ring size and tail.
    // With total 10 and tail 3, n is 3 and the loop reads sequence numbers 7, 8 and 9. The total
    // is read once above, so the header and the loop agree on it.
    uint64_t n = total < PSX_SEGMENT_MISS_RING_SIZE ? total : PSX_SEGMENT_MISS_RING_SIZE;
    if (uint64_t(tail) < n) n = uint64_t(tail);
    // This echoes the requested tail, which can be larger than the number of entries that follow.
    t.add("\"tail\":%d,\"entries\":[", tail);
    for (uint64_t k = 0; k < n && t.used() < 0x7FF60; k++) {
        PsxSegmentMiss m;
        psx_segment_miss_get(&m, uint32_t(total - n + k));
        t.add(
            "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"sp\":\"0x%08X\",\"frame\":%u,\"kind\":\"%s\"}",
            k ? "," : "", debug_ull(m.seq), m.address, m.home, m.r31, m.sp, m.frame,
            psx_segment_miss_kind_name(int(m.kind)));
    }
    t.add("]}");
    t.send();
}

extern "C" void handle_kernel_bless(int id, const char*) {
    // Zeroed first, so a field the call leaves alone is reported as 0.
    PsxKernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,"
        "\"native_hits\":%llu,\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,"
        "\"patch_skips\":%llu}",
        id, debug_ull(s.body_count), debug_ull(s.verified), debug_ull(s.mismatched),
        debug_ull(s.native_hits), debug_ull(s.verifies), debug_ull(s.invalidations),
        debug_ull(s.patch_range_count), debug_ull(s.patch_skips));
}
