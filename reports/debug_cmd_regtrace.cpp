// The I/O register trace over armed ranges, the trace of every I/O access
// and the saved-register trace.
#include <cstring>

#include "reports/debug_cmd_traces.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_trace_dump.h"
#include "reports/debug_trace_rings.h"

using namespace debug_trace_dump;

namespace {

// Shorthand for the shared trace rings. It returns a reference, so what the arm and clear handlers
// change here is what the dumps read.
DebugTraceRings& R() { return g_debug_trace_rings; }

// Writes one record as a closed JSON object. At its longest, with a 20-digit seq and ten-digit
// frame and w, it is 350 characters, within the 512 bytes mmio_dump plans for an entry. Redo that
// sum when adding a field.
bool emit_mmio(TextBuf& b, const MmioTraceRecord& e) {
    return b.add(
        "{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\","
        "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"frame\":%u,\"w\":%u}",
        static_cast<unsigned long long>(e.seq), e.addr, e.val, e.func, e.pc, e.cpu_pc, e.ra, e.sp,
        e.a0, e.a1, e.a2, e.a3, e.sr, e.epc, e.i_stat, e.i_mask, e.frame, e.w);
}

// The register-trace and I/O-trace dump. The count is held to what fits the
// reply budget at 512 bytes an entry, so a large count still gets one
// closed line instead of none.
void mmio_dump(int id, const char* req, const MmioTraceRecord* ring, uint32_t head, uint64_t total,
               const char* missing) {
    // Both traces come through here, so the caller supplies the error text that names its own
    // ring.
    if (!ring) return debug_server_send_error(id, missing);
    uint32_t want = 0;
    // The address is compared as given, with no mask, so it has to be written in the form the
    // records hold. Without addr, records for all addresses pass.
    const bool one_addr = debug_req_hex(req, "addr", &want) != 0;
    FrameWindow frame(req);
    size_t room = debug_reply_room();
    // Sets aside 256 bytes for the text around the entries. A room of 65536 gives (65536 - 256) /
    // 512 = 127 entries. The test comes first because room is unsigned and a small one would wrap
    // in the subtraction; in that case one entry is still tried.
    int fit = room > 512u + 256u ? static_cast<int>((room - 256u) / 512u) : 1;
    // The default of 65536 asks for as much as possible; the ring size and then the reply budget
    // bring it down.
    int count = clamp_int(json_get_int(req, "count", 65536), 1, static_cast<int>(MMIO_TRACE_SIZE));
    if (count > fit) count = fit;
    send_head_ring_dump(
        id, ring, MMIO_TRACE_SIZE, head, total, json_get_int(req, "newest", 0) != 0,
        static_cast<unsigned>(count), 512,
        [&](const MmioTraceRecord& e) {
            return (!one_addr || e.addr == want) && frame.pass(e.frame);
        },
        emit_mmio);
}

// Appends in two steps, and the first leaves the object open. A false result can therefore mean a
// half-written entry, which is why the dump calls this through append_entry. The two parts reach
// at most 700 characters together, a figure the buffer sizing in handle_sreg_trace_dump has to
// cover.
bool emit_sreg(TextBuf& b, const SregTraceRecord& e) {
#define H "\"0x%08X\""
    return b.add("{\"seq\":%llu,\"tcb\":" H ",\"func\":" H ",\"ra\":" H ",\"sp\":" H ",\"s0\":" H
                 ",\"s1\":" H ",\"s2\":" H ",\"s3\":" H ",\"s4\":" H ",\"s5\":" H ",\"s6\":" H
                 ",\"s7\":" H ",\"prev_s0\":" H ",\"prev_s1\":" H ",\"prev_s2\":" H
                 ",\"prev_s3\":" H ",\"a0\":" H ",\"a1\":" H ",\"a2\":" H ",\"a3\":" H,
                 static_cast<unsigned long long>(e.seq), e.tcb, e.func, e.ra, e.sp, e.s0, e.s1,
                 e.s2, e.s3, e.s4, e.s5, e.s6, e.s7, e.prev_s0, e.prev_s1, e.prev_s2, e.prev_s3,
                 e.a0, e.a1, e.a2, e.a3) &&
           b.add(",\"stk10\":" H ",\"stk14\":" H ",\"stk18\":" H ",\"stk1c\":" H ",\"stk20\":" H
                 ",\"stk28\":" H ",\"stk40\":" H ",\"task_ptr\":" H ",\"task_state\":" H
                 ",\"task_mode\":" H ",\"task_submode\":" H ",\"frame\":%u,\"reason\":%u}",
                 e.stk10, e.stk14, e.stk18, e.stk1c, e.stk20, e.stk28, e.stk40, e.task_ptr,
                 e.task_state, e.task_mode, e.task_submode, e.frame, e.reason);
}

// A shorter form of the record for the neighbours of a match, at most 437 characters, below the
// 640 that handle_sreg_trace_find plans for each.
bool emit_sreg_window(TextBuf& b, const SregTraceRecord& e) {
    return b.add("{\"seq\":%llu,\"frame\":%u,\"tcb\":" H ",\"func\":" H ",\"ra\":" H ",\"sp\":" H
                 ",\"s0\":" H ",\"s1\":" H ",\"s2\":" H ",\"s3\":" H ",\"prev_s0\":" H
                 ",\"prev_s1\":" H ",\"stk10\":" H ",\"stk14\":" H ",\"stk18\":" H ",\"stk1c\":" H
                 ",\"stk20\":" H ",\"stk40\":" H ",\"task_state\":" H ",\"task_mode\":" H
                 ",\"reason\":%u}",
                 static_cast<unsigned long long>(e.seq), e.frame, e.tcb, e.func, e.ra, e.sp, e.s0,
                 e.s1, e.s2, e.s3, e.prev_s0, e.prev_s1, e.stk10, e.stk14, e.stk18, e.stk1c,
                 e.stk20, e.stk40, e.task_state, e.task_mode, e.reason);
#undef H
}

// A slot holds sequence s only while its stored seq says so.
const SregTraceRecord* sreg_at(uint64_t s) {
    // Sequences s and s + SREG_TRACE_SIZE share a slot, so the position alone does not prove which
    // record is there. Callers must handle the null and skip that sequence.
    const SregTraceRecord& e = R().s_sreg_trace[s % SREG_TRACE_SIZE];
    return e.seq == s ? &e : nullptr;
}

}  // namespace

