// The thread and restore traces and the live context rings of the guest
// core and the dispatcher, as debug commands.
#include "reports/debug_cmd_threads.h"

#include <cstring>

#include "reports/debug_reply_text.h"
#include "diagnostics/debug_ring_window.h"
#include "diagnostics/debug_thread_traces.h"
#include "runtime/core/bus.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/dispatch/fntrace.h"

namespace {

// Shared by the thread trace and the restore trace. The record with sequence number s lies in slot
// s % kTraceRing, so a record is overwritten after this many newer ones.
constexpr uint64_t kTraceRing = DEBUG_THREAD_TRACE_RING;

// Appends one thread record as a JSON object and passes on whether the append succeeded, so the
// caller can count just the entries that went in. The registers appear twice, once plain and once
// with a saved_ prefix, and come from separate fields of the record. The arguments must stay in
// the order of the format.
bool add_thread_entry(DebugReplyText& t, bool first, const DebugThreadTraceRecord& e) {
    return t.add(
        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\","
        "\"target_tcb\":\"0x%08X\",\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\","
        "\"current_ptr\":\"0x%08X\",\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\","
        "\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
        "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
        "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
        "\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\",\"saved_a2\":\"0x%08X\","
        "\"saved_a3\":\"0x%08X\",\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\","
        "\"saved_s2\":\"0x%08X\",\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\","
        "\"saved_ra\":\"0x%08X\",\"saved_pc\":\"0x%08X\",\"saved_sr\":\"0x%08X\","
        "\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\","
        "\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
        "\"in_exc\":%u}",
        first ? "" : ",", debug_ull(e.seq), e.kind, debug_thread_event_name(e.kind), e.current_tcb,
        e.target_tcb, e.current_state, e.target_state, e.current_ptr, e.target_pc, e.func,
        e.store_pc, e.ra, e.sp, e.a[0], e.a[1], e.a[2], e.a[3], e.s[0], e.s[1], e.s[2], e.s[3],
        e.sr, e.epc, e.saved_a[0], e.saved_a[1], e.saved_a[2], e.saved_a[3], e.saved_s[0],
        e.saved_s[1], e.saved_s[2], e.saved_s[3], e.saved_sp, e.saved_ra, e.saved_pc, e.saved_sr,
        e.task_ptr, e.task_state, e.task_mode, e.task_submode, e.istat, e.imask, e.frame, e.in_exc);
}

// The restore counterpart of add_thread_entry, with the same rule for the comma and the result.
// The window handler counts by that result, while the plain dump ignores it.
bool add_restore_entry(DebugReplyText& t, bool first, const DebugRestoreTraceRecord& e) {
    return t.add(
        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\","
        "\"cpu_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,"
        "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
        "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
        first ? "" : ",", debug_ull(e.seq), e.kind, debug_restore_event_name(e.kind), e.jmp,
        e.target, e.cpu_pc, e.func, e.store_pc, e.byte_seq, e.ra, e.sp, e.v0, e.v1, e.a[0], e.a[1],
        e.a[2], e.a[3], e.s0, e.s1, e.sr, e.epc, e.istat, e.imask, e.frame, e.in_exc);
}

// The conditions of a thread trace request, joined by AND. Each value has its own has_ flag
// because 0 is a legitimate value to search for and cannot double as "not given".
struct ThreadFilter {
    // Set when the request really narrows the selection; the handler uses it to decide where its
    // scan begins.
    bool any = false;
    uint64_t kind = 0, current = 0, target = 0, tcb = 0;
    bool has_kind = false, has_current = false, has_target = false, has_tcb = false;
    // Both ends are inclusive, and the defaults admit every 32-bit frame number, so the range test
    // needs no flag.
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;

    bool pass(const DebugThreadTraceRecord& e) const {
        if (has_kind && e.kind != kind) return false;
        if (has_current && e.current_tcb != current) return false;
        if (has_target && e.target_tcb != target) return false;
        // Matches a thread on either side of the event, so one request finds the switches away
        // from it as well as those to it.
        if (has_tcb && e.current_tcb != tcb && e.target_tcb != tcb) return false;
        return e.frame >= frame_lo && e.frame <= frame_hi;
    }
};

// Fills the filter from the request. The frame bounds depend on an absent field leaving the
// default in place.
ThreadFilter read_filter(const char* req) {
    ThreadFilter f;
    f.has_kind = debug_req_number(req, "kind", &f.kind);
    f.has_current = debug_req_number(req, "current_tcb", &f.current);
    f.has_target = debug_req_number(req, "target_tcb", &f.target);
    f.has_tcb = debug_req_number(req, "tcb", &f.tcb);
    const bool lo = debug_req_number(req, "frame_lo", &f.frame_lo);
    const bool hi = debug_req_number(req, "frame_hi", &f.frame_hi);
    // A frame bound equal to its default does not count as a filter. A request with frame_lo 0
    // therefore still gets the newest records instead of a scan from the oldest one.
    f.any = f.has_kind || f.has_current || f.has_target || f.has_tcb || (lo && f.frame_lo != 0) ||
            (hi && f.frame_hi != 0xFFFFFFFFu);
    return f;
}

}  // namespace

