/*
 * Records guest thread events in one ring and reads of watched words in another, each overwriting
 * its oldest entry once full. Stores that hit a watched word update a last-writer table, which
 * later records copy, so an event shows both the word's value and who last wrote it. The notes
 * take their thread from the latest event seen. An event that reaches the trigger target stops all
 * recording until parity_trace_reset; arming again does not thaw it.
 */
#include "diagnostics/parity_trace.h"

#include <cstring>

#include "diagnostics/debug_globals.h"
#include "diagnostics/recorder_stamps.h"
#include "diagnostics/store_watch.h"

namespace {

// Static so that arming never allocates (two rings of 25 MiB).
ParityTraceRecord s_ring[PARITY_TRACE_RING];
ParityTraceRecord s_reads[PARITY_TRACE_RING];

uint32_t s_watched_tcb;
uint32_t s_trigger;
uint32_t s_epc_off;
uint32_t s_state_off;
int s_watch_count;
uint32_t s_watch[PARITY_TRACE_WATCHES];

// The last store that hit each watch, indexed like s_watch: writer pc, cycle, frame and thread.
// Entries stay 0 until a store hits.
uint32_t s_wpc[PARITY_TRACE_WATCHES];
uint64_t s_wcycle[PARITY_TRACE_WATCHES];
uint32_t s_wframe[PARITY_TRACE_WATCHES];
uint32_t s_wtcb[PARITY_TRACE_WATCHES];

int s_frozen;
uint64_t s_seq;
uint64_t s_rseq;
// The store and read notes have no way to read guest memory, so they stamp the thread found by the
// last parity_trace_record call, which can lag behind a switch.
uint32_t s_last_current_tcb;

void clear_watch_results() {
    std::memset(s_wpc, 0, sizeof s_wpc);
    std::memset(s_wcycle, 0, sizeof s_wcycle);
    std::memset(s_wframe, 0, sizeof s_wframe);
    std::memset(s_wtcb, 0, sizeof s_wtcb);
}

void copy_watch_results(ParityTraceRecord& r) {
    std::memcpy(r.wwpc, s_wpc, sizeof s_wpc);
    std::memcpy(r.wwcy, s_wcycle, sizeof s_wcycle);
    std::memcpy(r.wwf, s_wframe, sizeof s_wframe);
    std::memcpy(r.wwt, s_wtcb, sizeof s_wtcb);
}

// [a, a + alen) against [b, b + 4), physical addresses.
bool overlaps_word(uint32_t a, uint32_t alen, uint32_t b) {
    // The mask folds the segment mirrors onto one physical address: a one-byte store at 0x80001003
    // hits the word watched at 0x1000. The 64-bit sums cannot wrap, and a zero length counts as
    // one byte.
    const uint64_t lo = a & 0x1FFFFFFFu;
    const uint64_t w = b & 0x1FFFFFFFu;
    return lo < w + 4 && w < lo + (alen ? alen : 1);
}

unsigned copy_tail(const ParityTraceRecord* ring, uint64_t total, ParityTraceRecord* out,
                   unsigned n) {
    if (!out || !n) return 0;
    uint64_t count = total < PARITY_TRACE_RING ? total : PARITY_TRACE_RING;
    if (count > n) count = n;
    // Copies the newest entries, oldest of them first: with total 131080 and n 4, first is 131076
    // and slots 4 to 7 are copied.
    const uint64_t first = total - count;
    for (uint64_t i = 0; i < count; ++i) out[i] = ring[(first + i) % PARITY_TRACE_RING];
    return unsigned(count);
}

}  // namespace

extern "C" void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off,
                                    uint32_t state_off, const uint32_t* watch, int count) {
    s_watched_tcb = tcb;
    s_trigger = trigger;
    s_epc_off = epc_off;
    s_state_off = state_off;
    s_watch_count = count < 0 ? 0 : count > PARITY_TRACE_WATCHES ? PARITY_TRACE_WATCHES : count;
    for (int i = 0; i < PARITY_TRACE_WATCHES; ++i)
        s_watch[i] = watch && i < s_watch_count ? watch[i] : 0;
    // The old results describe the previous addresses. The read ring restarts too, but recorded
    // events and a freeze survive a new configuration.
    clear_watch_results();
    s_rseq = 0;
}

extern "C" {
int g_parity_trace_armed;
}

extern "C" void parity_trace_arm(int on) {
    g_parity_trace_armed = on ? 1 : 0;
    diag_store_watch_put(DIAG_STORE_WATCH_PARITY, on);
}
extern "C" int parity_trace_is_armed(void) { return g_parity_trace_armed; }
extern "C" int parity_trace_is_frozen(void) { return s_frozen; }
extern "C" uint64_t parity_trace_total(void) { return s_seq; }
extern "C" uint64_t parity_trace_reads_total(void) { return s_rseq; }

