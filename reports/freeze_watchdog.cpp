// The freeze watchdog's thread: every 100 ms one sample of the main
// thread's progress, a judgement of the last 1.9 s, a freeze dump when the
// policy grants one, and the heartbeat file rewritten whole.
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_globals.h"
#include "reports/debug_server.h"
#include "diagnostics/freeze_heartbeat.h"
#include "reports/freeze_watchdog_internal.h"
#include "reports/guest_report_blocks.h"
#include "reports/report_text.h"
#include "platform/crash_signals.h"
#include "platform/thread_backtrace.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timers.h"
#include "runtime/core/traps.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_diag.h"
#include "runtime/dispatch/bios_dispatch.h"
#include "runtime/dispatch/dirty_ram.h"

FreezeWatchdog g_freeze_watchdog;

namespace {

constexpr const char* kHeartbeatPath = "psx_freeze_heartbeat.json";
// The temporary file sits in the same directory as the final one, because rename cannot move a
// file across file systems.
constexpr const char* kHeartbeatTmp = "psx_freeze_heartbeat.json.tmp";
constexpr size_t kHeartbeatBytes = 65536;
// One buffer is reused for each pass, so heartbeat_write must not run on two threads at once.
char s_heartbeat[kHeartbeatBytes];
char s_fatal[400];

// Formatted text appended to a fixed buffer; a piece that does not fit is
// dropped whole.
struct Text {
    char* buf;
    size_t cap;
    // Stays below cap, and buf[pos] holds the terminating zero after each add.
    size_t pos = 0;
    bool add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(buf + pos, cap - pos, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length without the terminating zero, so a piece exactly as long as
        // the space left does not fit: with 10 bytes left, 9 characters are accepted and 10 are
        // refused. Putting the zero back at pos hides the cut-off tail.
        if (n < 0 || size_t(n) >= cap - pos) {
            buf[pos] = 0;
            return false;
        }
        pos += size_t(n);
        return true;
    }
};

using ull = unsigned long long;

// Builds the whole JSON text from pieces that end on a complete key and value, so a dropped piece
// costs its own keys and the rest still parses. A new key belongs inside such a piece, with its
// comma.
void format_heartbeat(Text& t, const FreezeValues& v) {
    FreezeWatchdog& w = g_freeze_watchdog;
    uint32_t top_ra = 0, top_pc = 0, top_sp = 0, top_gsp = 0, unique = 0;
    uint64_t top_count = 0;
    psx_bail_ledger_top(&top_ra, &top_pc, &top_sp, &top_gsp, &top_count, &unique);
    // Read once into a local, so the escaped text and the later choice between text and null agree
    // even if a fatal stop sets the reason in between.
    const char* reason = g_psx_fatal_reason;
    if (reason) diag::escape_json_text(reason, s_fatal, 383, true);
    t.add(
        "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n"
        "  \"psx_cycle_count\":%llu,\n  \"current_func\":\"0x%08X\",\n  "
        "\"last_store_pc\":\"0x%08X\",\n"
        "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%u,\n"
        "  \"post_exception_cooldown\":%d,\n  \"exception_entries\":%llu,\n"
        "  \"exception_reentry_blocks\":%llu,\n  \"sio_irq_pending\":%u,\n  "
        "\"sio_irq_countdown\":%d,\n"
        "  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n"
        "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%u,\n  "
        "\"tx_writes\":%d,\n",
        w.s_backend, (long long)v.wall, ull(v.frame), ull(v.cycle), v.cur_fn, v.store_pc,
        ull(v.total_checks), uint32_t(v.dispatch_count), v.in_exception, int(v.cooldown_left),
        ull(v.exception_entries), ull(v.reentry_blocks), v.sio_pending, v.sio_countdown,
        v.sio_stat & 0xFFFFu, v.sio_ctrl & 0xFFFFu, int(v.card_active), v.i_stat, v.i_mask,
        v.mc_max_state, int(v.tx_writes));
    // The timer 1 mode word is split as well as printed: bits 8 and 9 are the clock source and bit
    // 4 is the interrupt on target. A mode of 0x0110 gives 1 for both.
    t.add(
        "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  "
        "\"dirty_pump_max_gap_insns\":%llu,\n"
        "  \"dirty_pump_count\":%llu,\n  \"t1_count\":%u,\n  \"t1_target\":%u,\n  "
        "\"t1_mode\":\"0x%04X\",\n"
        "  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n",
        ull(g_dirty_ram.g_dirty_ram_blocks_run), ull(g_dirty_ram.g_dirty_ram_insns_run),
        ull(g_dirty_ram.g_dirty_pump_max_gap_insns), ull(g_dirty_ram.g_dirty_pump_count),
        v.t1_count, v.t1_target, v.t1_mode & 0xFFFFu, (v.t1_mode >> 8) & 3u, (v.t1_mode >> 4) & 1u,
        ull(v.t1_irq_fired));
    // These values come from the ledger and from live globals, not from v, so they may be a little
    // newer than the keys above.
    t.add(
        "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n"
        "  \"bail_top_site_sp\":\"0x%08X\",\n  \"bail_top_guest_sp\":\"0x%08X\",\n  "
        "\"bail_top_count\":%llu,\n"
        "  \"bail_unique_keys\":%u,\n  \"bail_first_site_ra\":\"0x%08X\",\n  "
        "\"bail_first_wild_pc\":\"0x%08X\",\n"
        "  \"bail_first_frame\":%u,\n  \"bail_first_in_exc\":%u,\n",
        top_ra, top_pc, top_sp, top_gsp, ull(top_count), unique, g_bail_first_site_ra,
        g_bail_first_wild_pc, g_bail_first_frame, g_bail_first_in_exc);
    t.add(
        "  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n"
        "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  "
        "\"ra_tw_sp\":\"0x%08X\",\n"
        "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  "
        "\"vblank_ack_count\":%llu,\n"
        "  \"irq_deliver_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  "
        "\"tcp_clients_dropped\":%u,\n",
        g_ra_tw_latched, g_ra_tw_site, g_ra_tw_pc, g_ra_tw_prev_ra, g_ra_tw_frame, g_ra_tw_in_exc,
        g_ra_tw_sp, ull(g_vblank_raise_count), ull(g_vblank_deliver_count), ull(g_vblank_ack_count),
        ull(g_irq_deliver_count), ull(v.tcp_ms), uint32_t(v.tcp_drops));
    // The written, failed and suppressed counts come from the policy, but the limit is literal
    // text and does not follow a change made there.
    t.add(
        "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n"
        "  \"bail_anomaly\":%llu,\n  \"automatic_freeze_dumps\":%u,\n  "
        "\"failed_freeze_dumps\":%u,\n"
        "  \"suppressed_freeze_events\":%u,\n  \"automatic_freeze_dump_limit\":2,\n",
        ull(g_dirty_ram.g_psx_bail_first), ull(g_dirty_ram.g_psx_bail_resolved),
        ull(g_psx_bail_flattened), ull(g_psx_bail_anomaly), w.s_dump_policy.written,
        w.s_dump_policy.failed, w.s_dump_policy.suppressed);
    if (reason)
        t.add("  \"fatal\":\"%s\",\n", s_fatal);
    else
        t.add("  \"fatal\":null,\n");
    t.add("  \"ring\":[");
    for (int i = 0; i < w.ring.s_ring_count; ++i) {
        char line[512];
        freeze_format_ring_line(line, sizeof line, *heartbeat_ring_at(&w.ring, i));
        // The comma is part of the same piece as its sample, so a sample that does not fit leaves
        // a valid, shorter array. The loop stops there instead of trying later samples, which
        // would leave a hole in the sequence.
        if (!t.add("%s\n%s", i ? "," : "", line)) break;
    }
    t.add("\n  ]");
    // The comma and the CPU block are added as one piece, so if the block is too long neither
    // appears and the closing brace still follows a complete value.
    if (t.cap - t.pos > 63) {
        static char cpu[6144];
        hb_format_cpu_scratchpad(cpu, sizeof cpu);
        t.add(",\n%s", cpu);
    }
    t.add("\n}\n");
}

// Written aside and renamed over, so a reader never sees half a file. Not
// synced: the file is rewritten ten times a second and only describes the
// running process.
void write_heartbeat_file(const char* text, size_t size) {
    // O_TRUNC discards whatever an interrupted earlier pass left in the temporary file. O_CLOEXEC
    // keeps the descriptor out of programs the process may start.
    const int fd = open(kHeartbeatTmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool ok = true;
    // write may accept fewer bytes than asked, so the loop goes on from done. An interrupted call
    // is retried, while any other error or a zero result ends the attempt.
    for (size_t done = 0; done < size && ok;) {
        const ssize_t n = write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // close stands first in the expression so that the descriptor is released even after a failed
    // write.
    ok = close(fd) == 0 && ok;
    // On failure the previous heartbeat file stays as it was, and the temporary one is removed.
    if (!ok || rename(kHeartbeatTmp, kHeartbeatPath) != 0) unlink(kHeartbeatTmp);
}

void* heartbeat_thread(void*) {
    psx_block_termination_signals();
    for (;;) {
        heartbeat_write();
        // The pause comes on top of the work, so the period is 100 ms plus the time of one pass. A
        // freeze dump delays the next sample by as long as it takes.
        usleep(100 * 1000);
    }
    return nullptr;
}

}  // namespace

// Takes the snapshot that the sample, the dump and the heartbeat text share. The fields are read
// one after another, with nothing stopping the main thread, so neighbouring values can be some
// instructions apart.
void freeze_gather(FreezeValues* v) {
    std::memset(v, 0, sizeof *v);
    v->cycle = psx_get_cycle_count();
    v->frame = uint64_t(s_frame_count);
    v->cur_fn = g_debug_current_func_addr;
    v->store_pc = g_debug_last_store_pc;
    psx_get_freeze_diag(&v->total_checks, &v->dispatch_count, &v->in_exception, &v->cooldown_left,
                        &v->exception_entries, &v->reentry_blocks);
    sio_get_freeze_diag(&v->sio_pending, &v->sio_countdown, &v->sio_stat, &v->sio_ctrl,
                        &v->card_active);
    v->mc_max_state = sio_get_mc_max_state();
    v->tx_writes = sio_get_tx_writes();
    v->wall = int64_t(time(nullptr));
    v->i_stat = i_stat;
    v->i_mask = i_mask;
    v->tcp_ms = debug_server_get_tcp_stall_ms();
    v->tcp_drops = debug_server_get_tcp_drops();
    timers_get_debug(1, &v->t1_count, &v->t1_target, &v->t1_mode, &v->t1_irq_fired);
}

// Reduces the snapshot to what the ring keeps. The SIO words are cut to 16 bits, so 0x12345 would
// be kept as 0x2345, and in_exc and mc_max are cut to 8. The dirty instruction count is read live,
// as it is not taken from v.
HeartbeatSample freeze_sample_of(const FreezeValues& v) {
    HeartbeatSample s{};
    s.frame = v.frame;
    s.cyc = v.cycle;
    s.exc_re = v.reentry_blocks;
    s.dirty_insns = g_dirty_ram.g_dirty_ram_insns_run;
    s.cur_fn = v.cur_fn;
    s.store_pc = v.store_pc;
    s.i_stat = v.i_stat;
    s.sio_stat = uint16_t(v.sio_stat);
    s.sio_ctrl = uint16_t(v.sio_ctrl);
    s.in_exc = uint8_t(v.in_exception);
    s.mc_max = uint8_t(v.mc_max_state);
    s.wall = v.wall;
    s.tcp_ms = v.tcp_ms;
    s.t1_count = v.t1_count;
    s.t1_irq_fired = v.t1_irq_fired;
    return s;
}

// Returns what snprintf returns: the length the line needs, even if it was cut. Both callers
// ignore it and pass 512 bytes, which is enough, as a line stays below 400 characters with every
// number at its widest.
int freeze_format_ring_line(char* buf, size_t size, const HeartbeatSample& s) {
    return snprintf(
        buf, size,
        "    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,"
        "\"cur_fn\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%"
        "04X\","
        "\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,"
        "\"tcp_ms\":%llu}",
        (long long)s.wall, ull(s.frame), ull(s.cyc), ull(s.exc_re), ull(s.dirty_insns), s.cur_fn,
        s.store_pc, s.i_stat, unsigned(s.sio_stat), unsigned(s.sio_ctrl), unsigned(s.in_exc),
        unsigned(s.mc_max), unsigned(s.t1_count), ull(s.t1_irq_fired), ull(s.tcp_ms));
}

void heartbeat_write(void) {
    FreezeWatchdog& w = g_freeze_watchdog;
    FreezeValues v;
    freeze_gather(&v);
    const HeartbeatSample sample = freeze_sample_of(v);
    // Pushed before the judgement, so the newest sample takes part in it.
    heartbeat_ring_push(&w.ring, &sample);
    if (freeze_heartbeat_paused()) {
        // Emptying the ring on each paused pass keeps samples from before or during the pause from
        // being judged as a stall afterwards. The heartbeat file is still written, with an empty
        // ring.
        w.ring.s_ring_count = 0;
        w.s_last_wedge_kind = 0;
    } else {
        const int kind = freeze_classify(&w.ring, mdec_recently_active);
        if (freeze_dump_policy_observe(&w.s_dump_policy, kind, g_psx_fatal_reason != nullptr)) {
            // Has to be set before freeze_dump_write, which reads it to name the wedge and to
            // choose the stack sections. The result is then handed back, so the policy can tell
            // written dumps from failed ones.
            w.s_last_wedge_kind = kind;
            freeze_dump_policy_record_result(&w.s_dump_policy, freeze_dump_write(v));
        }
    }
    // Formatted after any dump, so the dump counters in the file already include this pass.
    Text t{s_heartbeat, kHeartbeatBytes};
    format_heartbeat(t, v);
    write_heartbeat_file(s_heartbeat, t.pos);
}

// Call this on the main thread, because the calling thread is recorded as the one whose stack is
// walked. A repeated call returns 1 without a second thread, but the check and the later store are
// separate steps, so two threads must not start it at once.
extern "C" int freeze_heartbeat_start(const char* backend) {
    FreezeWatchdog& w = g_freeze_watchdog;
    if (w.s_started.load()) return 1;
    // A null or empty name leaves s_backend as it is. strncpy adds no zero when the name fills the
    // space, hence the explicit one.
    if (backend && backend[0]) {
        std::strncpy(w.s_backend, backend, sizeof w.s_backend - 1);
        w.s_backend[sizeof w.s_backend - 1] = 0;
    }
    w.s_main_thread_id = psx_current_thread_id();
    w.s_main_thread = pthread_self();
    // The unwinder is loaded here, outside any signal handler.
    w.s_have_main_thread = psx_thread_backtrace_prepare() == 0;
    pthread_t thread;
    // On failure s_started stays 0, so a later call can try again.
    if (pthread_create(&thread, nullptr, heartbeat_thread, nullptr) != 0) return 0;
    pthread_setname_np(thread, "freeze-watchdog");
    // The thread loops forever and is never joined, so it is detached.
    pthread_detach(thread);
    w.s_started.store(1);
    return 1;
}
