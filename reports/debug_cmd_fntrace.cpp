// The dispatcher's function-entry trace, the server's call-entry and
// call-exit rings with their filter, and the interpreter's call/return
// window.
#include <cstring>

#include "reports/debug_cmd_traces.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_trace_dump.h"
#include "reports/debug_trace_rings.h"
#include "runtime/dispatch/dispatch_records.h"
#include "runtime/dispatch/fntrace.h"

using namespace debug_trace_dump;

namespace {

// Shorthand for the one set of rings, counters and filter fields that the fn_ handlers below
// share.
DebugTraceRings& R() { return g_debug_trace_rings; }

constexpr size_t kFntraceReplyBytes = 4194304;
// Lies 1280 bytes below the buffer size, room for one more entry and the closing text after the
// last length check.
constexpr size_t kFntraceTextLimit = 4193024;

}  // namespace

extern "C" void handle_fntrace_arm(int id, const char* req) {
    uint32_t target = 0;
    if (!debug_req_hex(req, "target", &target))
        return debug_server_send_error(id, "missing target");
    // Target 0 is not armed as an address; it clears the whole list and gets the plain ok reply
    // without target or count.
    if (target == 0) {
        fntrace_arm_clear();
        return send_ok(id);
    }
    fntrace_arm(target);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target,
                          static_cast<unsigned>(fntrace_arm_count()));
}

extern "C" void handle_fntrace_arm_clear(int id, const char*) {
    fntrace_arm_clear();
    send_ok(id);
}

extern "C" void handle_fntrace_armed(int id, const char*) {
    TextBuf b(2048);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    int n = fntrace_arm_count();
    b.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, static_cast<unsigned>(n));
    for (int i = 0; i < n; i++) b.add("%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    b.add("]}");
    b.send(id);
}

extern "C" void handle_fntrace_clear(int id, const char*) {
    fntrace_clear();
    send_ok(id);
}

// Dumps the function-entry trace in one of two directions. With seq_lo or seq_hi it reads that
// window forward, oldest first; with neither it starts at the newest record and goes back. In both
// cases count limits the records that pass the target filter, not the records looked at.
extern "C" void handle_fntrace_dump(int id, const char* req) {
    const uint32_t target_lo = req_hex_or(req, "target_lo", 0);
    // The upper bound is exclusive, so with the default the target 0xFFFFFFFF itself is left out.
    const uint32_t target_hi = req_hex_or(req, "target_hi", 0xFFFFFFFFu);
    const unsigned count = static_cast<unsigned>(
        clamp_int(json_get_int(req, "count", 256), 1, static_cast<int>(PSX_FNTRACE_RING_SIZE)));
    // The ring is allocated at its first record; until then it is empty.
    const uint64_t total = g_fntrace_ring ? g_fntrace_seq : 0;
    const uint64_t available = total < PSX_FNTRACE_RING_SIZE ? total : PSX_FNTRACE_RING_SIZE;
    // Records with sequence numbers from oldest up to total, exclusive, are still in the ring;
    // earlier ones have been overwritten.
    const uint64_t oldest = total - available;
    uint64_t seq_lo = 0, seq_hi = 0;
    const bool has_lo = req_u64(req, "seq_lo", &seq_lo) != 0;
    const bool has_hi = req_u64(req, "seq_hi", &seq_hi) != 0;
    const bool window = has_lo || has_hi;
    uint64_t lower = 0, upper = 0;
    if (window) {
        // Subtracting 1 makes a seq_hi of 0 wrap to the largest value and fail the test, so 0
        // means no upper limit. With a total of 100, a seq_hi of 40 gives 40, while 0 and 500 both
        // give 100.
        upper = has_hi && seq_hi - 1 < total ? seq_hi : total;
        lower = seq_lo < oldest ? oldest : seq_lo;
        // A window that lies outside the held records collapses to an empty one. Without this,
        // upper minus lower would wrap to a huge step count. It also keeps an unallocated ring
        // from being indexed, since total is 0 then and both bounds end at 0.
        if (lower > upper) lower = upper;
    }
    TextBuf b(kFntraceReplyBytes);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    b.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
        id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(available),
        static_cast<unsigned long long>(lower), static_cast<unsigned long long>(upper), target_lo,
        target_hi, static_cast<unsigned>(fntrace_arm_count()));
    int n = 0;
    const uint64_t steps = window ? upper - lower : available;
    for (uint64_t i = 0;
         i < steps && static_cast<unsigned>(n) < count && b.len() <= kFntraceTextLimit; i++) {
        // With a total of 100 and no window this visits 99, 98, 97 and so on; with a window
        // starting at 40 it visits 40, 41, 42.
        const uint64_t s = window ? lower + i : total - 1 - i;
        const PsxFnTraceRecord& e = g_fntrace_ring[s % PSX_FNTRACE_RING_SIZE];
        if (e.target < target_lo || e.target >= target_hi) continue;
        // The entry count is handed over with the writer, and a false result ends the dump before
        // n counts the entry.
        if (!append_entry(b, n, [&] {
                return b.add(
                    "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
                    "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                    "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                    static_cast<unsigned long long>(s), e.target, e.ra, e.a0, e.a1, e.a2, e.a3,
                    e.s3, e.sp, e.frame);
            }))
            break;
        n++;
    }
    b.add("],\"emitted\":%d}", n);
    b.send(id);
}

