// The GTE state, the parity and device traces, the event ring, the phase
// sampler's tables and the starvation ring, as debug commands. The GTE's
// debug rings are not kept in this runtime: they answer empty.
#include "reports/debug_cmd_traces.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "reports/debug_phase_sampler.h"
#include "reports/debug_reply_text.h"
#include "reports/debug_server.h"
#include "diagnostics/device_trace.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/parity_trace.h"
#include "diagnostics/starvation_ring.h"
#include "platform/host_time.h"

namespace {
// This is 12 MiB. The parity and device dumps allocate it whole and compare the used length with
// limits slightly below it, so changing the size means changing those limits too.
constexpr size_t kBigReply = 12582912;
}  // namespace

// Prints the 32 control and 32 data registers of the GTE from the CPU state. gte_exec is a
// constant 0, written as 0ull because the format expects an unsigned long long.
extern "C" void handle_gte_state(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return debug_server_send_error(id, "no cpu");
    // Each list takes 32 * 13 - 1 = 415 characters, and the text around the lists stays below 70,
    // so about 900 of the 1024 bytes are used.
    DebugReplyText t(1024);
    t.add("{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id, 0ull);
    for (int i = 0; i < 32; i++) t.add("%s\"0x%08X\"", i ? "," : "", cpu->gte_ctrl[i]);
    t.add("],\"gte_data\":[");
    for (int i = 0; i < 32; i++) t.add("%s\"0x%08X\"", i ? "," : "", cpu->gte_data[i]);
    t.add("]}");
    t.send();
}

extern "C" void handle_gte_ring_dump(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}", id);
}

// The offset does not select anything, as the list is constant; it is echoed so the reply matches
// the request, with a negative one shown as 0.
extern "C" void handle_gte_intpl_dump(int id, const char* req) {
    const int offset = json_get_int(req, "offset", 0);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":%d,\"entries\":[]}", id,
        offset < 0 ? 0 : offset);
}

extern "C" void handle_gte_frame_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"emitted\":0,\"frames\":[]}", id);
}

extern "C" void handle_gte_latch_dump(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}",
                          id);
}

// Resets, arms or disarms the parity trace and reports its state. The reset comes first, so one
// request with reset and arm 1 clears the trace and then starts it. An arm value other than 0 or
// 1, or none, leaves the arming as it is.
extern "C" void handle_parity_ctl(int id, const char* req) {
    if (json_get_int(req, "reset", 0)) parity_trace_reset();
    const int arm = json_get_int(req, "arm", -1);
    if (arm == 0 || arm == 1) parity_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(),
                          debug_ull(parity_trace_total()));
}

