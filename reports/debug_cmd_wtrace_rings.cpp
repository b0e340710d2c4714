// The all-writes ring, the value-transition ring and the call-focus ring.
#include <cstring>

#include "reports/debug_cmd_traces.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_trace_dump.h"
#include "reports/debug_trace_rings.h"

using namespace debug_trace_dump;

namespace {

// The same global rings that debug_cmd_wtrace.cpp uses. The unnamed namespace gives each file its
// own copy of this helper, so the two do not clash at link time.
DebugTraceRings& R() { return g_debug_trace_rings; }

// The whole object goes out in a single add, so its result covers the complete entry. The
// arguments must stay in the order of the format string.
bool emit_trans(TextBuf& b, const WtraceTransRecord& e) {
    return b.add(
        "{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\","
        "\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
        "\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
        static_cast<unsigned long long>(e.seq), e.addr, e.old, e.new_, e.pc, e.func, e.ra, e.sp,
        e.s0, e.s1, e.s2, e.s3, e.stk20, e.stk40, e.frame, e.w);
}

// Split into two adds. The first leaves the object open and the second closes it, so the second
// runs only if the first succeeded and false means an incomplete entry.
bool emit_call_focus(TextBuf& b, const CallFocusRecord& e) {
// A quoted eight-digit hex field. The compiler joins the neighbouring string literals into one
// format, and the macro is undefined after the function so that its short name does not reach
// other code.
#define H "\"0x%08X\""
    return b.add("{\"seq\":%llu,\"func\":" H ",\"ra\":" H ",\"pc\":" H ",\"frame\":%u,\"sp\":" H
                 ",\"v0\":" H ",\"v1\":" H ",\"a0\":" H ",\"a1\":" H ",\"a2\":" H ",\"a3\":" H
                 ",\"t0\":" H ",\"t1\":" H ",\"s0\":" H ",\"s1\":" H ",\"s2\":" H ",\"s3\":" H
                 ",\"stk10\":" H ",\"stk14\":" H ",\"stk18\":" H ",\"stk20\":" H ",\"stk40\":" H,
                 static_cast<unsigned long long>(e.seq), e.func, e.ra, e.pc, e.frame, e.sp, e.v0,
                 e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.s0, e.s1, e.s2, e.s3, e.stk10, e.stk14,
                 e.stk18, e.stk20, e.stk40) &&
           b.add(",\"obj\":" H ",\"obj10\":" H ",\"obj14\":" H ",\"obj18\":" H ",\"obj30\":" H
                 ",\"obj30_0\":%u,\"obj30_1\":%u,\"obj34\":%u,\"obj35\":%u,\"obj36\":%u,"
                 "\"obj37\":%u,\"obj38\":%u,\"obj3c\":" H ",\"obj40\":" H
                 ",\"obj44\":%u,\"obj45\":%u,\"obj46\":%u,\"obj49\":%u,\"obj4a\":%u,\"obj50\":%u,"
                 "\"obje0\":%u,\"obje3\":%u,\"obje4\":%u,\"obje5\":%u,\"obje6\":%u,\"obje8\":%u,"
                 "\"obje9\":%u,\"objea\":%u}",
                 e.obj, e.obj10, e.obj14, e.obj18, e.obj30, e.obj30_0, e.obj30_1, e.obj34, e.obj35,
                 e.obj36, e.obj37, e.obj38, e.obj3c, e.obj40, e.obj44, e.obj45, e.obj46, e.obj49,
                 e.obj4a, e.obj50, e.obje0, e.obje3, e.obje4, e.obje5, e.obje6, e.obje8, e.obje9,
                 e.objea);
#undef H
}

}  // namespace

extern "C" void handle_wtrace_all_reset(int id, const char*) {
    DebugTraceRings& r = R();
    reset_ring(r.s_wtrace_all, WTRACE_ALL_SIZE, &r.s_wtrace_all_seq, &r.s_wtrace_all_head);
    send_ok(id);
}

// Uses only the sequence counter, so no check for allocated storage is needed here.
extern "C" void handle_wtrace_all_stats(int id, const char*) {
    send_ring_stats(id, R().s_wtrace_all_seq, WTRACE_ALL_SIZE);
}

