// Watchpoints and the write traces: the range table, the write-trace ring,
// the boot trace, the all-writes ring, the transition ring and the
// call-focus ring.
#include <cstring>
#include <vector>

#include "reports/debug_cmd_traces.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_trace_dump.h"
#include "reports/debug_trace_rings.h"
#include "reports/debug_watch.h"

using namespace debug_trace_dump;

namespace {

// Shorthand for the one global set of rings. Every handler below works on this shared state, so
// what one command changes the next one sees.
DebugTraceRings& R() { return g_debug_trace_rings; }

// lo and hi, both required and masked; false after answering the error.
bool range_args(int id, const char* req, uint32_t* lo, uint32_t* hi) {
    // The error reply goes out from here, so a caller that gets false must return at once and send
    // nothing more, or the request would be answered twice.
    if (!debug_req_hex(req, "lo", lo)) {
        debug_server_send_error(id, "missing lo");
        return false;
    }
    if (!debug_req_hex(req, "hi", hi)) {
        debug_server_send_error(id, "missing hi");
        return false;
    }
    *lo &= kPhys;
    *hi &= kPhys;
    return true;
}

// Writes one record as a JSON object, in pieces. The ok flag stops the chain at the first add that
// fails, and the result tells the caller whether the object was completed. With boot set, the s0
// to s5 registers and the DMA channel are left out.
bool emit_wtrace(TextBuf& b, const WtraceRecord& r, bool boot) {
    bool ok = b.add(
        "{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
        static_cast<unsigned long long>(r.seq), r.addr, r.old, r.new_, r.ra, r.func, r.pc, r.cpu_pc,
        r.sp, r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1);
    if (ok && !boot)
        ok = b.add(
            ",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
            "\"s4\":\"0x%08X\",\"s5\":\"0x%08X\"",
            r.s0, r.s1, r.s2, r.s3, r.s4, r.s5);
    if (ok) ok = b.add(",\"frame\":%u,\"w\":%u", r.frame, r.w);
    if (ok && !boot) ok = b.add(",\"dma_ch\":%d", r.dma_ch);
    return ok && b.add("}");
}

// Sequence number of the oldest record a ring still holds. With total 10 and size 4 the ring holds
// 6 to 9, so this gives 6; with total 3 nothing has been overwritten and it gives 0.
uint64_t oldest_of(uint64_t total, uint64_t size) { return total > size ? total - size : 0; }
// Sequence numbers start at 0, so the newest is total - 1. An empty ring also gives 0, which would
// otherwise wrap to a huge number; a client must look at the total to tell an empty ring from one
// holding a single record.
uint64_t newest_of(uint64_t total) { return total ? total - 1 : 0; }

}  // namespace

extern "C" void handle_watch(int id, const char* req) {
    uint32_t addr = 0;
    if (!debug_req_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    int slot = debug_watchpoint_set(addr);
    // A negative slot means that no watchpoint was set. The send functions return nothing, so
    // returning the call answers the error and leaves in one statement.
    if (slot < 0) return debug_server_send_error(id, "all watchpoint slots full (max 8)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot,
                          addr);
}

extern "C" void handle_unwatch(int id, const char* req) {
    uint32_t addr = 0;
    if (!debug_req_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    // Removal goes by address, not by the slot number that handle_watch reported.
    if (!debug_watchpoint_remove(addr)) return debug_server_send_error(id, "watchpoint not found");
    send_ok(id);
}

// Replaces the whole range table with a single range: whatever was in the other slots drops out
// because the count becomes 1. Equal bounds, such as lo=0 and hi=0, set the count to 0 and so
// disarm the trace.
extern "C" void handle_wtrace_range(int id, const char* req) {
    uint32_t lo, hi;
    if (!range_args(id, req, &lo, &hi)) return;
    R().s_wtrace_ranges[0] = TraceRange{lo, hi};
    R().s_wtrace_range_count = lo == hi ? 0 : 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo,
                          hi);
}

extern "C" void handle_wtrace_add(int id, const char* req) {
    uint32_t lo, hi;
    if (!range_args(id, req, &lo, &hi)) return;
    DebugTraceRings& r = R();
    // Keeps the write below inside the array. Unlike handle_wtrace_range, this handler does not
    // treat equal bounds as a request to disarm; they take up a slot like others.
    if (r.s_wtrace_range_count >= WTRACE_RANGES_MAX)
        return debug_server_send_error(id, "all wtrace range slots full (max 64)");
    // The old count is the index of the first free slot: with 3 ranges armed, the new one goes
    // into slot 3 and the count becomes 4.
    int slot = r.s_wtrace_range_count++;
    r.s_wtrace_ranges[slot] = TraceRange{lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                          id, slot, lo, hi);
}

// Removes one range and closes the gap. Ranges behind it move down by one, so slot numbers a
// client learned earlier may no longer fit and should be read again with handle_wtrace_ranges.
extern "C" void handle_wtrace_del(int id, const char* req) {
    DebugTraceRings& r = R();
    int slot = json_get_int(req, "slot", -1);
    // A missing slot argument reads as -1 and is refused here along with numbers past the last
    // armed range.
    if (slot < 0 || slot >= r.s_wtrace_range_count)
        return debug_server_send_error(id, "invalid slot");
    // With 5 ranges and slot 1, this moves the 3 ranges in slots 2 to 4 down by one; for the last
    // slot it moves nothing. Source and destination overlap, which memmove allows and memcpy does
    // not.
    std::memmove(&r.s_wtrace_ranges[slot], &r.s_wtrace_ranges[slot + 1],
                 sizeof(TraceRange) * static_cast<size_t>(r.s_wtrace_range_count - slot - 1));
    r.s_wtrace_range_count--;
    send_ok(id);
}

extern "C" void handle_wtrace_disarm_all(int id, const char*) {
    // The count alone decides which slots are in use, so the old bounds can stay in the array.
    R().s_wtrace_range_count = 0;
    send_ok(id);
}

extern "C" void handle_wtrace_ranges(int id, const char*) {
    const DebugTraceRings& r = R();
    // A range takes at most 48 characters including its comma, so 64 for each one and 128 for the
    // head and tail hold the whole reply. That is why the adds below are not checked.
    TextBuf b(128 + 64 * static_cast<size_t>(r.s_wtrace_range_count));
    if (!b.ok()) return debug_server_send_error(id, "oom");
    b.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, r.s_wtrace_range_count);
    for (int i = 0; i < r.s_wtrace_range_count; i++)
        b.add("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i,
              r.s_wtrace_ranges[i].lo, r.s_wtrace_ranges[i].hi);
    b.add("]}");
    b.send(id);
}