extern "C" void handle_fn_filter(int id, const char* req) {
    DebugTraceRings& r = R();
    debug_req_hex(req, "lo", &r.s_fn_trace_filter_lo);
    debug_req_hex(req, "hi", &r.s_fn_trace_filter_hi);
    // Setting the filter also switches the trace on. The reply prints the stored bounds, so a
    // client sees what is in force.
    r.s_fn_trace_active = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}", id,
        r.s_fn_trace_filter_lo, r.s_fn_trace_filter_hi, r.s_fn_trace_active);
}

extern "C" void handle_fn_disable(int id, const char*) {
    // Only the flag changes. The bounds, sequence counters and recorded entries stay, so the rings
    // can still be dumped afterwards.
    R().s_fn_trace_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

// Empties both rings and resets the call stack and the counters. The filter bounds and the active
// flag are left as they are, so an active trace stays switched on.
extern "C" void handle_fn_clear(int id, const char*) {
    DebugTraceRings& r = R();
    r.s_fn_entry_seq = r.s_fn_exit_seq = 0;
    // Calls still open at this moment are forgotten along with the records that their stack places
    // referred to.
    r.s_fn_stack_top = 0;
    r.s_fn_unmatched_returns = r.s_fn_stack_overflows = r.s_fn_tail_calls = 0;
    r.s_fn_direct_seen = r.s_fn_direct_no_cpu = r.s_fn_direct_filtered = 0;
    // A ring may not be allocated yet, hence the null tests. The memory is wiped as well, so old
    // records do not linger behind the restarted sequence numbers.
    if (r.s_fn_entry) std::memset(r.s_fn_entry, 0, sizeof(FnEntryRecord) * FN_RING_SIZE);
    if (r.s_fn_exit) std::memset(r.s_fn_exit, 0, sizeof(FnExitRecord) * FN_RING_SIZE);
    send_ok(id);
}

extern "C" void handle_fn_stats(int id, const char*) {
    // The entry and exit rings have the same size, so both capacities in the reply come from one
    // constant.
    const DebugTraceRings& r = R();
    using ull = unsigned long long;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,"
        "\"unmatched_returns\":%llu,\"stack_overflows\":%llu,\"tail_calls\":%llu,"
        "\"entry_capacity\":%llu,\"exit_capacity\":%llu,\"filter_lo\":\"0x%08X\","
        "\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,\"direct_no_cpu\":%llu,"
        "\"direct_filtered\":%llu}",
        id, ull(r.s_fn_entry_seq), ull(r.s_fn_exit_seq), r.s_fn_stack_top,
        ull(r.s_fn_unmatched_returns), ull(r.s_fn_stack_overflows), ull(r.s_fn_tail_calls),
        ull(FN_RING_SIZE), ull(FN_RING_SIZE), r.s_fn_trace_filter_lo, r.s_fn_trace_filter_hi,
        r.s_fn_trace_active, ull(r.s_fn_direct_seen), ull(r.s_fn_direct_no_cpu),
        ull(r.s_fn_direct_filtered));
}