extern "C" void handle_wtrace_all_dump(int id, const char* req) {
    const DebugTraceRings& r = R();
    if (!r.s_wtrace_all) return debug_server_send_error(id, "wtrace_all not initialized");
    AddrWindow addr(req);
    unsigned count = static_cast<unsigned>(clamp_int(json_get_int(req, "count", 256), 1, 2048));
    // Filters by address alone; unlike handle_wtrace_dump, no frame window is applied.
    send_head_ring_dump(
        id, r.s_wtrace_all, WTRACE_ALL_SIZE, r.s_wtrace_all_head, r.s_wtrace_all_seq,
        json_get_int(req, "newest", 0) != 0, count, 200,
        [&](const WtraceAllRecord& e) { return addr.pass(e.addr); },
        [](TextBuf& b, const WtraceAllRecord& e) {
            // These records are shorter than those of the ranged trace: they carry the new value
            // but not the old one, and ra is the only register besides the pc.
            return b.add(
                "{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
                "\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                static_cast<unsigned long long>(e.seq), e.addr, e.new_, e.pc, e.ra, e.frame, e.w);
        });
}

extern "C" void handle_wtrace_trans_reset(int id, const char*) {
    DebugTraceRings& r = R();
    // No head index is passed because this ring has none: a record's slot follows from its
    // sequence number, as the dump below shows.
    reset_ring(r.s_wtrace_trans, WTRACE_TRANS_SIZE, &r.s_wtrace_trans_seq, nullptr);
    send_ok(id);
}

// The range count here belongs to the transition ring's own table, while env_ranges and env_error
// are the same fields that handle_wtrace_boot_stats reports.
extern "C" void handle_wtrace_trans_stats(int id, const char*) {
    const DebugTraceRings& r = R();
    uint64_t total = r.s_wtrace_trans_seq;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,"
        "\"newest_seq\":%llu,\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"}",
        id, static_cast<unsigned long long>(total), static_cast<int>(WTRACE_TRANS_SIZE),
        static_cast<unsigned long long>(total > WTRACE_TRANS_SIZE ? total - WTRACE_TRANS_SIZE : 0),
        static_cast<unsigned long long>(total ? total - 1 : 0), r.s_wtrace_trans_range_count,
        r.s_wtrace_env_ranges, r.s_wtrace_env_error);
}

// Walks the ring by sequence number, either forward from seq_lo or back from the newest record,
// and sends those in the address window.
extern "C" void handle_wtrace_trans_dump(int id, const char* req) {
    const DebugTraceRings& r = R();
    if (!r.s_wtrace_trans) return debug_server_send_error(id, "wtrace_trans not initialized");
    AddrWindow addr(req);
    int count = clamp_int(json_get_int(req, "count", 256), 1, 2048);
    bool newest = json_get_int(req, "newest", 0) != 0;
    // The count is at least 1, so the subtraction cannot wrap: the smallest limit is 448 - 192 =
    // 256. The buffer is 448 bytes larger than the limit, which leaves room for an entry begun
    // just below it and for the tail.
    const size_t limit = static_cast<size_t>(count) * 448u - 192u;
    TextBuf b(static_cast<size_t>(count) * 448u + 256u);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    uint64_t total = r.s_wtrace_trans_seq;
    uint64_t available = total < WTRACE_TRANS_SIZE ? total : WTRACE_TRANS_SIZE;
    // If 10 records were written to a ring of 4, 4 are available and the oldest is 6.
    uint64_t oldest = total - available;
    uint64_t start = oldest;
    // An absent seq_lo leaves the start at the oldest record. A value that has already been
    // overwritten moves up to the oldest, and one beyond the end becomes total, which gives zero
    // steps.
    if (req_u64(req, "seq_lo", &start)) start = clamp_u64(start, oldest, total);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
          static_cast<unsigned long long>(total), static_cast<unsigned long long>(available));
    int n = 0;
    // Going backwards, the walk covers all available records and seq_lo plays no part.
    uint64_t steps = newest ? available : total - start;
    for (uint64_t i = 0; i < steps && n < count && b.len() < limit; i++) {
        uint64_t s = newest ? total - 1 - i : start + i;
        // The remainder turns a sequence number into its slot, which holds as long as the writer
        // places records in the same way.
        const WtraceTransRecord& e = r.s_wtrace_trans[s % WTRACE_TRANS_SIZE];
        if (!addr.pass(e.addr)) continue;
        if (!append_entry(b, n, [&] { return emit_trans(b, e); })) break;
        n++;
    }
    b.add("],\"emitted\":%d}", n);
    b.send(id);
}

