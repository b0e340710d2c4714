// BIOS call records, unknown dispatches, the guest TTY and the GPU transfer
// histories, as debug commands.
#include <cstring>

#include "reports/debug_cmd_threads.h"
#include "diagnostics/debug_hooks.h"
#include "reports/debug_reply_text.h"
#include "reports/debug_watch.h"
#include "runtime/core/guest_tty.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/gpu/gpu.h"

namespace {
// The call dump reaches back at most this many records from the newest; an older start is moved up
// to that point.
constexpr uint64_t kHleRing = 16384;
// Upper limits on the rows of the two transfer replies, whose buffers are sized from the limited
// count.
constexpr uint32_t kA0History = 128, kC0History = 32;
}  // namespace

// Without a positive tail the reply holds just the backend's status and the call total. With one,
// the start comes from since when that is given, otherwise from tail, and the records from there
// to the newest are filtered by fn and route. So since needs a positive tail beside it, though the
// size of that tail then plays no part.
extern "C" void handle_hle_dump(int id, const char* req) {
    const int tail = json_get_int(req, "tail", 0);
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0)
        return (void)debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,"
            "\"boot_turbo_active\":%d,\"total\":%llu}",
            id, psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(),
            psx_bios_hle_boot_turbo_active(), debug_ull(total));
    // Minus one stands for a key that was not sent, so function 0 and route 0 can still be asked
    // for.
    const int since = json_get_int(req, "since", -1);
    const int fn = json_get_int(req, "fn", -1);
    const int route = json_get_int(req, "route", -1);
    uint64_t start;
    if (since < 0) {
        // Takes the smallest of the total, the ring size and tail: a total of 20000 with a tail of
        // 100 gives a start of 19900.
        uint64_t n = total < kHleRing ? total : kHleRing;
        if (uint64_t(tail) < n) n = uint64_t(tail);
        start = total - n;
    } else {
        start = uint64_t(since);
        // A start that has fallen out of the ring moves up to the oldest record: since 10 with a
        // total of 20000 becomes 3616. A since at or past the total lists nothing.
        if (start + kHleRing < total) start = total - kHleRing;
    }
    DebugReplyText t(8u << 20);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id,
          debug_ull(total), debug_ull(start));
    int truncated = 0, emitted = 0;
    for (uint64_t s = start; s < total; s++) {
        const HleCallRecord* e = psx_hle_ring_entry(s);
        if (!e || (fn != -1 && uint32_t(fn) != e->function) ||
            (route != -1 && uint32_t(route) != e->outcome))
            continue;
        // The buffer has 0x800000 bytes, so an entry begun at this limit still has 512 for itself
        // and the closing text. The truncated flag tells the caller that the list stopped early.
        if (t.used() > 0x7FFE00) {
            truncated = 1;
            break;
        }
        // The comma depends on the number of entries written, because filtered records make the
        // loop counter useless for it.
        t.add(
            "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\","
            "\"fn\":\"0x%02X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
            "\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
            "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
            emitted++ ? "," : "", debug_ull(e->seq), debug_ull(e->first_cycle),
            debug_ull(e->last_cycle), e->vector, e->function, e->a0, e->a1, e->a2, e->a3, e->ra,
            e->result, e->repeats, e->thread, e->in_exception, e->outcome);
    }
    t.add("],\"truncated\":%d}", truncated);
    t.send();
}

// Gives one of two replies. Without a positive tail it lists a count for each table and index pair
// that was called; with one it lists the last calls in order. The index and table filters work on
// both.
extern "C" void handle_bioscall_dump(int id, const char* req) {
    const int tail = json_get_int(req, "tail", 0);
    const int index = json_get_int(req, "index", -1);
    uint64_t table = 0;
    const bool by_table = debug_req_number(req, "table", &table);
    const uint64_t total = debug_bioscall_seq();
    DebugReplyText t(2u << 20);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    int emitted = 0;
    if (tail <= 0) {
        t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"counts\":[", id,
              debug_ull(total), debug_bioscall_unique_count());
        // The loop ends 512 bytes short of the 2 MiB buffer, which leaves space for one entry and
        // the closing brackets.
        for (uint32_t slot = 0; slot < DEBUG_BIOSCALL_UNIQUE && t.used() < 0x1FFE00; slot++) {
            uint32_t tb = 0, ix = 0;
            const uint64_t count = debug_bioscall_unique_slot(slot, &tb, &ix);
            // A slot with a zero count is unused and is passed over. A negative index means no
            // index filter, while the table filter has its own flag so that table 0 can be asked
            // for.
            if (!count || (index >= 0 && ix != uint32_t(index)) || (by_table && tb != table))
                continue;
            t.add("%s{\"table\":\"0x%08X\",\"index\":\"0x%02X\",\"count\":%llu}",
                  emitted++ ? "," : "", tb, ix, debug_ull(count));
        }
        t.add("]}");
        return t.send();
    }
    // The window is cut before the filters run, so a filtered reply can hold fewer entries than
    // tail. With a total of 10 and a tail of 3 it looks at calls 7, 8 and 9.
    uint64_t n = total < DEBUG_BIOSCALL_RING ? total : DEBUG_BIOSCALL_RING;
    if (uint64_t(tail) < n) n = uint64_t(tail);
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id, debug_ull(total),
          tail);
    for (uint64_t s = total - n; s < total && t.used() < 0x1FFE00; s++) {
        DebugBiosCall e;
        debug_bioscall_get(&e, s);
        if ((index >= 0 && e.index != uint32_t(index)) || (by_table && e.table != table)) continue;
        t.add(
            "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":\"0x%02X\",\"func\":\"0x%08X\","
            "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
            "\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
            emitted++ ? "," : "", debug_ull(e.seq), e.table, e.index, e.fn, e.a0, e.a1, e.a2, e.a3,
            e.ra, e.cur_fn, e.in_exception, e.frame);
    }
    t.add("]}");
    t.send();
}