// Appends one range to the armed list. Ranges are not merged or checked against those already
// there, so arming the same one twice uses two slots.
extern "C" void handle_rtrace_arm(int id, const char* req) {
    DebugTraceRings& r = R();
    if (r.s_mmio_rtrace_range_count >= MMIO_RTRACE_RANGES_MAX)
        return debug_server_send_error(id, "max ranges reached");
    uint32_t lo = 0, hi = 0;
    if (!debug_req_hex(req, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!debug_req_hex(req, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    // The slot is taken after both bounds have been read, so a request missing lo or hi uses up
    // none.
    int slot = r.s_mmio_rtrace_range_count++;
    r.s_mmio_rtrace_ranges[slot] = TraceRange{lo & kPhys, hi & kPhys};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                          id, slot, lo & kPhys, hi & kPhys);
}

extern "C" void handle_rtrace_ranges(int id, const char*) {
    const DebugTraceRings& r = R();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id,
                          r.s_mmio_rtrace_range_count);
    for (int i = 0; i < r.s_mmio_rtrace_range_count; i++) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i,
                              r.s_mmio_rtrace_ranges[i].lo, r.s_mmio_rtrace_ranges[i].hi);
    }
    debug_server_send_line("]}");
}

// Derives the sequence span from the counter alone. At ten records past capacity, oldest_seq is 10
// and newest_seq is total - 1. An empty ring and a ring with one record both report 0 and 0, so
// total is what tells them apart.
extern "C" void handle_rtrace_stats(int id, const char*) {
    const DebugTraceRings& r = R();
    uint64_t total = r.s_mmio_rtrace_seq;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,"
        "\"newest_seq\":%llu,\"ranges\":%d}",
        id, static_cast<unsigned long long>(total), static_cast<int>(MMIO_TRACE_SIZE),
        static_cast<unsigned long long>(total > MMIO_TRACE_SIZE ? total - MMIO_TRACE_SIZE : 0),
        static_cast<unsigned long long>(total ? total - 1 : 0), r.s_mmio_rtrace_range_count);
}

extern "C" void handle_rtrace_dump(int id, const char* req) {
    const DebugTraceRings& r = R();
    mmio_dump(id, req, r.s_mmio_rtrace, r.s_mmio_rtrace_head, r.s_mmio_rtrace_seq,
              "rtrace not initialized");
}

