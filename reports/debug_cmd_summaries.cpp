// The commands that switch run-time aids, read other subsystems' summaries,
// diagnose a freeze and freeze the capture rings.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/game_options.h"
#include "reports/debug_capture.h"
#include "reports/debug_cmd_exec.h"
#include "reports/debug_frame_history.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_server.h"
#include "diagnostics/latency_ring.h"
#include "mods/text_xlate.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_diag.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/lockstep.h"
#include "runtime/dispatch/precise_slice.h"
#include "runtime/dispatch/vsync_query.h"
#include "runtime/gpu/gpu.h"

namespace {

// Kept only for the capture_freeze report.
uint32_t g_capture_freeze_frame;

// Returned as unsigned long long because the reply formats print it with %llu, which needs exactly
// that type whatever the counter's own type is.
unsigned long long frame_now() { return static_cast<unsigned long long>(s_frame_count); }
// uint64_t is unsigned long on some platforms and unsigned long long on others, so a bare uint64_t
// passed to %llu would not match everywhere.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// One candidate of the frequency table. The count starts at 1 when the function takes the slot, so
// hits from before a lost slot are not in it.
struct FuncCount {
    uint32_t func;
    uint32_t count;
};

// The most frequent functions over the newest `window` function entries.
struct RecentFunctions {
    // The address range and the total cover every entry scanned, including those whose function
    // found no place in pairs. With a total of 0, min and max are plain zeros and no real
    // addresses.
    uint32_t min = 0, max = 0, total = 0;
    // Slots 0 to held - 1 are in use; after recent_functions returns they are ordered by falling
    // count.
    FuncCount pairs[16] = {};
    int held = 0;
};

// Walks the chosen stretch of the function ring from older to newer and counts functions in a
// 16-slot table. The table is a bounded estimate: when it is full, a new function can only push
// out one seen a single time. A function pushed out and met again restarts at 1, so counts may be
// too low but not too high.
RecentFunctions recent_functions(int window) {
    RecentFunctions r;
    // The sequence counter is read once, so the start and the end of the walk agree with each
    // other even if it moves on meanwhile.
    const uint64_t written = g_fntrace_seq;
    if (!g_fntrace_ring) return r;
    // The smallest of the three limits keeps written - n from wrapping below zero and stops a slot
    // from being read twice. With a window of 256 and only 100 entries written, n is 100 and the
    // walk covers sequence numbers 0 to 99.
    const uint64_t n = std::min<uint64_t>({uint64_t(window), written, PSX_FNTRACE_RING_SIZE});
    for (uint64_t s = written - n; s < written; s++) {
        const uint32_t f = g_fntrace_ring[s % PSX_FNTRACE_RING_SIZE].target;
        // The test for a total of 0 lets the first entry seed both bounds; without it min would
        // stay at its initial 0.
        if (r.total == 0 || f < r.min) r.min = f;
        if (r.total == 0 || f > r.max) r.max = f;
        r.total++;
        FuncCount* known = std::find_if(r.pairs, r.pairs + r.held,
                                        [f](const FuncCount& p) { return p.func == f; });
        if (known != r.pairs + r.held) {
            known->count++;
        } else if (r.held < 16) {
            r.pairs[r.held++] = FuncCount{f, 1};
        } else {
            // min_element returns the first of equal counts. If all 16 slots stand at 1, a
            // seventeenth function therefore replaces slot 0.
            FuncCount* least = std::min_element(
                r.pairs, r.pairs + 16,
                [](const FuncCount& a, const FuncCount& b) { return a.count < b.count; });
            // Once the lowest count has reached 2, newcomers are dropped from the table, though
            // they still count in total, min and max.
            if (least->count <= 1) *least = FuncCount{f, 1};
        }
    }
    // Functions with equal counts keep their slot order, so the same ring contents give the same
    // list.
    std::stable_sort(r.pairs, r.pairs + r.held,
                     [](const FuncCount& a, const FuncCount& b) { return a.count > b.count; });
    return r;
}

}  // namespace

