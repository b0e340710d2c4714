// The freeze dump's view of the debug rings: the newest entries of each as
// one JSON array written straight into the open dump file, and the call-entry
// profile object of the crash report. Nothing here allocates.
#include "reports/debug_freeze_exports.h"

#include <cstdio>

#include "reports/debug_frame_history_internal.h"
#include "diagnostics/debug_hooks.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_ring_window.h"
#include "diagnostics/debug_thread_traces.h"
#include "reports/debug_trace_rings.h"
#include "runtime/dispatch/dispatch_records.h"

namespace {

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

void empty_array(FILE* f) { std::fputs("[]", f); }

}  // namespace

extern "C" {

// The SIO PC trace is not kept.
void debug_server_freeze_dump_sio_pc_json(FILE* f, unsigned) {
    if (f) empty_array(f);
}

// The write-trace rings keep a head (the next slot, the oldest once wrapped)
// beside their count of records ever written.
void debug_server_freeze_dump_wtrace_all_json(FILE* f, unsigned count) {
    if (!f) return;
    const DebugTraceRings& t = g_debug_trace_rings;
    const uint64_t size = WTRACE_ALL_SIZE;
    const debug_ring::Window w =
        debug_ring::newest_from_head(t.s_wtrace_all_seq, t.s_wtrace_all_head, size, count);
    if (!t.s_wtrace_all || w.n == 0) return empty_array(f);
    std::fputc('[', f);
    for (uint64_t i = 0; i < w.n; i++) {
        const WtraceAllRecord& r = t.s_wtrace_all[(w.first + i) % size];
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
                     "\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                     i ? "," : "", ull(r.seq), r.addr, r.new_, r.pc, r.ra, r.frame, unsigned(r.w));
    }
    std::fputc(']', f);
}

void debug_server_freeze_dump_wtrace_json(FILE* f, unsigned count) {
    if (!f) return;
    const DebugTraceRings& t = g_debug_trace_rings;
    const uint64_t size = WTRACE_RING_SIZE;
    const debug_ring::Window w =
        debug_ring::newest_from_head(t.s_wtrace_seq, t.s_wtrace_head, size, count);
    if (!t.s_wtrace || w.n == 0) return empty_array(f);
    std::fputc('[', f);
    for (uint64_t i = 0; i < w.n; i++) {
        const WtraceRecord& r = t.s_wtrace[(w.first + i) % size];
        std::fprintf(
            f,
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\","
            "\"ra\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
            "\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
            "\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
            i ? "," : "", ull(r.seq), r.addr, r.old, r.new_, r.ra, r.func, r.pc, r.cpu_pc, r.sp,
            r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.frame, unsigned(r.w));
    }
    std::fputc(']', f);
}

// Entries of the function-entry ring sit in slot seq mod its size while their
// stored sequence matches.
void debug_server_freeze_dump_fn_entry_json(FILE* f, unsigned count) {
    if (!f) return;
    const DebugTraceRings& t = g_debug_trace_rings;
    const uint64_t end = t.s_fn_entry_seq;
    const uint64_t oldest = end > FN_RING_SIZE ? end - FN_RING_SIZE : 0;
    const uint64_t start = count < end && end - count >= oldest ? end - count : oldest;
    if (!t.s_fn_entry || start >= end) return empty_array(f);
    std::fputc('[', f);
    const char* sep = "";
    for (uint64_t i = start; i < end; i++) {
        const FnEntryRecord& r = t.s_fn_entry[i & (FN_RING_SIZE - 1)];
        if (r.seq != i) continue;
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\","
                     "\"frame\":%u}",
                     sep, ull(r.seq), r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.frame);
        sep = ",";
    }
    std::fputc(']', f);
}