namespace {

// The window dump shared by the entry and exit rings; per_entry is the text
// budget of one entry.
template <typename Rec, typename Emit>
void fn_window_dump(int id, const char* req, const Rec* ring, uint64_t total, size_t per_entry,
                    Emit emit) {
    // A null ring means there is no storage to read yet, which is answered as an error and not as
    // an empty list.
    if (!ring) return debug_server_send_error(id, "not initialized");
    // By default the window covers the last 1048576 records. With a total of 1500000 it starts at
    // 451424; a smaller total starts it at 0.
    uint64_t seq_lo = total > 1048576u ? total - 1048576u : 0, seq_hi = total;
    req_u64(req, "seq_lo", &seq_lo);
    req_u64(req, "seq_hi", &seq_hi);
    const uint32_t addr_lo = req_hex_or(req, "addr_lo", 0);
    const uint32_t addr_hi = req_hex_or(req, "addr_hi", 0xFFFFFFFFu);
    const int count = clamp_int(json_get_int(req, "count", 256), 1, 2048);
    const uint64_t oldest = total > FN_RING_SIZE ? total - FN_RING_SIZE : 0;
    // Both bounds are pulled into the range still held. If seq_lo ends up at or above seq_hi, the
    // loop does not run, and as the two are not subtracted nothing wraps.
    if (seq_lo < oldest) seq_lo = oldest;
    if (seq_hi > total) seq_hi = total;
    // The 256 bytes are for the header and the ending. For the entry ring, a count of 256 at 640
    // bytes gives 164096.
    const size_t cap = static_cast<size_t>(count) * per_entry + 256u;
    TextBuf b(cap);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    b.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"entries\":[",
        id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(oldest),
        static_cast<unsigned long long>(seq_lo), static_cast<unsigned long long>(seq_hi));
    int n = 0;
    // Walks forward and stops after count matches, so a wide window returns its oldest matches and
    // not the newest. An entry is started only if its full budget still fits.
    for (uint64_t s = seq_lo; s < seq_hi && n < count && b.len() + per_entry <= cap; s++) {
        const Rec& e = ring[s % FN_RING_SIZE];
        // The function range excludes addr_hi, and filtered records do not use up count.
        if (e.func < addr_lo || e.func >= addr_hi) continue;
        if (!append_entry(b, n, [&] { return emit(b, e); })) break;
        n++;
    }
    b.add("],\"emitted\":%d}", n);
    b.send(id);
}

}  // namespace

// Dumps a window of the call-entry ring. The exit_seq member ties an entry to its record in the
// exit ring, and entry_seq in the exit dump leads back.
extern "C" void handle_fn_entry_dump(int id, const char* req) {
    const DebugTraceRings& r = R();
    fn_window_dump(
        id, req, r.s_fn_entry, r.s_fn_entry_seq, 640, [](TextBuf& b, const FnEntryRecord& e) {
            return b.add(
                "{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\","
                "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
                "\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}",
                static_cast<unsigned long long>(e.seq), e.func, e.ra, e.a0, e.a1, e.a2, e.a3, e.t1,
                e.s0, e.s1, e.s2, e.s3, e.depth, e.frame,
                static_cast<unsigned long long>(e.exit_seq));
        });
}

// The same window walk over the exit ring, with a smaller text budget because an exit record has
// fewer members.
extern "C" void handle_fn_exit_dump(int id, const char* req) {
    const DebugTraceRings& r = R();
    fn_window_dump(
        id, req, r.s_fn_exit, r.s_fn_exit_seq, 512, [](TextBuf& b, const FnExitRecord& e) {
            return b.add(
                "{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\","
                "\"v1\":\"0x%08X\",\"depth\":%u,\"frame\":%u}",
                static_cast<unsigned long long>(e.seq),
                static_cast<unsigned long long>(e.entry_seq), e.func, e.v0, e.v1, e.depth, e.frame);
        });
}

// Returns the newest entries without any address filter, printed oldest first, which spares the
// client from working out a window for handle_fn_entry_dump.
extern "C" void handle_fn_entry_tail(int id, const char* req) {
    const DebugTraceRings& r = R();
    if (!r.s_fn_entry) return debug_server_send_error(id, "not initialized");
    const int count = clamp_int(json_get_int(req, "count", 64), 1, 256);
    const uint64_t total = r.s_fn_entry_seq;
    const uint64_t oldest = total > FN_RING_SIZE ? total - FN_RING_SIZE : 0;
    // The first test keeps total minus count from wrapping. With a count of 64, a total of 100
    // starts at 36, and a total of 40 starts at the oldest record, 0.
    const uint64_t start =
        total > static_cast<uint64_t>(count) && total - count > oldest ? total - count : oldest;
    // Lies 512 bytes below the buffer size, so an entry is started only with more than 512 bytes
    // free. For count 1 that is 256 of 768 bytes.
    const size_t limit = static_cast<size_t>(count) * 512u - 256u;
    TextBuf b(static_cast<size_t>(count) * 512u + 256u);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
          static_cast<unsigned long long>(total));
    int n = 0;
    for (uint64_t s = start; s < total && b.len() < limit; s++) {
        const FnEntryRecord& e = r.s_fn_entry[s % FN_RING_SIZE];
        // Skips a slot that does not hold record s, so the list can be shorter than count.
        if (e.seq != s) continue;
        if (!append_entry(b, n, [&] {
                return b.add(
                    "{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                    "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                    "\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                    "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"frame\":%u}",
                    static_cast<unsigned long long>(e.seq), e.func, e.ra, e.a0, e.a1, e.a2, e.a3,
                    e.t1, e.s0, e.s1, e.s2, e.s3, e.frame);
            }))
            break;
        n++;
    }
    b.add("],\"emitted\":%d}", n);
    b.send(id);
}