// Empties the recorded writes only. The armed ranges stay as they are.
extern "C" void handle_wtrace_clear(int id, const char*) {
    DebugTraceRings& r = R();
    reset_ring(r.s_wtrace, WTRACE_RING_SIZE, &r.s_wtrace_seq, &r.s_wtrace_head);
    send_ok(id);
}

// Works from the counters alone and never touches the record storage, so it can answer even when
// the ring has not been allocated, where the dump returns an error.
extern "C" void handle_wtrace_stats(int id, const char*) {
    const DebugTraceRings& r = R();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,"
        "\"newest_seq\":%llu,\"ranges\":%d}",
        id, static_cast<unsigned long long>(r.s_wtrace_seq), static_cast<int>(WTRACE_RING_SIZE),
        static_cast<unsigned long long>(oldest_of(r.s_wtrace_seq, WTRACE_RING_SIZE)),
        static_cast<unsigned long long>(newest_of(r.s_wtrace_seq)), r.s_wtrace_range_count);
}

extern "C" void handle_wtrace_dump(int id, const char* req) {
    const DebugTraceRings& r = R();
    if (!r.s_wtrace) return debug_server_send_error(id, "trace not initialized");
    AddrWindow addr(req);
    FrameWindow frame(req);
    // Without a count the client gets up to 256 records; other values are forced into 1 to 2048,
    // which also makes the cast to unsigned lossless.
    unsigned count = static_cast<unsigned>(clamp_int(json_get_int(req, "count", 256), 1, 2048));
    send_head_ring_dump(
        id, r.s_wtrace, WTRACE_RING_SIZE, r.s_wtrace_head, r.s_wtrace_seq,
        json_get_int(req, "newest", 0) != 0, count, 512,
        [&](const WtraceRecord& e) { return addr.pass(e.addr) && frame.pass(e.frame); },
        [](TextBuf& b, const WtraceRecord& e) { return emit_wtrace(b, e, false); });
}

extern "C" void handle_wtrace_boot_clear(int id, const char*) {
    DebugTraceRings& r = R();
    // The boot trace has no head index, hence the null. It fills its array from the front, and the
    // number stored is a separate count.
    reset_ring(r.s_wtrace_boot, WTRACE_BOOT_SIZE, &r.s_wtrace_boot_total, nullptr);
    // Without this the dump and the summary would still take the cleared slots for stored records,
    // since both go by this count.
    r.s_wtrace_boot_count = 0;
    send_ok(id);
}