void debug_server_freeze_dump_frame_history_json(FILE* f, unsigned count) {
    using namespace debug_history_detail;
    if (!f) return;
    const uint64_t end = s_hist.s_history_count;
    if (end == 0 || count == 0 || !s_hist.s_frame_history) return empty_array(f);
    const uint64_t oldest = history_oldest();
    const uint64_t start = (count < end && end - count >= oldest) ? end - count : oldest;
    std::fputc('[', f);
    const char* sep = "";
    for (uint64_t i = start; i < end; i++) {
        const FrameRecord* r = history_slot(i);
        if (!r || r->frame != uint32_t(i)) continue;
        char name[2 * sizeof r->last_func + 1], raw[sizeof r->last_func + 1];
        std::snprintf(raw, sizeof raw, "%.*s", int(sizeof r->last_func), r->last_func);
        json_escape_string(name, sizeof name, raw);
        std::fprintf(f,
                     "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
                     "\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                     "\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
                     "\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                     "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},"
                     "\"last_func\":\"%s\"}",
                     sep, r->frame, r->verify, r->sr, r->cause, r->epc, r->i_stat, r->i_mask,
                     r->pad, r->sio_stat, r->sio_ctrl, r->dispatch_count, ull(r->total_dispatches),
                     r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_disabled, name);
        sep = ",";
    }
    std::fputc(']', f);
}

void debug_server_freeze_dump_thread_trace_json(FILE* f, unsigned count) {
    if (!f) return;
    const DebugThreadTraceRecord* ring = g_debug_thread_traces.s_thread_trace;
    const debug_ring::Window w = debug_ring::newest(g_debug_thread_traces.s_thread_trace_seq,
                                                    DEBUG_THREAD_TRACE_RING, count);
    if (!ring || w.n == 0) return empty_array(f);
    std::fputc('[', f);
    for (uint64_t k = 0; k < w.n; k++) {
        const DebugThreadTraceRecord& e = ring[(w.first + k) % DEBUG_THREAD_TRACE_RING];
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\","
                     "\"target_tcb\":\"0x%08X\",\"current_state\":\"0x%08X\","
                     "\"target_state\":\"0x%08X\",\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\","
                     "\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
                     "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                     k ? "," : "", ull(e.seq), e.kind, debug_thread_event_name(e.kind),
                     e.current_tcb, e.target_tcb, e.current_state, e.target_state, e.target_pc,
                     e.func, e.store_pc, e.ra, e.sp, e.a[0], e.a[1], e.sr, e.epc, e.istat, e.imask,
                     e.frame, e.in_exc);
    }
    std::fputc(']', f);
}

void debug_server_freeze_dump_restore_trace_json(FILE* f, unsigned count) {
    if (!f) return;
    const DebugRestoreTraceRecord* ring = g_debug_thread_traces.s_restore_trace;
    const debug_ring::Window w = debug_ring::newest(g_debug_thread_traces.s_restore_trace_seq,
                                                    DEBUG_THREAD_TRACE_RING, count);
    if (!ring || w.n == 0) return empty_array(f);
    std::fputc('[', f);
    for (uint64_t k = 0; k < w.n; k++) {
        const DebugRestoreTraceRecord& e = ring[(w.first + k) % DEBUG_THREAD_TRACE_RING];
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\","
                     "\"cpu_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                     "\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"sr\":\"0x%08X\","
                     "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
                     "\"in_exc\":%u}",
                     k ? "," : "", ull(e.seq), e.kind, debug_restore_event_name(e.kind), e.jmp,
                     e.target, e.cpu_pc, e.func, e.store_pc, e.byte_seq, e.ra, e.sp, e.sr, e.epc,
                     e.istat, e.imask, e.frame, e.in_exc);
    }
    std::fputc(']', f);
}

void debug_server_freeze_dump_dirty_block_json(FILE* f, unsigned count) {
    if (!f) return;
    std::fputc('[', f);
    const uint64_t seq = g_dirty_ram.g_dirty_ram_block_log_seq;
    const DirtyRamBlockLog& b = g_dirty_ram.g_dirty_ram_block_log;
    if (seq != 0 && count != 0 && b.seq == seq - 1)
        std::fprintf(f,
                     "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
                     "\"t1\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                     ull(b.seq), b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.t0, b.t1, b.sp, b.frame);
    std::fputc(']', f);
}

// The call-entry stack profile is not collected: the object is fixed.
int ce_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const int n = std::snprintf(
        buf, size_t(size),
        "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
        "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
        4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    return n < 0 ? 0 : n < size ? n : size - 1;
}

}  // extern "C"