// Empties the captured records but leaves the armed ranges in place, so they need not be armed
// again.
extern "C" void handle_rtrace_clear(int id, const char*) {
    DebugTraceRings& r = R();
    reset_ring(r.s_mmio_rtrace, MMIO_TRACE_SIZE, &r.s_mmio_rtrace_seq, &r.s_mmio_rtrace_head);
    send_ok(id);
}

// Same dump, filters and reply limits as handle_rtrace_dump, but over the separate ring for all
// I/O accesses.
extern "C" void handle_mmio_dump(int id, const char* req) {
    const DebugTraceRings& r = R();
    mmio_dump(id, req, r.s_mmio_trace, r.s_mmio_trace_head, r.s_mmio_trace_seq,
              "mmio trace not initialized");
}

extern "C" void handle_mmio_clear(int id, const char*) {
    DebugTraceRings& r = R();
    reset_ring(r.s_mmio_trace, MMIO_TRACE_SIZE, &r.s_mmio_trace_seq, &r.s_mmio_trace_head);
    send_ok(id);
}

extern "C" void handle_sreg_trace_stats(int id, const char*) {
    uint64_t total = R().s_sreg_trace_seq;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id,
        static_cast<unsigned long long>(total),
        static_cast<unsigned long long>(total < SREG_TRACE_SIZE ? total : SREG_TRACE_SIZE),
        SREG_TRACE_SIZE);
}

extern "C" void handle_sreg_trace_clear(int id, const char*) {
    DebugTraceRings& r = R();
    std::memset(r.s_sreg_trace, 0, sizeof(SregTraceRecord) * SREG_TRACE_SIZE);
    // s_sreg_last is wiped along with the ring, so values held there from before the clear do not
    // carry over into the new trace.
    std::memset(r.s_sreg_last, 0, sizeof r.s_sreg_last);
    r.s_sreg_trace_seq = 0;
    send_ok(id);
}

// Lists records that pass the tcb, function and frame filters, from a starting sequence up to the
// newest. The reply is built whole in one buffer and sent at the end, so running out of memory can
// still be answered with a plain error.
extern "C" void handle_sreg_trace_dump(int id, const char* req) {
    // The lower bound of 1 also protects the size sum below: 1 * 1024 - 768 is 256, while a count
    // of 0 would wrap.
    int count = clamp_int(json_get_int(req, "count", 256), 1, 4096);
    bool newest = json_get_int(req, "newest", 0) != 0;
    uint64_t total = R().s_sreg_trace_seq;
    uint64_t available = total < SREG_TRACE_SIZE ? total : SREG_TRACE_SIZE;
    uint64_t oldest = total - available;
    uint32_t tcb = 0;
    const bool by_tcb = debug_req_hex(req, "tcb", &tcb) != 0;
    // The function range excludes func_hi, while the frame range below includes frame_hi. To pick
    // a single function, pass its address as func_lo and the address plus one as func_hi.
    uint32_t func_lo = 0, func_hi = 0xFFFFFFFFu;
    // Set by the presence of a filter key, whatever its value. It matters for the starting point:
    // matches may lie further back than the last count records, so a filtered dump searches from
    // the oldest.
    bool filtered = by_tcb;
    filtered |= debug_req_hex(req, "func_lo", &func_lo) != 0;
    filtered |= debug_req_hex(req, "func_hi", &func_hi) != 0;
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    filtered |= req_u64(req, "frame_lo", &frame_lo) != 0;
    filtered |= req_u64(req, "frame_hi", &frame_hi) != 0;
    uint64_t start = 0;
    // An explicit seq_lo wins over both defaults and is clamped to what the ring still covers; one
    // past the end becomes total and gives an empty list.
    if (req_u64(req, "seq_lo", &start))
        start = clamp_u64(start, oldest, total);
    else if (filtered)
        start = oldest;
    else
        start = total > static_cast<uint64_t>(count) + oldest ? total - count : oldest;
    // Entries stop being added at this length, which leaves 1024 bytes of the buffer for a last
    // entry of up to 700 characters and the closing text.
    const size_t limit = static_cast<size_t>(count) * 1024u - 768u;
    TextBuf b(static_cast<size_t>(count) * 1024u + 256u);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    b.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,"
        "\"entries\":[",
        id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(available),
        static_cast<unsigned long long>(oldest));
    int n = 0;
    // Both directions cover the same range from start to total - 1. With newest set, the walk runs
    // backwards from the end, so seq_lo then acts as the lower bound.
    for (uint64_t i = 0; i < total - start && n < count && b.len() < limit; i++) {
        const SregTraceRecord* e = sreg_at(newest ? total - 1 - i : start + i);
        if (!e || (by_tcb && e->tcb != tcb) || e->func < func_lo || e->func >= func_hi ||
            e->frame < frame_lo || e->frame > frame_hi)
            continue;
        // A failed append ends the list early, but the reply is still closed below, and emitted
        // tells how many entries it holds.
        if (!append_entry(b, n, [&] { return emit_sreg(b, *e); })) break;
        n++;
    }
    b.add("],\"emitted\":%d}", n);
    b.send(id);
}