// The reply gives both the total and the stored count; newest_seq is derived from the total, so it
// need not be the sequence number of the last stored record.
extern "C" void handle_wtrace_boot_stats(int id, const char*) {
    const DebugTraceRings& r = R();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,"
        "\"ranges\":%d,\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
        id, static_cast<unsigned long long>(r.s_wtrace_boot_total), r.s_wtrace_boot_count,
        static_cast<int>(WTRACE_BOOT_SIZE),
        static_cast<unsigned long long>(newest_of(r.s_wtrace_boot_total)),
        r.s_wtrace_boot_range_count, r.s_wtrace_boot_count >= WTRACE_BOOT_SIZE ? "true" : "false",
        r.s_wtrace_env_ranges, r.s_wtrace_env_error);
}

// The stored boot records (never more than the array holds).
static uint32_t boot_stored(const DebugTraceRings& r) {
    // The dump and the summary use this as their loop bound, so a larger count cannot lead them
    // past the end.
    return r.s_wtrace_boot_count < WTRACE_BOOT_SIZE ? r.s_wtrace_boot_count : WTRACE_BOOT_SIZE;
}

// Reads the boot array directly by index, since its records stay in the order they were stored and
// never wrap. Newest turns the direction round, so the reply then starts with the last stored
// record.
extern "C" void handle_wtrace_boot_dump(int id, const char* req) {
    const DebugTraceRings& r = R();
    if (!r.s_wtrace_boot) return debug_server_send_error(id, "boot trace not initialized");
    AddrWindow addr(req);
    unsigned count = static_cast<unsigned>(clamp_int(json_get_int(req, "count", 256), 1, 1024));
    bool newest = json_get_int(req, "newest", 0) != 0;
    // Room for 512 bytes per entry plus 256 for the head and tail. At the largest count, 1024,
    // that is 524544 bytes.
    TextBuf b(count * 512u + 256u);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    uint32_t stored = boot_stored(r);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id,
          static_cast<unsigned long long>(r.s_wtrace_boot_total), stored);
    unsigned n = 0;
    // Ends at whichever comes first: no records left, count entries written, or the text reaching
    // the share set aside for entries.
    for (uint32_t i = 0; i < stored && n < count && b.len() < count * 512u; i++) {
        // With 100 records stored, i = 0 picks slot 99 when newest is set and slot 0 when it is
        // not.
        const WtraceRecord& e = r.s_wtrace_boot[newest ? stored - 1 - i : i];
        if (!addr.pass(e.addr)) continue;
        // The index passed is the number of entries written so far, not the scan position, so
        // skipped records leave no gap in the numbering. A failed entry ends the list, and the
        // reply is still closed below.
        if (!append_entry(b, static_cast<int>(n), [&] { return emit_wtrace(b, e, true); })) break;
        n++;
    }
    // The number sent is known only after the loop, so it follows the list rather than standing in
    // the head.
    b.add("],\"emitted\":%u}", n);
    b.send(id);
}

namespace {

// Summary of the stored writes to one address. The first_ fields are set when the address is first
// met, and take() brings the rest up to date for each record.
struct BootAggregate {
    uint32_t addr;
    uint64_t writes, first_seq, last_seq, first_nonzero_seq;
    uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func;
    uint32_t first_frame, last_frame, first_w, last_w, nonzero_writes;
    uint32_t min_new, max_new, or_new, first_nonzero_new, first_nonzero_pc, first_nonzero_frame;
    // Set only by a write of exactly 0xFF or 0xFFFF; a wider value that merely contains those bits
    // does not count.
    bool has_ff, has_ffff;
    // The first value written, then each value that differs from the one before it. Writes of 0,
    // 0, 5, 5, 0 give 0, 5, 0. Only the first eight are kept.
    uint32_t transitions[8];
    // Goes on counting past 8, so it can be larger than the number of values kept and must not be
    // used as an index unchecked.
    uint32_t transition_count;
};

// Adds one record to an aggregate whose first_, min_new and max_new fields are already set. It
// overwrites last_new, so any comparison with the previous value has to come before the call.
void take(BootAggregate& a, const WtraceRecord& e) {
    a.writes++;
    a.last_seq = e.seq;
    a.last_new = e.new_;
    a.last_pc = e.pc;
    a.last_ra = e.ra;
    a.last_func = e.func;
    a.last_frame = e.frame;
    a.last_w = e.w;
    if (e.new_ < a.min_new) a.min_new = e.new_;
    if (e.new_ > a.max_new) a.max_new = e.new_;
    // Collects each bit that was set in some write: values 0x01 and 0x04 give 0x05.
    a.or_new |= e.new_;
    if (e.new_ == 0xFF) a.has_ff = true;
    if (e.new_ == 0xFFFF) a.has_ffff = true;
    // The old count is 0 only for the first nonzero write, so the block runs once per address. The
    // zero test comes first, so zero writes never raise the count.
    if (e.new_ != 0 && a.nonzero_writes++ == 0) {
        a.first_nonzero_seq = e.seq;
        a.first_nonzero_new = e.new_;
        a.first_nonzero_pc = e.pc;
        a.first_nonzero_frame = e.frame;
    }
}

bool emit_aggregate(TextBuf& b, const BootAggregate& a) {
    bool ok = b.add(
        "{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,"
        "\"first_new\":\"0x%08X\",\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\","
        "\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\",\"last_ra\":\"0x%08X\","
        "\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,\"last_frame\":%u,"
        "\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
        "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
        a.addr, static_cast<unsigned long long>(a.writes),
        static_cast<unsigned long long>(a.first_seq), static_cast<unsigned long long>(a.last_seq),
        a.first_new, a.last_new, a.first_pc, a.last_pc, a.first_ra, a.last_ra, a.first_func,
        a.last_func, a.first_frame, a.last_frame, a.first_w, a.last_w, a.nonzero_writes, a.min_new,
        a.max_new, a.or_new, a.has_ff ? "true" : "false", a.has_ffff ? "true" : "false");
    // Without a nonzero write these fields hold only their initial zeros, which would read like a
    // real record with sequence number 0.
    if (ok && a.nonzero_writes)
        ok = b.add(
            ",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\","
            "\"first_nonzero_pc\":\"0x%08X\",\"first_nonzero_frame\":%u",
            static_cast<unsigned long long>(a.first_nonzero_seq), a.first_nonzero_new,
            a.first_nonzero_pc, a.first_nonzero_frame);
    if (ok) ok = b.add(",\"transitions\":[");
    // With 11 changes, eight values are listed and transition_count still says 11, so the client
    // can see that the list was cut.
    uint32_t kept = a.transition_count < 8 ? a.transition_count : 8;
    for (uint32_t i = 0; ok && i < kept; i++)
        ok = b.add("%s\"0x%08X\"", i ? "," : "", a.transitions[i]);
    return ok && b.add("],\"transition_count\":%u}", a.transition_count);
}

}  // namespace