extern "C" void handle_game_options(int id, const char*) {
    // The static buffer keeps 3 KB off the stack but is shared between calls, so this handler must
    // not run on two threads at once. Its text goes into the reply unquoted and has to be a
    // complete JSON value.
    static char go[3072];
    game_options_debug_json(go, sizeof go);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, go);
}

// Forwards the sub-command to the text translation module and embeds the JSON it writes as the
// xlate member. The buffer is static because 1 MiB would be a heavy load for a thread's stack.
extern "C" void handle_xlate(int id, const char* req) {
    static char text[1u << 20];
    char sub[32];
    // Without a sub field the request asks for "stats", so the module gets a sub-command in either
    // case.
    if (!json_get_str(req, "sub", sub, sizeof sub)) std::strcpy(sub, "stats");
    if (text_xlate_debug_json(sub, text, sizeof text) < 0) text[0] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, text);
}

// Reports the latency summary over a window and, when raw is nonzero, the individual frames as
// well. The window applies to the summary and count applies to the frame dump, so the two parts
// may cover different stretches.
extern "C" void handle_latency(int id, const char* req) {
    static char summary[2048], frames[16384];
    const int window = json_get_int(req, "window", 240);
    const int raw = json_get_int(req, "raw", 0);
    const int count = json_get_int(req, "count", 120);
    // The buffer is static and still holds the previous request's text; ending it here keeps that
    // text out of this reply if the writer puts nothing in.
    summary[0] = 0;
    latency_ring_summary_json(summary, sizeof summary, window);
    // The cast discards the send result, which lets a void handler send and leave in one
    // statement. The frame dump below is then not built at all.
    if (raw == 0)
        return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
    frames[0] = 0;
    latency_ring_dump_json(frames, sizeof frames, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary,
                          frames);
}

namespace {
// Serves both lockstep commands; per_function selects which family of ls_ calls is used and the
// name of the reply member. Settings are applied before the report is fetched, so the reply is
// taken after the change. A request without settings is a pure query, since the -1 defaults fail
// both tests.
void lockstep_command(int id, const char* req, bool per_function) {
    const int lo = json_get_int(req, "lo", -1);
    const int hi = json_get_int(req, "hi", -1);
    const int record_only = json_get_int(req, "record_only", -1);
    if (record_only >= 0)
        per_function ? ls_func_set_record_only(record_only) : ls_set_record_only(record_only);
    // A window needs both bounds. A request with lo alone, say lo 100 and no hi, leaves the
    // present window untouched.
    if (lo >= 0 && hi >= 0) per_function ? ls_func_set_window(lo, hi) : ls_set_window(lo, hi);
    // One static buffer serves both variants, so the two commands must not run at the same time.
    // The per-function report may use all 8192 bytes, the divergence report the first 4096.
    static char text[8192];
    text[0] = 0;
    if (per_function)
        ls_get_func_json(text, 8192);
    else
        ls_get_diverge_json(text, 4096);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id,
                          per_function ? "lockstep_func" : "lockstep", text);
}
}  // namespace

extern "C" void handle_lockstep(int id, const char* req) { lockstep_command(id, req, false); }
extern "C" void handle_lockstep_func(int id, const char* req) { lockstep_command(id, req, true); }