namespace {

// Sets the address window and restarts the sequence at 0. The dump works from that sequence
// number, so earlier records are no longer listed after any call to this. Passing 0 for both gives
// an empty window.
void callret_reset(uint32_t lo, uint32_t hi) {
    g_callret_lo = lo;
    g_callret_hi = hi;
    g_callret_seq = 0;
}

// True for the word true or a nonzero number; a key that is absent or holds 0 gives false.
bool flag_set(const char* req, const char* key) {
    char text[16];
    if (!json_get_str(req, key, text, sizeof text)) return false;
    return std::strcmp(text, "true") == 0 || json_get_int(req, key, 0) != 0;
}

}  // namespace

// One command that arms, disarms or dumps, decided in a fixed order. A set disarm wins over
// everything else, lo with hi arms, and lo alone is either refused or treated as a disarm. Any
// other request, including hi alone, dumps the ring.
extern "C" void handle_callret_watch(int id, const char* req) {
    if (flag_set(req, "disarm")) {
        callret_reset(0, 0);
        return (void)debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}",
            id);
    }
    uint32_t lo = 0, hi = 0;
    const bool has_lo = debug_req_hex(req, "lo", &lo) != 0;
    const bool has_hi = debug_req_hex(req, "hi", &hi) != 0;
    if (has_lo && has_hi) {
        // A new window discards the earlier records. A range with hi at or below lo is stored too,
        // but the reply then says armed false and adds a note.
        callret_reset(lo, hi);
        return (void)debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}", id, lo,
            hi, lo < hi ? "true" : "false",
            lo < hi ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    // The reply is built by hand, not by the error helper, so that it can show the window still in
    // force.
    if (has_lo && lo != 0)
        return (void)debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\","
            "\"hi\":\"0x%08X\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to "
            "stop; window left unchanged\"}",
            id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
    // Reached only for lo equal to 0 without hi, since a nonzero lo has been answered above.
    if (has_lo) {
        callret_reset(0, 0);
        return (void)debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
            "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}",
            id);
    }
    const uint64_t total = g_callret_seq;
    // Limits the dump to what the ring still holds; the loop then runs from the oldest held record
    // to the newest.
    const uint64_t n = total < PSX_CALLRET_RING_SIZE ? total : PSX_CALLRET_RING_SIZE;
    // The extra share of 512 bytes holds the header and the ending, and keeps the buffer from
    // being empty when nothing was recorded.
    const size_t cap = static_cast<size_t>(n + 1) * 512u;
    TextBuf b(cap);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    b.add(
        "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,"
        "\"entries\":[",
        id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi,
        static_cast<unsigned long long>(total));
    int emitted = 0;
    // An entry is started only with at least 600 bytes free. When n is 0 the loop does not run and
    // the ring is not touched.
    for (uint64_t s = total - n; s < total && cap - b.len() >= 600u; s++) {
        const PsxCallretRecord& e = g_callret_ring[s % PSX_CALLRET_RING_SIZE];
        if (!append_entry(b, emitted, [&] {
                return b.add(
                    "{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,"
                    "\"sp_b\":\"0x%08X\",\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%"
                    "08X\","
                    "\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%"
                    "08X\","
                    "\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,"
                    "\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,"
                    "\"last_func\":\"0x%08X\"}",
                    static_cast<unsigned long long>(e.cyc), e.f, e.pc, e.tgt, e.path, e.sp_b,
                    e.ra_b, e.s0_b, e.s3_b, e.pc_a, e.ra_a, e.sp_a, e.s0_a, e.s3_a, e.v0_a, e.bail,
                    e.rfe, e.esc, e.in_exc, e.dstatic, e.dblocks, e.dexc, e.last_func);
            }))
            break;
        emitted++;
    }
    // Unlike the other dumps here, this one sends no emitted count; the client counts the entries
    // itself.
    b.add("]}");
    b.send(id);
}