namespace {

// Decides whether two neighbouring records may be folded into one. Both must be dispatches with
// equal epc, state and watched words; differences in sequence number, cycle, frame or registers do
// not count.
bool same_dispatch(const ParityTraceRecord& a, const ParityTraceRecord& b) {
    return a.kind == PARITY_DISPATCH && b.kind == PARITY_DISPATCH && a.epc == b.epc &&
           a.state == b.state && std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

// Writes one parity record, with reps as the number of records it stands for. The fixed fields
// come first and leave the object open, then the five arrays of PARITY_TRACE_WATCHES values
// follow, and the last add closes it.
void add_parity_entry(DebugReplyText& t, bool first, const ParityTraceRecord& r, unsigned reps) {
    t.add(
        "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\","
        "\"cur_tcb\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":\"0x%08X\"",
        first ? "" : ",", debug_ull(r.seq), r.frame, debug_ull(r.cycle), reps,
        parity_kind_str(r.kind), r.cur_tcb, r.pc, r.ra, r.sp, r.epc, r.state, r.target);
    // The two tables run in parallel: name a belongs to array a, so they must be changed together.
    const char* const kHex[] = {"w", "wwpc"};
    const uint32_t* const hex[] = {r.w, r.wwpc};
    for (int a = 0; a < 2; a++) {
        t.add(",\"%s\":[", kHex[a]);
        for (int i = 0; i < PARITY_TRACE_WATCHES; i++)
            t.add("%s\"0x%08X\"", i ? "," : "", hex[a][i]);
        t.add("]");
    }
    // Printed in decimal and in 64 bits, unlike the two hexadecimal arrays before it, so it cannot
    // join their loop.
    t.add(",\"wwcy\":[");
    for (int i = 0; i < PARITY_TRACE_WATCHES; i++)
        t.add("%s%llu", i ? "," : "", debug_ull(r.wwcy[i]));
    t.add("],\"wwf\":[");
    for (int i = 0; i < PARITY_TRACE_WATCHES; i++) t.add("%s%u", i ? "," : "", r.wwf[i]);
    t.add("],\"wwt\":[");
    for (int i = 0; i < PARITY_TRACE_WATCHES; i++) t.add("%s\"0x%08X\"", i ? "," : "", r.wwt[i]);
    t.add("]}");
}

}  // namespace

// Copies the trace into a vector first and formats it from there. count in the reply is the number
// of records copied, while emitted is the number of entries written, which is smaller when records
// were folded or the buffer filled up.
extern "C" void handle_parity_dump(int id, const char* req) {
    const unsigned count = unsigned(debug_clamp(json_get_int(req, "count", 131072), 1, 131072));
    const bool transitions = json_get_int(req, "transitions", 0) != 0;
    std::vector<ParityTraceRecord> recs;
    try {
        // At the largest count this is a big allocation. A failure is caught here and answered as
        // an error, so that no exception leaves a function with C linkage.
        recs.resize(count);
    } catch (...) {
        return debug_server_send_error(id, "oom");
    }
    const unsigned n = parity_trace_get(recs.data(), count);
    DebugReplyText t(kBigReply);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,"
        "\"entries\":[",
        id, debug_ull(parity_trace_total()), parity_trace_is_armed(), parity_trace_is_frozen(), n);
    unsigned emitted = 0;
    // The limit lies 2048 bytes below the 12 MiB of the reply, which leaves space for the entry
    // begun last and the closing text.
    for (unsigned i = 0; i < n && t.used() <= 12580864; i++) {
        unsigned reps = 1;
        // Moves i to the last record of a run, so the printed sequence number and cycle are those
        // of the run's end. For records A A A B this writes A with reps 3 and B with reps 1.
        // Without transitions the loop does not run and reps stays 1.
        while (transitions && i + 1 < n && same_dispatch(recs[i], recs[i + 1])) {
            i++;
            reps++;
        }
        add_parity_entry(t, emitted++ == 0, recs[i], reps);
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

// Works like handle_parity_ctl, with the reset before the arming, but for the device trace, which
// reports no frozen state.
extern "C" void handle_devtrace_ctl(int id, const char* req) {
    if (json_get_int(req, "reset", 0)) device_trace_reset();
    const int arm = json_get_int(req, "arm", -1);
    if (arm == 0 || arm == 1) device_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}", id,
                          device_trace_is_armed(), debug_ull(device_trace_total()));
}

// Dumps device events chosen by cycle range and source. The filter is applied to the count records
// already fetched, so a narrow range may return few or no events even if matching ones lie outside
// those records.
extern "C" void handle_devtrace_dump(int id, const char* req) {
    const unsigned count = unsigned(debug_clamp(json_get_int(req, "count", 65536), 1, 1048576));
    // The defaults span the whole 64-bit cycle range and remain in force when the request names no
    // bound.
    uint64_t cyc_lo = 0, cyc_hi = ~0ull;
    debug_req_number(req, "cyc_lo", &cyc_lo);
    debug_req_number(req, "cyc_hi", &cyc_hi);
    const int src = json_get_int(req, "src", -1);
    std::vector<DeviceTraceRecord> recs;
    try {
        recs.resize(count);
    } catch (...) {
        return debug_server_send_error(id, "oom");
    }
    const unsigned n = device_trace_get(recs.data(), count);
    DebugReplyText t(kBigReply);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
          debug_ull(device_trace_total()), device_trace_is_armed(), n);
    unsigned emitted = 0;
    for (unsigned i = 0; i < n && t.used() <= 12582656; i++) {
        const DeviceTraceRecord& e = recs[i];
        // The range is half open: with cyc_lo 1000 and cyc_hi 2000, cycles 1000 and 1999 pass and
        // 2000 does not. Adjoining ranges can thus be fetched without duplicates. A negative src
        // accepts every source and is tested before the cast to unsigned.
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi || (src >= 0 && e.source != unsigned(src)))
            continue;
        // The postfix increment yields the old count, so the first entry gets no comma.
        t.add(
            "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\","
            "\"detail\":%u}",
            emitted++ ? "," : "", debug_ull(e.seq), debug_ull(e.cycle), e.frame, e.source,
            device_source_str(e.source), e.detail);
    }
    t.add("],\"emitted\":%u}", emitted);
    t.send();
}