// Returns up to count thread records that pass the filter, starting at seq_lo if given. The work
// is done in three steps: find the range of sequence numbers still held, choose a start inside it,
// then scan until enough entries are out.
extern "C" void handle_thread_trace(int id, const char* req) {
    const DebugThreadTraces& tr = g_debug_thread_traces;
    // An unallocated ring counts as empty. The total of 0 makes the loop below run zero times, so
    // the null pointer is not followed.
    const uint64_t total = tr.s_thread_trace ? tr.s_thread_trace_seq : 0;
    const uint64_t available = total < kTraceRing ? total : kTraceRing;
    // The lowest sequence number not yet overwritten. With a ring of 100 slots and a total of 250,
    // the ring holds 150 to 249 and oldest is 150.
    const uint64_t oldest = total - available;
    uint64_t count = uint64_t(debug_clamp(json_get_int(req, "count", 200), 0, 2048));
    if (count > available) count = available;
    const bool newest = json_get_int(req, "newest", 0) != 0;
    const ThreadFilter filter = read_filter(req);
    uint64_t seq_lo = 0, start;
    if (debug_req_number(req, "seq_lo", &seq_lo)) {
        // Pulls the start into the range still held. With oldest 150 and total 250, a seq_lo of 20
        // starts at 150, and one of 300 starts at 250, which leaves count at 0 and gives an empty
        // list.
        start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
        if (count > total - start) count = total - start;
    } else {
        // Without a filter the newest count records are the answer. With one, matches may be rare
        // and old, so the scan has to cover the whole ring.
        start = filter.any ? oldest : total - count;
    }
    DebugReplyText t(count * 1152 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
          debug_ull(total), debug_ull(available));
    unsigned emitted = 0;
    // Ends at the edge of the range, at count matches, or when fewer than 896 bytes are free,
    // whichever comes first. Records the filter rejects use up a step but not the count.
    for (uint64_t k = 0; k < total - start && emitted < count && t.room() >= 896; k++) {
        // With newest set, the scan runs down from the last record. For total 250, seq_lo 160 and
        // count 5 it gives 249 to 245, and otherwise 160 to 164.
        const uint64_t s = newest ? total - 1 - k : start + k;
        const DebugThreadTraceRecord& e = tr.s_thread_trace[s % kTraceRing];
        if (filter.pass(e) && add_thread_entry(t, emitted == 0, e)) emitted++;
    }
    // The number emitted is known only after the scan, so it follows the list. oldest_seq tells
    // the client how far back a later seq_lo can reach.
    t.add("],\"emitted\":%u,\"oldest_seq\":%llu}", emitted, debug_ull(oldest));
    t.send();
}

