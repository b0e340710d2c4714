// JSON views of the loader for the debug server: the recent native calls,
// the candidates (all, or those of one entry) with their live state, and
// the lazy manifest entries of one address. Each writes into the caller's
// buffer with snprintf semantics and answers the length written.
#include "overlays/overlay_dumps.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_loader.h"

namespace {

// Clears the top three address bits, so that the cached and uncached views of one guest address
// compare equal: 0x80012340 and 0xA0012340 both become 0x00012340.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// Appends to a buffer that never overflows; free() is the room left.
struct Writer {
    char* buf;
    size_t size, len = 0;
    // The room counted here includes the byte for the terminator, so len stops at size - 1 for a
    // non-empty buffer. Once the text is full, free() stays at 1 and further calls to add() store
    // just the terminator again.
    size_t free() const { return len < size ? size - len : 0; }
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // With a size of 0 the buffer is not touched at all, not even for a terminator.
        if (free() == 0) return;
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(buf + len, free(), format, ap);
        va_end(ap);
        // vsnprintf answers the length it wanted, not the length it stored, so the step is
        // clamped. With 10 bytes free and a text of 25 characters, 9 are stored and len grows by
        // 9; adding 25 would put len past the end.
        if (n > 0) len += std::min(size_t(n), free() - 1);
    }
    // Counts stored characters without the terminator. A cut text therefore answers size - 1, not
    // the longer length that snprintf itself would report.
    int done() const { return int(len); }
};

// What guest memory holds now for a set of ranges: its CRC, the sum of its page generations, and
// whether that CRC equals the expected one.
struct Live {
    uint32_t crc, gen;
    int match;
};

Live live_state(const uint32_t* starts, const uint32_t* lens, int n, uint32_t expected) {
    Live l{0, overlay_ranges_pagegen_sum(starts, lens, n), 0};
    // When the ranges cannot be read, the CRC is shown as 0 and match is forced to 0. Testing the
    // CRC alone would report a match for an expected value of 0.
    const bool readable = overlay_ranges_crc(starts, lens, n, &l.crc);
    if (!readable) l.crc = 0;
    l.match = readable && l.crc == expected;
    return l;
}

// Writes one JSON array. With only unset the address is ignored; with it set, the records are
// limited to one entry address and also carry the index, segment and device_touch.
void dump_candidates(Writer& w, bool only, uint32_t address) {
    w.add("[");
    bool first = true;
    for (int i = 0; i < overlay_cand_count(); i++) {
        const OverlayCandidate& c = *overlay_cand(i);
        // The candidate's entry is compared as stored, so it has to be in physical form already;
        // only the caller's address is reduced here.
        if (only && c.entry != phys(address)) continue;
        if (w.free() < (only ? 180u : 160u)) break;
        // Checksums the candidate's memory afresh for each record written, so the cost of a dump
        // grows with the sizes of the ranges. The filter comes first to spare that work for other
        // entries.
        const Live l = live_state(c.range_start, c.range_len, c.range_count, c.expected_crc);
        // The comma depends on whether a record was written before, not on i, because the filter
        // may have skipped candidate 0.
        const char* sep = first ? "" : ",";
        first = false;
        if (only)
            w.add(
                "%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,"
                "\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
                "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,\"device_touch\":%d}",
                sep, i, c.entry, c.segment, c.state, c.range_count, c.expected_crc, l.crc, l.match,
                c.val_gen, l.gen, c.dll, c.diff_passes, c.device_touch);
        else
            w.add(
                "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\","
                "\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,"
                "\"diff_passes\":%u}",
                sep, c.entry, c.state, c.range_count, c.expected_crc, l.crc, l.match, c.val_gen,
                l.gen, c.dll, c.diff_passes);
    }
    w.add("]");
}

}  // namespace

extern "C" {

int overlay_loader_dump_native_ring(char* buffer, size_t size) {
    Writer w{buffer, size};
    const OverlayDispatchCounters& d = overlay_dispatch_counters();
    w.add(
        "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\","
        "\"recent\":[",
        overlay_loader_get_native_exec(), (unsigned long long)d.s_native_calls_total,
        (unsigned long long)d.s_would_run_native, overlay_loader_get_inprogress());
    uint32_t next = 0;
    // Sets next to the slot after the newest record, which is where the walk below starts from.
    const OverlayNativeRingEntry* ring = overlay_native_ring(&next);
    for (int k = 0; k < kOverlayNativeRing; k++) {
        // Goes backwards from the newest record: with next at 3 the slots read are 2, 1, 0 and
        // then the last one. The step below zero wraps as an unsigned number, which lands on the
        // right slot only while the ring length divides 2^32.
        const OverlayNativeRingEntry& e = ring[(next - 1 - uint32_t(k)) % kOverlayNativeRing];
        // A sequence number of 0 is taken as an unused slot and ends the walk. A record takes at
        // most 110 characters (69 fixed, 41 for the three numbers), so 140 also leaves room for
        // the closing brackets.
        if (e.seq == 0 || w.free() < 140) break;
        w.add(
            "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,"
            "\"returned\":%d}",
            k ? "," : "", e.address, e.crc, e.frame, (unsigned long long)e.seq, e.returned);
    }
    w.add("]}");
    return w.done();
}

int overlay_loader_dump_candidates(char* buffer, size_t size) {
    Writer w{buffer, size};
    dump_candidates(w, false, 0);
    return w.done();
}

int overlay_loader_dump_candidates_at(uint32_t address, char* buffer, size_t size) {
    Writer w{buffer, size};
    dump_candidates(w, true, address);
    return w.done();
}

int overlay_loader_dump_lazy_at(uint32_t address, char* buffer, size_t size) {
    Writer w{buffer, size};
    const uint32_t pc = phys(address);
    w.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", overlay_region_base_of(pc));
    bool first = true;
    for (int32_t g = overlay_lazy_hash_head(pc); g >= 0;) {
        const OverlayLazyManifest& l = *overlay_lazy_entry(g);
        const int32_t index = g;
        // Moves on before the filter below, since the loop header has no step of its own and a
        // continue would otherwise visit the same entry for ever. The old value is kept in index
        // for the record.
        g = l.next_hash;
        const OverlayManifestEntry& e = l.entry;
        // One hash chain may hold entries of different addresses, so each one is compared in full,
        // in physical form.
        if (phys(e.entry) != pc) continue;
        if (w.free() < 320) break;
        const OverlayCacheEntry& c = *overlay_cache_entry(l.cache_index);
        const char* slash = std::strrchr(c.path, '/');
        const Live live = live_state(e.range_start, e.range_len, e.range_count, e.crc);
        int contains = phys(e.entry) == pc;
        for (int r = 0; r < e.range_count; r++)
            contains |=
                pc >= phys(e.range_start[r]) && pc - phys(e.range_start[r]) < e.range_len[r];
        w.add(
            "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\","
            "\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
            "\"match\":%d,\"contains\":%d}",
            first ? "" : ",", index, l.cache_index, c.region, e.entry, slash ? slash + 1 : c.path,
            c.function_count, c.indexed_count, overlay_path_loaded(c.path) ? 1 : 0, e.crc, live.crc,
            live.match, contains);
        first = false;
    }
    w.add("]}");
    return w.done();
}
}
