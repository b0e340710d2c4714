// Freeze dumps: the heartbeat's values, its sample ring, the debug rings,
// the main thread's native stack and the guest CPU, in one JSON file per
// wedge the policy grants, and once more for a fatal stop.
#include <pthread.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "diagnostics/crash_trace.h"
#include "reports/debug_freeze_exports.h"
#include "diagnostics/freeze_heartbeat.h"
#include "reports/freeze_watchdog_internal.h"
#include "reports/guest_report_blocks.h"
#include "diagnostics/starvation_ring.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/sw_present.h"
#include "platform/native_symbols.h"
#include "platform/thread_backtrace.h"
#include "runtime/core/safe_point.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dirty_ram.h"

namespace {

using ull = unsigned long long;

constexpr int kWalkTimeoutMs = 500;
// Both static buffers are shared by all dumps, and s_dump_in_progress keeps a second writer out of
// them.
char s_file_buffer[65536];
char s_cpu_block[6144];

// nanosleep writes the remaining time back into ts, so an interrupted sleep resumes where it
// stopped. Keep ms below 1000: a larger value is an invalid tv_nsec, and the loop would never end.
void sleep_ms(int ms) {
    timespec ts{0, long(ms) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// Names as JSON text: quotes, backslashes and control characters become
// underscores.
void put_clean(FILE* f, const char* s, size_t limit) {
    // The limit counts bytes. Bytes of 0x80 and above pass through unchanged.
    for (size_t i = 0; s[i] && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        fputc(c < 0x20 || c == '"' || c == '\\' ? '_' : c, f);
    }
}

// Each callback has to write one complete JSON value, because the key and the trailing comma are
// added here. The counts are repeated by hand in the "caps" text of freeze_dump_write, so change
// them in both places.
void write_exports(FILE* f) {
    struct Export {
        const char* key;
        void (*fn)(FILE*, unsigned);
        unsigned count;
    };
    static const Export kExports[] = {
        {"wtrace_all", debug_server_freeze_dump_wtrace_all_json, 262144},
        {"wtrace", debug_server_freeze_dump_wtrace_json, 65536},
        {"frame_history", debug_server_freeze_dump_frame_history_json, 3600},
        {"sio_pc_trace", debug_server_freeze_dump_sio_pc_json, 65536},
        {"thread_trace", debug_server_freeze_dump_thread_trace_json, 65536},
        {"restore_trace", debug_server_freeze_dump_restore_trace_json, 65536},
        {"fn_entry", debug_server_freeze_dump_fn_entry_json, 65536},
        {"dirty_block", debug_server_freeze_dump_dirty_block_json, 262144},
    };
    for (const Export& e : kExports) {
        fprintf(f, "  \"%s\":", e.key);
        e.fn(f, e.count);
        fputs(",\n", f);
    }
}

}  // namespace

// Writes one walk of the main thread as a JSON array, or [] when there is none, so the caller can
// always place it after a key. The static frame and symbol storage makes it unfit for two threads
// at once; freeze_dump_write calls it while holding s_dump_in_progress.
void freeze_dump_main_stack_json(FILE* f) {
    const FreezeWatchdog& w = g_freeze_watchdog;
    static uintptr_t frames[PSX_BACKTRACE_MAX_FRAMES];
    int n = -1;
    // The walk is meant for another thread's stack. When the main thread itself writes the dump, n
    // stays -1 and the array is empty.
    if (w.s_have_main_thread && !pthread_equal(w.s_main_thread, pthread_self()))
        n = psx_thread_backtrace(w.s_main_thread, frames, PSX_BACKTRACE_MAX_FRAMES, kWalkTimeoutMs);
    if (n < 0) {
        fputs("[]", f);
        return;
    }
    starvation_watchdog_heartbeat();
    // The main thread runs again before any symbol is looked up.
    fputc('[', f);
    for (int i = 0; i < n; ++i) {
        fprintf(f, "%s{\"depth\":%u,\"addr\":\"0x%016llX\"", i ? "," : "", unsigned(i),
                ull(frames[i]));
        static PsxNativeSymbol sym;
        // A frame without a symbol still keeps its depth and address, so the stack has no gaps.
        if (psx_native_symbol(frames[i], &sym)) {
            if (sym.has_name) {
                fputs(",\"symbol\":\"", f);
                put_clean(f, sym.name, 510);
                fprintf(f, "\",\"displacement\":%llu", ull(sym.displacement));
            }
            if (sym.has_module && sym.module[0]) {
                fputs(",\"module\":\"", f);
                put_clean(f, sym.module, 255);
                // The offset from the module base stays comparable between runs that load the
                // module elsewhere: address 0x7F0000001234 with base 0x7F0000000000 gives 0x1234.
                fprintf(f, "\",\"rva\":\"0x%llX\"", ull(frames[i] - sym.module_base));
            }
        }
        fputc('}', f);
    }
    fputc(']', f);
}

// Returns 1 for a file that was written and closed without error, and 0 otherwise. heartbeat_write
// passes this result to the dump policy.
int freeze_dump_write(const FreezeValues& v) {
    FreezeWatchdog& w = g_freeze_watchdog;
    int expected = 0;
    // A caller that finds a dump under way gets 0 at once instead of waiting.
    if (!w.s_dump_in_progress.compare_exchange_strong(expected, 1)) return 0;
    // The number is used up even if the file cannot be opened. It goes into the path along with
    // the time, which has a resolution of one second.
    const uint32_t seq = w.s_dump_sequence.fetch_add(1);
    char path[128];
    FILE* f = nullptr;
    if (freeze_dump_format_path(path, sizeof path, w.s_backend, (long long)v.wall, seq))
        f = fopen(path, "wb");
    // Every exit past the exchange has to clear the flag, or all later dumps would be refused.
    if (!f) {
        w.s_dump_in_progress.store(0);
        return 0;
    }
    // This must come before the first write to the stream, and the buffer must outlive fclose,
    // which static storage ensures.
    setvbuf(f, s_file_buffer, _IOFBF, sizeof s_file_buffer);
    // Read once, so the kind printed and the choice of stack sections agree. heartbeat_write and
    // the fatal dump set it before calling.
    const int kind = w.s_last_wedge_kind;
    fprintf(f,
            "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n"
            "  \"psx_cycle_count\":%llu,\n  \"current_func\":\"0x%08X\",\n  "
            "\"last_store_pc\":\"0x%08X\",\n"
            "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%u,\n"
            "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  "
            "\"sio_stat\":\"0x%04X\",\n"
            "  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n"
            "  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%u,\n  \"tx_writes\":%d,\n",
            w.s_backend, (long long)v.wall, ull(v.frame), ull(v.cycle), v.cur_fn, v.store_pc,
            ull(v.total_checks), uint32_t(v.dispatch_count), v.in_exception,
            ull(v.exception_entries), ull(v.reentry_blocks), v.sio_stat & 0xFFFFu,
            v.sio_ctrl & 0xFFFFu, int(v.card_active), v.i_stat, v.i_mask, v.mc_max_state,
            int(v.tx_writes));
    // The dirty-RAM, bail and present counters are read live here, so they can be slightly newer
    // than the values gathered in v.
    fprintf(
        f,
        "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  "
        "\"dirty_pump_max_gap_insns\":%llu,\n"
        "  \"dirty_pump_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  "
        "\"tcp_clients_dropped\":%u,\n"
        "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n"
        "  \"bail_anomaly\":%llu,\n  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n"
        "  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n",
        ull(g_dirty_ram.g_dirty_ram_blocks_run), ull(g_dirty_ram.g_dirty_ram_insns_run),
        ull(g_dirty_ram.g_dirty_pump_max_gap_insns), ull(g_dirty_ram.g_dirty_pump_count),
        ull(v.tcp_ms), uint32_t(v.tcp_drops), ull(g_dirty_ram.g_psx_bail_first),
        ull(g_dirty_ram.g_psx_bail_resolved), ull(g_psx_bail_flattened), ull(g_psx_bail_anomaly),
        uint32_t(g_present_slow_count), g_present_vsync_disabled, uint32_t(kind),
        freeze_kind_name(kind));
    fputs(
        "  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,"
        "\"thread\":65536,\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n",
        f);
    fputs("  \"heartbeat_ring\":[", f);
    for (int i = 0; i < w.ring.s_ring_count; ++i) {
        char line[512];
        freeze_format_ring_line(line, sizeof line, *heartbeat_ring_at(&w.ring, i));
        fprintf(f, "%s\n%s", i ? "," : "", line);
    }
    fputs("\n  ],\n", f);
    write_exports(f);

    // Both stack keys are written for every kind, so a reader can rely on them. A hard freeze gets
    // a single walk, the three busy kinds get samples, and a fatal dump gets two empty arrays.
    fputs("  \"main_stack\":", f);
    if (kind == FREEZE_KIND_HARD)
        freeze_dump_main_stack_json(f);
    else
        fputs("[]", f);
    fputs(",\n  \"main_stack_samples\":", f);
    const bool sampled = (kind == FREEZE_KIND_REENTRY_STORM || kind == FREEZE_KIND_SLOW_FRAMES ||
                          kind == FREEZE_KIND_SPIN) &&
                         w.s_have_main_thread && !pthread_equal(w.s_main_thread, pthread_self());
    if (sampled) {
        // Eight walks 2 ms apart show where a busy main thread spends its time.
        fputc('[', f);
        freeze_dump_main_stack_json(f);
        for (int i = 0; i < 7; ++i) {
            sleep_ms(2);
            fputc(',', f);
            freeze_dump_main_stack_json(f);
        }
        sleep_ms(2);
        fputc(']', f);
    } else {
        fputs("[]", f);
    }
    fputs(",\n", f);
    // The block is pasted between a comma and the closing brace, so it has to bring its own key
    // and end without a comma.
    hb_format_cpu_scratchpad(s_cpu_block, sizeof s_cpu_block);
    fputs(s_cpu_block, f);
    fputs("\n}\n", f);

    // The error flag has to be read before fclose ends the stream. fclose flushes the last
    // buffered bytes and can fail by itself, so both results count, and a partial file is removed.
    const bool failed = ferror(f) != 0;
    const bool closed = fclose(f) == 0;
    if (failed || !closed) unlink(path);
    // Released after the close, since until then the stream still uses the shared buffer.
    w.s_dump_in_progress.store(0);
    return failed || !closed ? 0 : 1;
}

extern "C" void freeze_heartbeat_fatal_dump(const char*) {
    FreezeWatchdog& w = g_freeze_watchdog;
    // The exchange lets the first fatal stop through and turns later ones away, even if that first
    // dump fails. The dump policy is not consulted on this path.
    if (w.s_fatal_dumped.exchange(1) != 0) return;
    w.s_last_wedge_kind = FREEZE_KIND_FATAL;
    FreezeValues v;
    freeze_gather(&v);
    freeze_dump_write(v);
}