extern "C" void handle_idle_skip(int id, const char* req) {
    const int enable = json_get_int(req, "enable", -1);
    // Values other than 0 and 1 are ignored, so leaving out enable, which reads as -1, queries the
    // state without changing it.
    if (enable == 0 || enable == 1) psx_idle_skip_set_enabled(enable);
    // The state is read back after the switch. A flag of zero or below is shown as 0 and a
    // positive one as 1, so the client sees two values.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
        "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
        id, g_idle_skip_enabled > 0 ? 1 : 0, ull(g_idle_skip_count), ull(g_idle_skip_cycles),
        g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

// Passes three switches to the vsync query module and then reports its statistics. The setters are
// called even when a field is absent, with -1 as the value, so unlike in handle_idle_skip the
// meaning of -1 is decided by the setters.
extern "C" void handle_vsync_query_hle(int id, const char* req) {
    psx_vsync_query_hle_set_enabled(json_get_int(req, "enable", -1));
    psx_vsync_query_hle_set_horizon_enabled(json_get_int(req, "horizon", -1));
    psx_vsync_query_hle_set_extra_horizon_enabled(json_get_int(req, "extra", -1));
    char members[512];
    members[0] = 0;
    psx_vsync_query_hle_stats_json(members, sizeof members);
    // The text is spliced between the braces without a key of its own, so it must consist of bare
    // name and value pairs and not of a braced object.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

// Collects in one reply what is needed to tell where a stuck guest is: exception and interrupt
// state, serial port state, resume addresses, counters and the most frequent recent functions. It
// reads values and changes none itself, so repeated calls can be compared to see which counters
// still move.
extern "C" void handle_freeze_check(int id, const char* req) {
    int window = json_get_int(req, "window", 256);
    // A window of 0 becomes 1 and one of 100000 becomes 65536. The reply carries the limited
    // value, not the requested one.
    window = window < 1 ? 1 : window > 65536 ? 65536 : window;
    uint64_t checks = 0, cooldown = 0, entries = 0, blocked = 0;
    int32_t dispatches = 0;
    uint32_t in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &blocked);
    uint32_t sio_pending = 0, sio_stat = 0, sio_ctrl = 0, sio_card = 0;
    int32_t sio_countdown = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &sio_card);
    const RecentFunctions recent = recent_functions(window);

    static char buf[8192];
    // The 64 bytes held back cover one more entry and the closing text. An entry takes at most 41
    // characters, so one begun at 8127 ends at 8168, and the two closing characters with their
    // terminator still fit in 8192.
    constexpr size_t kHistLimit = 8128;
    // Format and arguments are matched by position alone, so a new field must go into both lists
    // at the same place. The members paused, step_count and run_to are constants in the format.
    // The serial status and control words are cut to 16 bits for their four-digit form, and the
    // interrupt ring is called with null pointers just for its returned number.
    int pos = std::snprintf(
        buf, sizeof buf,
        "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\","
        "\"total_checks\":%llu,\"dispatch_count\":%u,\"in_exception\":%d,"
        "\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
        "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,"
        "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,"
        "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"async_rfe_resume_pc\":\"0x%08X\","
        "\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,\"async_rfe_fire\":%llu,"
        "\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
        "\"dirty_ram_guard_yields\":%llu,\"slice_fired\":%llu,\"slice_irq_taken\":%llu,"
        "\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\","
        "\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\","
        "\"slice_entry_deliverable\":%u,\"fn_entry_total\":%llu,\"sio_irq_total\":%u,"
        "\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,"
        "\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":0,"
        "\"step_count\":0,\"run_to\":0,\"client_connected\":%d,\"window\":%d,"
        "\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\",\"recent_total\":%u,"
        "\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\","
        "\"pczero_in_exc\":%u,\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\","
        "\"nestgate_depth\":%llu,\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,"
        "\"nestgate_iec\":%llu,\"hist\":[",
        id, g_debug_current_func_addr, g_debug_last_store_pc, ull(checks),
        static_cast<unsigned>(dispatches), static_cast<int>(in_exc), static_cast<int>(cooldown),
        ull(entries), ull(blocked), static_cast<int>(sio_pending), sio_countdown, sio_stat & 0xFFFF,
        sio_ctrl & 0xFFFF, static_cast<int>(sio_card), i_stat, i_mask, g_async_rfe_resume_pc,
        g_dirty_safe_resume_pc, ull(g_async_rfe_set_count), ull(g_async_rfe_fire_count),
        ull(g_dirty_ram.g_sentinel_reach_dirty), ull(g_sentinel_reach_traps),
        g_sentinel_reach_async, ull(g_dirty_ram.g_dirty_ram_blocks_run),
        ull(g_dirty_ram.g_dirty_ram_insns_run), ull(g_dirty_ram.g_dirty_ram_aborts),
        ull(g_dirty_ram.g_dirty_ram_guard_yields), ull(g_slice_fired), ull(g_slice_irq_taken),
        g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn, g_slice_last_committed,
        g_slice_last_istat, g_slice_last_imask, g_slice_last_sr, g_slice_entry_deliverable,
        ull(g_fntrace_seq), sio_get_irq_ring(nullptr, nullptr), sio_get_seq(),
        static_cast<int>(sio_get_mc_max_state()), static_cast<int>(sio_get_mc_abort_count()),
        static_cast<int>(sio_get_mc_read_done()), static_cast<int>(sio_get_tx_writes()),
        ull(psx_get_cycle_count()), frame_now(), debug_server_is_connected(), window, recent.min,
        recent.max, recent.total, ull(g_dirty_ram.g_pczero_count), g_dirty_ram.g_pczero_addr,
        g_dirty_ram.g_pczero_ra, g_dirty_ram.g_pczero_in_exc, g_dirty_ram.g_pczero_async_rfe,
        g_dirty_ram.g_pczero_dirty_safe, ull(g_nestgate_depth), ull(g_nestgate_rfepend),
        ull(g_nestgate_escreason), ull(g_nestgate_iec));
    // snprintf returns the length it wanted to write, which can exceed the space left; testing pos
    // before each round keeps buf + pos inside the buffer.
    for (int i = 0; i < recent.held && pos >= 0 && size_t(pos) < kHistLimit; i++)
        pos += std::snprintf(buf + pos, sizeof buf - size_t(pos),
                             "%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "",
                             recent.pairs[i].func, recent.pairs[i].count);
    // Copies three bytes so that the terminator moves along with the two closing characters.
    if (pos >= 0 && size_t(pos) < sizeof buf - 3) std::memcpy(buf + pos, "]}", 3);
    debug_server_send_line(buf);
}