// Writes the event ring to a file on the host and replies with its name and the number of entries.
// Without a path it uses event_ring.json.
extern "C" void handle_event_ring_dump(int id, const char* req) {
    char path[256];
    if (!json_get_str(req, "path", path, sizeof path)) std::strcpy(path, "event_ring.json");
    // The check runs before the file is opened, and the default name goes through it too.
    if (!debug_request_path_ok(path)) return debug_server_send_error(id, "invalid path");
    const int entries = event_ring_dump_file(path);
    if (entries < 0) return debug_server_send_error(id, "event_ring file open failed");
    // Twice the path's size, since escaping may put a backslash before each character.
    char shown[2 * sizeof path];
    json_escape_string(shown, sizeof shown, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, shown,
                          entries);
}

// Sends the newest n events inline. The ring module writes its JSON into a separate buffer, which
// is then embedded as the ring member.
extern "C" void handle_event_ring_tail(int id, const char* req) {
    const int n = debug_clamp(json_get_int(req, "n", 64), 1, 4000);
    // Allows 256 bytes per event plus two spare ones, and 64 more for the text around them. For n
    // of 64 the ring text may take 66 * 256 = 16896 bytes and the reply 16960.
    DebugReplyText t(size_t(n + 2) * 256 + 64);
    if (!t.ok()) return debug_server_send_error(id, "alloc failed");
    t.add("{\"id\":%d,\"ok\":true,\"ring\":", id);
    const size_t ring_bytes = size_t(n + 2) * 256;
    // The nothrow form returns null instead of throwing, which allows a plain error reply. The
    // text begun above is dropped unsent in that case.
    std::unique_ptr<char[]> ring(new (std::nothrow) char[ring_bytes]);
    if (!ring) return debug_server_send_error(id, "alloc failed");
    ring[0] = 0;
    event_ring_dump_json(ring.get(), int(ring_bytes), n);
    t.add("%s}", ring.get());
    t.send();
}

extern "C" void handle_event_ring_clear(int id, const char*) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}

// Sums the sampler's per-second slots over the last window of seconds and gives each phase's part
// of the samples.
extern "C" void handle_phase_profile(int id, const char* req) {
    // The ring has 64 slots, and the limit of 62 keeps the wanted seconds and the current one in
    // different slots.
    const int window = debug_clamp(json_get_int(req, "window", 10), 1, 62);
    const uint64_t now = psx_host_mono_ms() / 1000;
    uint32_t c[6] = {};  // samples, interp, native, static, gpu, exc
    // Starts at 1 because the current second is still being filled. Comparing back with now stops
    // the subtraction from wrapping when the clock has run for less than the window.
    for (int back = 1; back <= window && uint64_t(back) <= now; back++) {
        const uint64_t s = now - uint64_t(back);
        const DebugPhaseSlot& b = g_debug_phase.s_phase_sec[s & 63];
        // A slot is reused every 64 seconds and may hold an old second. At now 100 the second 99
        // lies in slot 35, where second 35 was before; if nothing was sampled in 99, the old
        // counts must be left out.
        if (b.second != s) continue;
        c[0] += b.all;
        c[1] += b.interp;
        c[2] += b.native;
        c[3] += b.static_code;
        c[4] += b.gpu;
        c[5] += b.exception;
    }
    // What the four phases leave over. They must be disjoint parts of the total, or this unsigned
    // subtraction would wrap. Exception samples are not subtracted, so their share comes on top of
    // the others instead of completing them to 1.
    const uint32_t other = c[0] - c[1] - c[2] - c[3] - c[4];
    // Gives 0 when no samples were found, which avoids a division by zero.
    auto share = [&](uint32_t v) { return c[0] ? double(v) / c[0] : 0.0; };
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,"
        "\"interp_share\":%.4f,\"native_samples\":%u,\"native_share\":%.4f,"
        "\"static_samples\":%u,\"static_share\":%.4f,\"gpu_samples\":%u,\"gpu_share\":%.4f,"
        "\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,"
        "\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, c[0], c[1], share(c[1]), c[2], share(c[2]), c[3], share(c[3]), c[4],
        share(c[4]), other, share(other), c[5], share(c[5]),
        debug_ull(g_debug_phase.s_phase_samples_all), debug_ull(g_debug_phase.s_phase_interp_all));
}