// Empties the thread trace and leaves the restore trace as it is. Resetting the sequence number is
// what makes the ring count as empty, since the dump derives the held range from it; numbers seen
// by a client before the clear no longer apply.
extern "C" void handle_thread_trace_clear(int id, const char*) {
    DebugThreadTraces& tr = g_debug_thread_traces;
    if (tr.s_thread_trace)
        std::memset(tr.s_thread_trace, 0, kTraceRing * sizeof *tr.s_thread_trace);
    tr.s_thread_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Dumps the newest records of the restore trace, oldest first and without a filter. A count of 0
// is accepted and returns just the totals.
extern "C" void handle_restore_trace(int id, const char* req) {
    const DebugThreadTraces& tr = g_debug_thread_traces;
    const uint64_t total = tr.s_restore_trace ? tr.s_restore_trace_seq : 0;
    const uint64_t available = total < kTraceRing ? total : kTraceRing;
    const uint64_t count = uint64_t(debug_clamp(json_get_int(req, "count", 200), 0, 65536));
    const uint64_t n = count < available ? count : available;
    DebugReplyText t(n * 640 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
          debug_ull(total), debug_ull(available));
    // The start total - n cannot wrap, as n is at most available. With a total of 250 and n of 3,
    // the records 247, 248 and 249 are read.
    for (uint64_t k = 0; k < n; k++)
        add_restore_entry(t, k == 0, tr.s_restore_trace[(total - n + k) % kTraceRing]);
    t.add("]}");
    t.send();
}

// Returns the restore records whose byte_seq lies around a given one. The position in the ring
// says nothing about byte_seq here, so the whole held range is scanned and each record is tested.
extern "C" void handle_restore_trace_window(int id, const char* req) {
    const int byte_seq = json_get_int(req, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    const int before = json_get_int(req, "before", 8);
    const int after = json_get_int(req, "after", 16);
    // A negative before counts as 0, and the lower end stops at 0. With the defaults, byte_seq 100
    // gives the window 92 to 116, and byte_seq 5 gives 0 to 21.
    const int64_t lo = before < 0 ? byte_seq : before >= byte_seq ? 0 : byte_seq - before;
    // Added in 64 bits, since a large byte_seq plus a large after would overflow int.
    const int64_t hi = after < 0 ? byte_seq : int64_t(byte_seq) + after;
    const DebugThreadTraces& tr = g_debug_thread_traces;
    const uint64_t total = tr.s_restore_trace ? tr.s_restore_trace_seq : 0;
    const uint64_t available = total < kTraceRing ? total : kTraceRing;
    // The number of matches is not known before the scan, so the reply gets a fixed 4 MiB instead
    // of a size computed from a count.
    DebugReplyText t(4u << 20);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[",
          id, debug_ull(total), debug_ull(available), byte_seq);
    unsigned emitted = 0;
    // Stops once the text is within 512 bytes of the 4 MiB, so a very wide window may yield fewer
    // entries than match.
    for (uint64_t s = total - available; s < total && t.used() < 0x3FFE00; s++) {
        const DebugRestoreTraceRecord& e = tr.s_restore_trace[s % kTraceRing];
        if (e.byte_seq >= lo && e.byte_seq <= hi && add_restore_entry(t, emitted == 0, e))
            emitted++;
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

// Same steps as handle_thread_trace_clear, applied to the restore trace alone.
extern "C" void handle_restore_trace_clear(int id, const char*) {
    DebugThreadTraces& tr = g_debug_thread_traces;
    if (tr.s_restore_trace)
        std::memset(tr.s_restore_trace, 0, kTraceRing * sizeof *tr.s_restore_trace);
    tr.s_restore_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Lists the newest saves and restores of thread contexts, oldest first. The ring belongs to the
// scheduler and is read through its accessor by sequence number, not by slot index.
extern "C" void handle_thread_ctx_ring(int id, const char* req) {
    const uint64_t total = psx_thread_ctx_ring_seq();
    const uint64_t available = total < PSX_THREAD_CTX_RING_SIZE ? total : PSX_THREAD_CTX_RING_SIZE;
    const uint64_t count = uint64_t(debug_clamp(json_get_int(req, "count", 64), 0, 256));
    const uint64_t n = count < available ? count : available;
    DebugReplyText t(n * 256 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
          debug_ull(total), debug_ull(available));
    for (uint64_t k = 0; k < n; k++) {
        PsxThreadCtxRecord e;
        // The record is filled in by the accessor, so it may be used only after a successful call;
        // a refused sequence number is passed over.
        if (!psx_thread_ctx_ring_get(total - n + k, &e)) continue;
        t.add(
            "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\","
            "\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"sr\":\"0x%08X\","
            "\"epc\":\"0x%08X\"}",
            k ? "," : "", e.seq, e.frame, e.kind ? "restore" : "save", e.tcb, e.resume_pc, e.sp,
            e.ra, e.sr, e.epc);
    }
    t.add("]}");
    t.send();
}

// Lists interrupt context records, optionally limited to a range of frames. Here count limits the
// records examined, not those returned: with count 128 and three of them inside the frame range,
// three entries come back.
extern "C" void handle_irqctx_ring(int id, const char* req) {
    const uint64_t total = psx_irqctx_seq();
    const uint64_t available = total < PSX_IRQCTX_RING_SIZE ? total : PSX_IRQCTX_RING_SIZE;
    const int count = debug_clamp(json_get_int(req, "count", 128), 1, 4096);
    const int frame_lo = json_get_int(req, "frame_lo", -1);
    const int frame_hi = json_get_int(req, "frame_hi", -1);
    const uint64_t examined = uint64_t(count) < available ? uint64_t(count) : available;
    DebugReplyText t(examined * 410 + 512);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, debug_ull(total));
    unsigned emitted = 0;
    // The 512 bytes beyond examined * 410 are kept as a reserve for the last entry and the closing
    // text, so the loop ends when the main part is used up.
    for (uint64_t k = 0; k < examined && t.used() < examined * 410; k++) {
        PsxIrqCtxRecord e;
        if (!psx_irqctx_get(total - examined + k, &e)) continue;
        // A negative bound means not given. That test must precede the cast, because -1 as
        // uint32_t is 4294967295 and as a lower bound would reject practically every frame.
        if ((frame_lo >= 0 && e.frame < uint32_t(frame_lo)) ||
            (frame_hi >= 0 && e.frame > uint32_t(frame_hi)))
            continue;
        // Several keys differ from the record's field names: vblank carries line0, d44 carries
        // game_word, take_pc carries tried_pc, real_epc carries epc and pump_site carries site. An
        // entry is counted only when the append succeeded.
        if (t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\","
                  "\"cdrom_active\":%u,\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\","
                  "\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\",\"real_epc\":\"0x%08X\","
                  "\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
                  "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\","
                  "\"v1_saved\":\"0x%08X\",\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\","
                  "\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u}",
                  emitted ? "," : "", debug_ull(e.seq), debug_ull(e.cycle), e.frame, e.line0,
                  e.game_word, e.cd_dma_active, int32_t(e.dma_depth), e.sr, e.istat, e.imask,
                  e.tried_pc, e.epc, e.exit_pc, e.reason, e.same_thread, e.restored, e.v0_exit,
                  e.v0_saved, e.v1_exit, e.v1_saved, e.ra_exit, e.ra_saved, e.restore_escapes, e.sp,
                  e.site))
            emitted++;
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

// Dumps the newest stack pointer records, oldest first, straight from the global ring. The keys
// target, ra and tcb are taken from the fields address, r31 and thread.
extern "C" void handle_sp_ring(int id, const char* req) {
    const uint64_t total = g_spdom_seq;
    const uint64_t count = uint64_t(debug_clamp(json_get_int(req, "count", 64), 1, 512));
    // The index below starts at total - n, so the helper's n must not exceed total, or the
    // subtraction would wrap.
    const uint64_t n = debug_ring::newest(total, PSX_SPDOM_RING_SIZE, count).n;
    DebugReplyText t(n * 224 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, debug_ull(total));
    for (uint64_t k = 0; k < n; k++) {
        const PsxSpDomainEntry& e = g_spdom_ring[(total - n + k) % PSX_SPDOM_RING_SIZE];
        t.add(
            "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\","
            "\"new_sp\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
            k ? "," : "", debug_ull(e.seq), debug_ull(e.cycle), e.frame, e.prev_sp, e.new_sp,
            e.address, e.r31, e.thread);
    }
    t.add("]}");
    t.send();
}

// Dumps the newest dispatch records, at most 128 and oldest first.
extern "C" void handle_disp_ring(int id, const char* req) {
    const uint64_t total = g_disp_tail_seq;
    const uint64_t count = uint64_t(debug_clamp(json_get_int(req, "count", 64), 1, 128));
    const uint64_t n = debug_ring::newest(total, PSX_DISP_TAIL_SIZE, count).n;
    DebugReplyText t(n * 128 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, debug_ull(total));
    for (uint64_t k = 0; k < n; k++) {
        // The sequence number is worked out from the position and printed as seq, where the other
        // rings print the one stored in the record.
        const uint64_t s = total - n + k;
        const PsxDispTailEntry& e = g_disp_tail[s % PSX_DISP_TAIL_SIZE];
        t.add(
            "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"sp\":\"0x%08X\"}",
            k ? "," : "", debug_ull(s), debug_ull(e.cycle), e.address, e.r31, e.sp);
    }
    t.add("]}");
    t.send();
}

// Takes no count: the ring size is passed both as the capacity and as the wanted number, so
// everything still held is returned.
extern "C" void handle_d44_ring(int id, const char*) {
    const uint64_t total = g_d44_seq;
    const uint64_t n = debug_ring::newest(total, PSX_D44_RING_SIZE, PSX_D44_RING_SIZE).n;
    DebugReplyText t(n * 256 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, debug_ull(total));
    for (uint64_t k = 0; k < n; k++) {
        const PsxD44Entry& e = g_d44_ring[(total - n + k) % PSX_D44_RING_SIZE];
        // The casts to int32_t match %d, so a negative depth or channel is printed with its sign.
        t.add(
            "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\","
            "\"store_pc\":\"0x%08X\",\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\","
            "\"dma_bcr\":\"0x%08X\"}",
            k ? "," : "", debug_ull(e.seq), e.frame, e.previous, e.value, e.store_pc,
            int32_t(e.dma_depth), int32_t(e.dma_channel), e.dma_madr, e.dma_bcr);
    }
    t.add("]}");
    t.send();
}