// Marks, releases or just reports the capture. The three operations share the reply below, which
// is built after the operation and so shows its result. An unknown op gets an error and changes
// nothing.
extern "C" void handle_capture_mark(int id, const char* req) {
    char op[16];
    if (!json_get_str(req, "op", op, sizeof op)) std::strcpy(op, "status");
    if (std::strcmp(op, "mark") == 0)
        debug_server_capture_mark();
    else if (std::strcmp(op, "release") == 0)
        debug_capture_release();
    else if (std::strcmp(op, "status") != 0)
        return debug_server_send_error(id, "op must be status|mark|release");
    const DebugCaptureState* c = debug_capture_state();
    uint32_t disp_lo = 0, disp_hi = 0, gp0_first = 0, gp0_last = 0;
    debug_display_ring_span(&disp_lo, &disp_hi);
    gpu_gp0_ring_frame_span(&gp0_first, &gp0_last);
    // Escaping can turn one character into two, as with a quote or a backslash, hence twice the
    // size of the stored path.
    char path[2 * DEBUG_CAPTURE_PATH_BYTES];
    json_escape_string(path, sizeof path, c->s_capture_wide_path);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,"
        "\"wide_path\":\"%s\",\"wide_ok\":%d,\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],"
        "\"frame\":%llu}",
        id, c->s_capture_frozen, ull(c->s_capture_mark_frame), ull(c->s_capture_mark_count), path,
        c->s_capture_wide_ok, disp_lo, disp_hi, gp0_first, gp0_last, frame_now());
}

// Stores a freeze frame when one is given and reports whether it has been reached. Frame 0 means
// none set, so sending 0 clears it, and a request without frame just queries. With 500 stored,
// frozen is 0 at frame 499 and 1 from frame 500 on.
extern "C" void handle_capture_freeze(int id, const char* req) {
    const int frame = json_get_int(req, "frame", -1);
    if (frame >= 0) g_capture_freeze_frame = static_cast<uint32_t>(frame);
    // Cut to 32 bits to match the stored frame, so that both sides of the comparison have the same
    // width.
    const uint32_t cur = static_cast<uint32_t>(s_frame_count);
    const int frozen = g_capture_freeze_frame != 0 && g_capture_freeze_frame <= cur;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
        g_capture_freeze_frame, cur, frozen);
}
