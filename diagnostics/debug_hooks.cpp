/*
 * Records guest dispatches that no routine serves, and parses debug settings. A recorded dispatch
 * goes two ways: the full entry into a wrapping ring numbered by a running sequence, and its
 * physical address into a hash table of distinct targets with hit counts. The table can be counted
 * again from the ring, which also undoes the zeroing done by taking the largest entries. Both sit
 * in one zero-initialised struct without a lock, so calls have to stay on one thread. Several
 * other hooks are empty bodies that callers can link against.
 */
#include "diagnostics/debug_hooks.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server_hooks.h"

namespace {

struct UnknownSlot {
    uint32_t phys;
    uint32_t used;  // apart from phys, so a target of 0 claims its slot too
    uint64_t count;
};

struct DebugHooks {
    CrashUnknownDispatch s_unknown_ring[DEBUG_UNKNOWN_RING];
    uint64_t s_unknown_seq;
    UnknownSlot s_unknown_unique[DEBUG_UNKNOWN_UNIQUE];
    uint32_t s_unknown_unique_count;
    int s_fmv_quiet;
};
DebugHooks s_hooks;

}  // namespace

namespace {
// Counts phys in the table of distinct targets; a free slot is marked apart
// from its address, so a dispatch to address 0 is counted like any other.
void count_unique(uint32_t phys, uint64_t hits) {
    // Drops the two low address bits, then probes linearly. 0x80 and 0x1080 both start at slot 32,
    // so the second one to arrive lands in slot 33. The mask works because the table size is a
    // power of two.
    uint32_t start = (phys >> 2) & (DEBUG_UNKNOWN_UNIQUE - 1);
    for (uint32_t i = 0; i < DEBUG_UNKNOWN_UNIQUE; i++) {
        UnknownSlot& s = s_hooks.s_unknown_unique[(start + i) & (DEBUG_UNKNOWN_UNIQUE - 1)];
        if (s.used && s.phys == phys) {
            s.count += hits;
            return;
        }
        // The first free slot ends the search, which holds because slots are not freed one by one.
        // With all 1024 slots taken, a new target falls out of the loop uncounted.
        if (!s.used) {
            s = UnknownSlot{phys, 1, hits};
            s_hooks.s_unknown_unique_count++;
            return;
        }
    }
}
}  // namespace

extern "C" void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra,
                                            uint32_t a0, uint32_t a1) {
    uint64_t n = s_hooks.s_unknown_seq++;
    s_hooks.s_unknown_ring[n & (DEBUG_UNKNOWN_RING - 1)] =
        CrashUnknownDispatch{n, target, phys, ra, a0, a1, static_cast<uint32_t>(s_frame_count)};
    count_unique(phys, 1);
}

extern "C" int debug_unknown_take_largest(uint32_t* phys, uint64_t* count) {
    UnknownSlot* best = nullptr;
    for (UnknownSlot& s : s_hooks.s_unknown_unique)
        if (s.used && s.count && (!best || s.count > best->count)) best = &s;
    if (!best) return 0;
    *phys = best->phys;
    *count = best->count;
    // Only the count is cleared: the slot stays used so that probes can still pass through it, and
    // repeated calls walk the targets in falling order.
    best->count = 0;
    return 1;
}

extern "C" void debug_unknown_rebuild_unique(void) {
    std::memset(s_hooks.s_unknown_unique, 0, sizeof s_hooks.s_unknown_unique);
    s_hooks.s_unknown_unique_count = 0;
    const uint64_t total = s_hooks.s_unknown_seq;
    // The ring holds just the last 65536 dispatches, so hits older than that are gone from the new
    // counts.
    const uint64_t n = total < DEBUG_UNKNOWN_RING ? total : DEBUG_UNKNOWN_RING;
    for (uint64_t s = total - n; s < total; s++)
        count_unique(s_hooks.s_unknown_ring[s & (DEBUG_UNKNOWN_RING - 1)].phys, 1);
}

extern "C" uint32_t debug_unknown_unique_count(void) { return s_hooks.s_unknown_unique_count; }

extern "C" uint64_t debug_unknown_unique_hits(uint32_t phys) {
    for (const UnknownSlot& s : s_hooks.s_unknown_unique)
        if (s.used && s.phys == phys) return s.count;
    return 0;
}

extern "C" void debug_hooks_reset_for_tests(void) { std::memset(&s_hooks, 0, sizeof s_hooks); }

extern "C" uint64_t crash_trace_unknown_seq_get(void) { return s_hooks.s_unknown_seq; }
extern "C" void crash_trace_unknown_get(CrashUnknownDispatch* out, uint32_t index) {
    if (out) *out = s_hooks.s_unknown_ring[index & (DEBUG_UNKNOWN_RING - 1)];
}
// Nothing records routine dispatches into this ring, so readers see it empty.
extern "C" uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
extern "C" uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }

extern "C" {
int g_mmio_trace_active;
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_probe(uint32_t, CPUState*) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t) {}
void debug_server_wait_if_paused(void) {}
void debug_server_log_call_entry_cpu(void) {}
void debug_server_trace_write_check(void) {}
void debug_server_cyc_observe(void) {}
}

namespace {

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// A non-negative number in C base 0; null when there is none or it overflows.
const char* parse_number(const char* p, uint32_t* value) {
    p = skip_blanks(p);
    // Refuses a sign here, since strtoull would accept "-1" and wrap it.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, 0);
    if (errno == ERANGE || end == p || v > 0xFFFFFFFFull) return nullptr;
    *value = static_cast<uint32_t>(v) & 0x1FFFFFFFu;
    return end;
}

}  // namespace

extern "C" int psx_debug_parse_trace_ranges(const char* text, uint32_t (*out)[2], int cap) {
    if (!text || !out || cap < 0) return -1;
    const char* p = skip_blanks(text);
    if (!*p) return 0;
    int count = 0;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        p = parse_number(p, &lo);
        if (!p) return -1;
        p = skip_blanks(p);
        if (*p != ',') return -1;
        p = parse_number(p + 1, &hi);
        // Compares the masked values: "0x80000000,0xA0000000" becomes 0,0 and is refused as an
        // empty range.
        if (!p || lo >= hi) return -1;
        // Checked after the pair is parsed, so a malformed extra range gives -1 rather than -2.
        // The first cap ranges are already in out by then.
        if (count >= cap) return -2;
        out[count][0] = lo;
        out[count][1] = hi;
        count++;
        p = skip_blanks(p);
        if (!*p) return count;
        if (*p != ';') return -1;
        // Another range has to follow the separator, so a trailing ";" ends in -1.
        p++;
    }
}

extern "C" int debug_server_set_fmv_quiet(int quiet) {
    // The environment is read on the first call only; later changes to it have no effect, and the
    // test reset does not clear this value.
    static int enabled = -1;
    if (enabled < 0) {
        const char* env = std::getenv("PSX_DEBUG_FMV_QUIET");
        enabled = (!env || env[0] != '0') ? 1 : 0;
    }
    s_hooks.s_fmv_quiet = (quiet && enabled) ? 1 : 0;
    return s_hooks.s_fmv_quiet;
}
extern "C" int debug_server_fmv_quiet(void) { return s_hooks.s_fmv_quiet; }