// Leaves the configuration and the armed flag alone, so an armed trace starts recording again at
// once.
extern "C" void parity_trace_reset(void) {
    s_seq = 0;
    s_rseq = 0;
    s_frozen = 0;
    s_last_current_tcb = 0;
    std::memset(s_ring, 0, sizeof s_ring);
    std::memset(s_reads, 0, sizeof s_reads);
    clear_watch_results();
}

extern "C" void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp,
                                    uint32_t target, parity_read_fn read_fn, void* user) {
    if (!g_parity_trace_armed || s_frozen || !read_fn) return;
    // The BIOS keeps a pointer to its process control block at 0x108; its
    // first word is the current thread control block.
    const uint32_t pcb = read_fn(user, 0x00000108u);
    const uint32_t cur = pcb ? read_fn(user, pcb) : 0;
    // Stored before the thread filter, so that the notes name the running thread even when its
    // events are not recorded.
    s_last_current_tcb = cur;
    if (s_watched_tcb && cur != s_watched_tcb) return;

    ParityTraceRecord& r = s_ring[s_seq % PARITY_TRACE_RING];
    r.seq = s_seq;
    r.frame = uint32_t(s_frame_count);
    r.kind = uint32_t(kind);
    r.cycle = g_recorder_stamps.cycle();
    r.cur_tcb = cur;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    // With no watched thread every thread is recorded, but there is no block to read these two
    // fields from, so they stay 0.
    r.epc = s_watched_tcb ? read_fn(user, s_watched_tcb + s_epc_off) : 0;
    r.state = s_watched_tcb ? read_fn(user, s_watched_tcb + s_state_off) : 0;
    r.target = target;
    for (int i = 0; i < PARITY_TRACE_WATCHES; ++i)
        r.w[i] = i < s_watch_count && s_watch[i] ? read_fn(user, s_watch[i]) : 0;
    copy_watch_results(r);
    ++s_seq;
    // The triggering event is already in the ring when the freeze takes effect, so it is the last
    // one held; its own kind is replaced by PARITY_TRIGGER. A trigger of 0 disables this.
    if (s_trigger && target == s_trigger) {
        s_frozen = 1;
        r.kind = PARITY_TRIGGER;
    }
}

extern "C" void parity_trace_note_write(uint32_t offset, uint32_t width, uint32_t writer_pc) {
    if (!g_parity_trace_armed || s_frozen || s_watch_count == 0) return;
    for (int i = 0; i < s_watch_count; ++i) {
        // There is no early exit after a hit: one store may overlap several watches, and each gets
        // its own writer.
        if (!s_watch[i] || !overlaps_word(offset, width, s_watch[i])) continue;
        s_wpc[i] = writer_pc;
        s_wcycle[i] = g_recorder_stamps.cycle();
        s_wframe[i] = uint32_t(s_frame_count);
        s_wtcb[i] = s_last_current_tcb;
    }
}

extern "C" void parity_trace_note_read(uint32_t addr, uint32_t tag, uint32_t value) {
    if (!g_parity_trace_armed || s_frozen || s_watch_count == 0) return;
    for (int i = 0; i < s_watch_count; ++i) {
        if (!s_watch[i] || !overlaps_word(addr, 4, s_watch[i])) continue;
        ParityTraceRecord& r = s_reads[s_rseq % PARITY_TRACE_RING];
        std::memset(&r, 0, sizeof r);
        r.seq = s_rseq;
        r.frame = uint32_t(s_frame_count);
        r.kind = PARITY_DISPATCH;
        r.cycle = g_recorder_stamps.cycle();
        r.cur_tcb = s_last_current_tcb;
        // Read entries reuse the event layout: pc carries the value read, epc the address, and
        // target and w[i] the caller's tag. Only the slot of the matching watch is filled.
        r.pc = value;
        r.epc = addr;
        r.target = tag;
        r.w[i] = tag;
        r.wwpc[i] = s_wpc[i];
        r.wwcy[i] = s_wcycle[i];
        r.wwf[i] = s_wframe[i];
        r.wwt[i] = s_wtcb[i];
        ++s_rseq;
        // One read makes one entry, credited to the first watch it overlaps.
        return;
    }
}

extern "C" unsigned parity_trace_get(ParityTraceRecord* out, unsigned n) {
    return copy_tail(s_ring, s_seq, out, n);
}

extern "C" unsigned parity_trace_reads_get(ParityTraceRecord* out, unsigned n) {
    return copy_tail(s_reads, s_rseq, out, n);
}

extern "C" const char* parity_kind_str(unsigned kind) {
    static const char* const kNames[] = {"dispatch", "changethread", "rfe",    "yield",
                                         "save",     "restore",      "trigger"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}