namespace {

// Compares whole addresses, top bits included, so a func stored in a masked form would not match.
bool is_yield_routine(uint32_t func) {
    return func == 0x800223E0u || func == 0x800171D4u || func == 0x8005B40Cu;
}

}  // namespace

// Finds the first record that passes the filters and replies with the records around it. By
// default it wants one of the yield routines with both s0 and s1 zero; yield_only=0 and zero=0
// lift those two conditions.
extern "C" void handle_sreg_trace_find(int id, const char* req) {
    uint64_t total = R().s_sreg_trace_seq;
    if (total == 0)
        return (void)debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
    uint64_t available = total < SREG_TRACE_SIZE ? total : SREG_TRACE_SIZE;
    uint64_t oldest = total - available;
    uint32_t tcb = 0;
    const bool by_tcb = debug_req_hex(req, "tcb", &tcb) != 0;
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    req_u64(req, "frame_lo", &frame_lo);
    req_u64(req, "frame_hi", &frame_hi);
    const bool yield_only = json_get_int(req, "yield_only", 1) != 0;
    const bool zero = json_get_int(req, "zero", 1) != 0;
    const bool newest = json_get_int(req, "newest", 0) != 0;
    const SregTraceRecord* match = nullptr;
    // Stops at the first hit, so newest decides whether that is the oldest or the latest matching
    // record.
    for (uint64_t i = 0; i < available && !match; i++) {
        const SregTraceRecord* e = sreg_at(newest ? total - 1 - i : oldest + i);
        if (!e || (by_tcb && e->tcb != tcb) || e->frame < frame_lo || e->frame > frame_hi ||
            (yield_only && !is_yield_routine(e->func)) || (zero && (e->s0 || e->s1)))
            continue;
        match = e;
    }
    char head[256];
    // Both outcomes share this opening, which is left unclosed after found for either reply to
    // complete.
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,"
                  "\"found\":%s",
                  id, static_cast<unsigned long long>(total),
                  static_cast<unsigned long long>(available),
                  static_cast<unsigned long long>(oldest), match ? "true" : "false");
    if (!match) return (void)debug_server_send_fmt("%s,\"entries\":[]}", head);
    int window = clamp_int(json_get_int(req, "window", 24), 0, 80);
    // Room for the match and window records on each side. A window of 24 gives 49 * 640 = 31360
    // bytes, and the buffer adds 512 so an entry begun near the limit can still finish.
    const size_t limit = static_cast<size_t>(2 * window + 1) * 640u;
    TextBuf b(limit + 512u);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    uint64_t m = match->seq;
    // The window is cut at the ends of the ring. With match 100, window 24, oldest 0 and total
    // 110, it runs from 76 to 109. Adding window to oldest, not subtracting it from the match,
    // avoids an unsigned wrap for early matches.
    uint64_t lo = m > oldest + window ? m - window : oldest;
    uint64_t hi = m + window + 1 < total ? m + window + 1 : total;
    b.add("%s,\"match_seq\":%llu,\"match_frame\":%u,\"entries\":[", head,
          static_cast<unsigned long long>(m), match->frame);
    int n = 0;
    for (uint64_t s = lo; s < hi && b.len() + 128u < limit; s++) {
        const SregTraceRecord* e = sreg_at(s);
        // Of the search filters, just tcb applies to the neighbours. Skipped records are not
        // replaced by others further out, so the list can be shorter than twice the window plus
        // one.
        if (!e || (by_tcb && e->tcb != tcb)) continue;
        if (!append_entry(b, n, [&] { return emit_sreg_window(b, *e); })) break;
        n++;
    }
    b.add("]}");
    b.send(id);
}