extern "C" void handle_call_focus_reset(int id, const char*) {
    DebugTraceRings& r = R();
    reset_ring(r.s_call_focus, CALL_FOCUS_SIZE, &r.s_call_focus_seq, nullptr);
    send_ok(id);
}

extern "C" void handle_call_focus_stats(int id, const char*) {
    send_ring_stats(id, R().s_call_focus_seq, CALL_FOCUS_SIZE);
}

// Sends the records that lie in three windows at once: sequence, function and frame. Each window
// includes its lower bound and excludes its upper one.
extern "C" void handle_call_focus_dump(int id, const char* req) {
    const DebugTraceRings& r = R();
    if (!r.s_call_focus) return debug_server_send_error(id, "call_focus not initialized");
    uint64_t total = r.s_call_focus_seq;
    uint64_t available = total < CALL_FOCUS_SIZE ? total : CALL_FOCUS_SIZE;
    uint64_t oldest = total - available;
    uint64_t seq_lo = oldest, seq_hi = total;
    req_u64(req, "seq_lo", &seq_lo);
    req_u64(req, "seq_hi", &seq_hi);
    // Both ends are forced into the range the ring still holds, so the walk never asks for a
    // sequence number that is too old or not yet written.
    seq_lo = clamp_u64(seq_lo, oldest, total);
    seq_hi = clamp_u64(seq_hi, oldest, total);
    // Kept in 64 bits so that the exclusive upper bound for one function cannot wrap: 0xFFFFFFFF +
    // 1 stays 0x100000000 instead of becoming 0.
    uint64_t func_lo = 0, func_hi = 0xFFFFFFFFu;
    uint32_t func = 0;
    // A single func wins over func_lo and func_hi, which are read only when it is absent. It
    // becomes a window one address wide.
    if (debug_req_hex(req, "func", &func)) {
        func_lo = func;
        func_hi = static_cast<uint64_t>(func) + 1;
    } else {
        func_lo = req_hex_or(req, "func_lo", 0);
        func_hi = req_hex_or(req, "func_hi", 0xFFFFFFFFu);
    }
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    req_u64(req, "frame_lo", &frame_lo);
    req_u64(req, "frame_hi", &frame_hi);
    int count = clamp_int(json_get_int(req, "count", 128), 1, 512);
    bool newest = json_get_int(req, "newest", 0) != 0;
    // For a count of 1 this is 256, so it cannot wrap. The buffer goes 1280 bytes beyond it, for
    // the last entry and the tail.
    const size_t limit = static_cast<size_t>(count) * 1280u - 1024u;
    TextBuf b(static_cast<size_t>(count) * 1280u + 256u);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    b.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,"
        "\"seq_hi\":%llu,\"entries\":[",
        id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(available),
        static_cast<unsigned long long>(oldest), static_cast<unsigned long long>(seq_lo),
        static_cast<unsigned long long>(seq_hi));
    int n = 0;
    // Reversed bounds, such as seq_lo 9 and seq_hi 5, give no steps; the plain unsigned difference
    // would be enormous.
    uint64_t steps = seq_hi > seq_lo ? seq_hi - seq_lo : 0;
    for (uint64_t i = 0; i < steps && n < count && b.len() < limit; i++) {
        // With seq_lo 6 and seq_hi 10, newest visits 9, 8, 7, 6, and otherwise the order is 6 to
        // 9.
        uint64_t s = newest ? seq_hi - 1 - i : seq_lo + i;
        const CallFocusRecord& e = r.s_call_focus[s % CALL_FOCUS_SIZE];
        if (e.seq != s) continue;  // overwritten or never written
        if (e.func < func_lo || e.func >= func_hi || e.frame < frame_lo || e.frame >= frame_hi)
            continue;
        if (!append_entry(b, n, [&] { return emit_call_focus(b, e); })) break;
        // Only entries written count towards the limit, so a narrow filter may scan the whole
        // window to fill the reply.
        n++;
    }
    b.add("],\"emitted\":%d}", n);
    b.send(id);
}