// Lists the addresses with the most samples from one of two hash tables. It keeps a sorted list of
// at most 64 slot numbers while passing over the table once, so the table itself is neither copied
// nor reordered.
extern "C" void handle_phase_hot(int id, const char* req) {
    char set[16] = "";
    json_get_str(req, "set", set, sizeof set);
    // The first letter alone decides: anything starting with s selects the static table, while
    // other text or no set at all selects the native one.
    const bool is_static = set[0] == 's';
    const DebugHotTable& table = is_static ? g_debug_phase.s_phots : g_debug_phase.s_phot;
    const int top = debug_clamp(json_get_int(req, "top", 20), 1, 64);
    int kept[64];
    int held = 0;
    for (int slot = 0; slot < DEBUG_PHOT_SLOTS; slot++) {
        // An address of 0 marks an unused slot.
        if (!table.addr[slot]) continue;
        const uint64_t cnt = table.cnt[slot];
        // kept is ordered by falling count, so a full list is entered only by beating its last
        // member. On a tie the earlier slot stays.
        if (held == top && cnt <= table.cnt[kept[held - 1]]) continue;
        // Takes a new place at the end, or the last member's place when the list is full. For top
        // 3 with counts 9, 5, 2 and a new 6, the 2 is dropped, the 5 moves down, and the result is
        // 9, 6, 5.
        int at = held < top ? held++ : held - 1;
        while (at > 0 && table.cnt[kept[at - 1]] < cnt) {
            kept[at] = kept[at - 1];
            at--;
        }
        kept[at] = slot;
    }
    DebugReplyText t(4096);
    t.add(
        "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,"
        "\"top\":[",
        id, is_static ? "static" : "native", debug_ull(table.total), debug_ull(table.drops));
    // The list may end before top entries are out. An entry takes up to 68 characters, so one
    // begun at 3999 still leaves space in the 4096 bytes for the closing text.
    for (int i = 0; i < held && t.used() < 4000; i++) {
        const int s = kept[i];
        t.add("%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", i ? "," : "",
              table.addr[s], debug_ull(table.cnt[s]),
              table.total ? double(table.cnt[s]) / double(table.total) : 0.0);
    }
    t.add("]}");
    t.send();
}

// Collects matching starvation records from the newest backwards, then prints them in reverse, so
// the reply runs from old to new. Going backwards ensures that count selects the latest matches.
extern "C" void handle_starv_ring(int id, const char* req) {
    const int count = debug_clamp(json_get_int(req, "count", 128), 1, 2048);
    const int kind = json_get_int(req, "kind", -1);
    const uint64_t total = starvation_ring_total();
    std::vector<StarvationRecord> got;
    for (uint64_t s = total; s > 0 && got.size() < size_t(count); s--) {
        StarvationRecord r;
        // The first record the ring cannot supply ends the search, since the loop goes on only to
        // older ones.
        if (!starvation_ring_get(s - 1, &r)) break;
        // The requested kind is cut to 8 bits, so 257 asks for kind 1. A negative kind accepts all
        // records.
        if (kind >= 0 && r.a != (uint32_t(kind) & 0xFFu)) continue;
        got.push_back(r);
    }
    DebugReplyText t((got.size() + 2) * 160);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id,
          debug_ull(total), int(got.size()));
    // Tests i before lowering it, so the unsigned index runs from size - 1 down to 0 without
    // wrapping. The loop also ends when fewer than 192 bytes are free.
    for (size_t i = got.size(); i-- > 0 && t.room() >= 192;) {
        const StarvationRecord& r = got[i];
        // cyc and us are constant zeros in this reply; the remaining values come from the record.
        t.add(
            "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\","
            "\"store_pc\":\"0x%08X\",\"in_exc\":%u}",
            i + 1 == got.size() ? "" : ",", debug_ull(r.seq), r.a & 0xFFu, 0ull, 0ull, r.b, r.c,
            r.d);
    }
    t.add("]}");
    t.send();
}