// Without a positive tail the reply ranks up to 200 addresses by count; with one it lists the last
// unknown dispatches, oldest first.
extern "C" void handle_unknown_dispatch_log(int id, const char* req) {
    const int tail = json_get_int(req, "tail", 0);
    const uint64_t total = crash_trace_unknown_seq_get();
    DebugReplyText t(2u << 20);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    // The unique count is read here, ahead of the summary loop, which takes entries from the same
    // table.
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, debug_ull(total),
          debug_unknown_unique_count());
    if (tail <= 0) {
        t.add("\"summary\":[");
        uint32_t phys = 0;
        uint64_t count = 0;
        // No rank is passed in, so the ranking rests on repeated takes of the largest. The room
        // test comes before the take, so an entry is not taken when there is no space to print it.
        for (int i = 0; i < 200 && t.room() >= 128 && debug_unknown_take_largest(&phys, &count);
             i++)
            t.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", i ? "," : "", phys, debug_ull(count));
        // Must follow the takes, so that the next request finds the table filled again.
        debug_unknown_rebuild_unique();
        t.add("]}");
        return t.send();
    }
    uint64_t n = total < DEBUG_UNKNOWN_RING ? total : DEBUG_UNKNOWN_RING;
    if (uint64_t(tail) < n) n = uint64_t(tail);
    t.add("\"tail\":%d,\"entries\":[", tail);
    for (uint64_t k = 0; k < n && t.room() >= 256; k++) {
        CrashUnknownDispatch e;
        crash_trace_unknown_get(&e, uint32_t(total - n + k));
        t.add(
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
            k ? "," : "", debug_ull(e.seq), e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
    }
    t.add("]}");
    t.send();
}

// Sends the newest guest output as hex, so control bytes and quotes need no JSON escaping.
extern "C" void handle_guest_tty_dump(int id, const char* req) {
    const int tail = debug_clamp(json_get_int(req, "tail", 4096), 0, int(PSX_GUEST_TTY_RING_BYTES));
    // Static, which keeps a buffer as large as the whole ring off the stack; the next request
    // overwrites it.
    static char bytes[PSX_GUEST_TTY_RING_BYTES];
    uint64_t total = 0;
    // With a tail of 0 the snapshot is called just to fill in total, and the comma operator then
    // makes the length 0.
    const uint64_t n = tail ? psx_guest_tty_snapshot(bytes, uint64_t(tail), &total)
                            : (psx_guest_tty_snapshot(nullptr, 0, &total), 0);
    // Two hex digits for a byte, plus 256 for the text around them.
    DebugReplyText t(n * 2 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id, debug_ull(total),
          debug_ull(n));
    // The cast stops sign extension: a byte of 0x80 held in a signed char would otherwise print as
    // ffffff80.
    for (uint64_t i = 0; i < n; i++) t.add("%02x", static_cast<unsigned char>(bytes[i]));
    t.add("\"}");
    t.send();
}

// Builds a row from three getters called with the same index, which must stay in step. The buffer
// allows 640 bytes a row, so a longer row format needs a larger factor.
extern "C" void handle_a0_history(int id, const char*) {
    uint32_t count = gpu_get_a0_count();
    if (count > kA0History) count = kA0History;
    DebugReplyText t(count * 640 + 256);
    if (!t.ok()) return debug_server_send_error(id, "OOM");
    t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"uploads\":[", id, count);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t x = 0, y = 0, w = 0, h = 0, fw0 = 0, fw1 = 0, words = 0;
        uint32_t func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0, stk[10] = {};
        gpu_get_a0_history(int(i), &x, &y, &w, &h, &fw0, &fw1, &words);
        gpu_get_a0_extra(int(i), &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(int(i), &s2, &a0, &a1, &frame);
        t.add(
            "%s{\"i\":%u,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"fw0\":\"0x%08X\","
            "\"fw1\":\"0x%08X\",\"words\":%u,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
            "\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
            i ? "," : "", i, x, y, w, h, fw0, fw1, words, func, sp, ra, s1, s2, a0, a1, frame);
        for (int k = 0; k < 10; k++) t.add("%s\"0x%08X\"", k ? "," : "", stk[k]);
        t.add("]}");
    }
    t.add("]}");
    t.send();
}

// Does the same for the read transfers, with one getter and 320 bytes a row.
extern "C" void handle_c0_history(int id, const char*) {
    uint32_t count = gpu_get_c0_count();
    if (count > kC0History) count = kC0History;
    DebugReplyText t(count * 320 + 256);
    if (!t.ok()) return debug_server_send_error(id, "oom");
    t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"reads\":[", id, count);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t x = 0, y = 0, w = 0, h = 0, func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
        gpu_get_c0_history(int(i), &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
        t.add(
            "%s{\"i\":%u,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"func\":\"0x%08X\","
            "\"sp\":\"0x%08X\",\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\","
            "\"reads\":%u}",
            i ? "," : "", i, x, y, w, h, func, sp, s1, fw0, fw1, reads);
    }
    t.add("]}");
    t.send();
}