// Folds the stored boot records into one aggregate per address, in the order the addresses first
// appear. Each record is looked up by a linear search, so the work grows with records times
// distinct addresses, and max_addrs limits it.
extern "C" void handle_wtrace_boot_summary(int id, const char* req) {
    const DebugTraceRings& r = R();
    if (!r.s_wtrace_boot) return debug_server_send_error(id, "boot trace not initialized");
    AddrWindow addr(req);
    size_t max_addrs = static_cast<size_t>(clamp_int(json_get_int(req, "max_addrs", 256), 1, 1024));
    std::vector<BootAggregate> aggs;
    aggs.reserve(max_addrs);
    bool overflow = false;
    uint32_t stored = boot_stored(r);
    for (uint32_t i = 0; i < stored; i++) {
        const WtraceRecord& e = r.s_wtrace_boot[i];
        if (!addr.pass(e.addr)) continue;
        BootAggregate* a = nullptr;
        for (BootAggregate& x : aggs)
            if (x.addr == e.addr) {
                a = &x;
                break;
            }
        if (!a) {
            // Once the table is full, new addresses are skipped and flagged as overflow. The scan
            // goes on instead of stopping because later writes to addresses already in the table
            // must still be counted.
            if (aggs.size() >= max_addrs) {
                overflow = true;
                continue;
            }
            BootAggregate n{};
            n.addr = e.addr;
            n.first_seq = e.seq;
            n.first_new = e.new_;
            n.first_pc = e.pc;
            n.first_ra = e.ra;
            n.first_func = e.func;
            n.first_frame = e.frame;
            n.first_w = e.w;
            // Both start from the first value. Left at zero, the minimum could never rise above 0.
            n.min_new = n.max_new = e.new_;
            n.transitions[0] = e.new_;
            n.transition_count = 1;
            aggs.push_back(n);
            a = &aggs.back();
        } else if (a->last_new != e.new_) {
            // This runs before take(), while last_new still holds the previous write's value.
            if (a->transition_count < 8) a->transitions[a->transition_count] = e.new_;
            a->transition_count++;
        }
        // Runs for the record that created the aggregate too, which is how writes gets to 1 and
        // the last_ fields are filled.
        take(*a, e);
    }
    // With no matching address the limit is 0, the loop below does not run and the reply carries
    // an empty list.
    size_t limit = aggs.size() * 768;
    TextBuf b(limit + 512);
    if (!b.ok()) return debug_server_send_error(id, "oom");
    b.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,"
        "\"entries\":[",
        id, static_cast<unsigned long long>(r.s_wtrace_boot_total), stored,
        static_cast<int>(aggs.size()), overflow ? "true" : "false");
    for (size_t i = 0; i < aggs.size() && b.len() < limit; i++) {
        if (!append_entry(b, static_cast<int>(i), [&] { return emit_aggregate(b, aggs[i]); }))
            break;
    }
    b.add("]}");
    b.send(id);
}
