/*
 * Collects what the debug server wants to know about a running guest and holds it until a command
 * reads it. BIOS calls are pushed in by the recorder, watched bytes are polled, and each dispatch
 * target passes through one hook that feeds the cycle watch first and the dirty break second. All
 * of this state sits in s_watch, while the fingerprint is a separate global. Arming discards the
 * previous capture, so results have to be read before the next arming. No lock is taken here.
 */
#include "reports/debug_watch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reports/crash_handlers.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_hooks.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_server.h"
#include "runtime/core/cycles.h"
#include "runtime/core/safe_point.h"

namespace {

constexpr uint64_t kHashSeed = 0x14650FB0739D0383ull;

// One entry of an open-addressed table. The count doubles as the in-use mark, so a pair of table 0
// and index 0 is still a valid key.
struct BiosCallSlot {
    uint32_t table, index;
    uint64_t count;  // 0 = free
};

struct Watchpoint {
    uint32_t addr;
    uint8_t last;
    int active;
};

// All-zero bytes must remain the valid start state, with slots free and watches disarmed, because
// static storage and the test reset both rely on it.
struct DebugWatches {
    DebugBiosCall s_bioscall_ring[DEBUG_BIOSCALL_RING];
    uint64_t s_bioscall_seq;
    BiosCallSlot s_bioscall_unique[DEBUG_BIOSCALL_UNIQUE];
    uint32_t s_bioscall_unique_count;
    Watchpoint s_watchpoints[DEBUG_WATCHPOINTS];
    DebugDirtyBreak dirty_break;
    DebugCycleWatch cyc_watch;
};
DebugWatches s_watch;

}  // namespace

// These start values are repeated in debug_server_note_savestate_loaded. Change both together, or
// a reset after a load will differ from a fresh start.
DebugFingerprint g_debug_fingerprint = {
    {kHashSeed, kHashSeed, 0, 0, kHashSeed, 0, kHashSeed, 0, 0}, 0, 0, 0};

extern "C" int psx_bioscall_record(uint32_t table, uint32_t index, uint32_t fn, uint32_t a0,
                                   uint32_t a1, uint32_t a2, uint32_t a3, uint32_t ra) {
    // The sequence number is taken before the increment and masked into the ring, which needs a
    // power-of-two size. Call 65,536 therefore lands in slot 0 and overwrites call 0.
    uint64_t n = s_watch.s_bioscall_seq++;
    s_watch.s_bioscall_ring[n & (DEBUG_BIOSCALL_RING - 1)] =
        DebugBiosCall{n,
                      table,
                      index,
                      fn,
                      a0,
                      a1,
                      a2,
                      a3,
                      ra,
                      g_debug_current_func_addr,
                      static_cast<uint32_t>(s_frame_count),
                      static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0)};
    // Linear probing starts from a multiplicative hash of the index mixed with the table. For
    // table 0xA0, index 0 starts at slot 40 and index 1 at slot 409.
    uint32_t start = ((index * 0x9E3779B1u) ^ (table >> 2)) & (DEBUG_BIOSCALL_UNIQUE - 1);
    for (uint32_t i = 0; i < DEBUG_BIOSCALL_UNIQUE; i++) {
        uint32_t s = (start + i) & (DEBUG_BIOSCALL_UNIQUE - 1);
        BiosCallSlot& slot = s_watch.s_bioscall_unique[s];
        if (slot.count && slot.table == table && slot.index == index) {
            slot.count++;
            return static_cast<int>(s);
        }
        // A free slot proves that the pair is new, since single entries are never removed. Freeing
        // one alone would break the probe chains that run across it.
        if (!slot.count) {
            slot = BiosCallSlot{table, index, 1};
            s_watch.s_bioscall_unique_count++;
            return static_cast<int>(s);
        }
    }
    // With the table full, a new pair goes uncounted, but its call is already in the ring and in
    // the sequence count.
    return -1;
}

extern "C" void debug_watches_reset_for_tests(void) { std::memset(&s_watch, 0, sizeof s_watch); }

extern "C" uint64_t debug_bioscall_seq(void) { return s_watch.s_bioscall_seq; }
extern "C" void debug_bioscall_get(DebugBiosCall* out, uint64_t n) {
    // The number is masked, not range-checked. Asking for a call that has been overwritten returns
    // the newer one in its slot, so compare out->seq with n.
    if (out) *out = s_watch.s_bioscall_ring[n & (DEBUG_BIOSCALL_RING - 1)];
}
extern "C" uint32_t debug_bioscall_unique_count(void) { return s_watch.s_bioscall_unique_count; }
extern "C" uint64_t debug_bioscall_unique_hits(uint32_t table, uint32_t index) {
    for (const BiosCallSlot& s : s_watch.s_bioscall_unique)
        if (s.count && s.table == table && s.index == index) return s.count;
    return 0;
}

extern "C" uint64_t debug_bioscall_unique_slot(uint32_t slot, uint32_t* table, uint32_t* index) {
    if (slot >= DEBUG_BIOSCALL_UNIQUE) return 0;
    const BiosCallSlot& s = s_watch.s_bioscall_unique[slot];
    if (table) *table = s.table;
    if (index) *index = s.index;
    return s.count;
}

extern "C" int debug_watchpoint_set(uint32_t addr) {
    for (int i = 0; i < DEBUG_WATCHPOINTS; i++) {
        Watchpoint& w = s_watch.s_watchpoints[i];
        if (w.active) continue;
        w.addr = addr;
        w.last = 0;
        // The current byte becomes the baseline, so setting a watch does not itself count as a
        // change. An address set twice takes two slots, and each reports.
        crash_peek_guest(addr, &w.last, 1);
        w.active = 1;
        return i;
    }
    return -1;
}

extern "C" void debug_watchpoints_clear(void) {
    std::memset(s_watch.s_watchpoints, 0, sizeof s_watch.s_watchpoints);
}

extern "C" int debug_watchpoint_remove(uint32_t addr) {
    for (Watchpoint& w : s_watch.s_watchpoints)
        if (w.active && w.addr == addr) {
            w.active = 0;
            return 1;
        }
    return 0;
}

extern "C" void debug_server_check_watchpoints(void) {
    // A skipped check leaves the baselines alone. Changes made meanwhile appear as one event at
    // the next check that runs, provided the byte still differs.
    if (debug_server_fmv_quiet() || !debug_server_is_connected()) return;
    for (Watchpoint& w : s_watch.s_watchpoints) {
        if (!w.active) continue;
        uint8_t now = 0;
        if (crash_peek_guest(w.addr, &now, 1) != 1 || now == w.last) continue;
        debug_server_send_fmt(
            "{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\","
            "\"frame\":%llu}",
            w.addr, w.last, now, static_cast<unsigned long long>(s_frame_count));
        w.last = now;
    }
}

extern "C" void debug_dirty_break_arm(uint32_t lo, uint32_t hi) {
    DebugDirtyBreak& b = s_watch.dirty_break;
    // The hit count runs across armings, unlike the captured registers.
    const uint32_t hits = b.s_dirty_break_hits;
    b = DebugDirtyBreak{};  // a new arming forgets the last capture
    b.s_dirty_break_hits = hits;
    b.s_dirty_break_lo = lo;
    b.s_dirty_break_hi = hi;
    // An empty or reversed range, such as lo equal to hi, leaves the break inactive.
    b.s_dirty_break_active = lo < hi ? 1 : 0;
}
extern "C" void debug_dirty_break_disarm(void) { s_watch.dirty_break.s_dirty_break_active = 0; }
extern "C" const DebugDirtyBreak* debug_dirty_break_state(void) { return &s_watch.dirty_break; }

extern "C" void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
    DebugCycleWatch& c = s_watch.cyc_watch;
    c = DebugCycleWatch{};
    c.anchor_raw = anchor;
    // Dropping the top three bits makes the mirrored segments compare equal: 0x80010000 and
    // 0xA0010000 both become 0x00010000.
    c.anchor = anchor & 0x1FFFFFFFu;
    c.end_raw = end;
    c.end = end & 0x1FFFFFFFu;
    c.max_hits =
        max_hits < 1 ? 1 : (max_hits > DEBUG_CYC_WATCH_RING ? DEBUG_CYC_WATCH_RING : max_hits);
    // No masked address can equal this value, so the first sighting is never taken for a repeat.
    c.last_phys = 0xFFFFFFFFu;
    c.last_cycle = ~0ull;
    c.armed = 1;
}
extern "C" int debug_cyc_watch_arm_from_env(void) {
    const char* pc = std::getenv("PSX_CYC_WATCH");
    if (!pc || !*pc) return 0;
    char* end = nullptr;
    uint32_t anchor = static_cast<uint32_t>(std::strtoul(pc, &end, 0));
    uint32_t stop = 0;
    // strtoul stops at the first character it cannot use, so in "0x80010000-0x80010040" it leaves
    // end on the dash.
    if (end && *end == '-') stop = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 0));
    uint32_t n = 16;
    if (const char* env_n = std::getenv("PSX_CYC_WATCH_N"); env_n && *env_n) {
        long v = std::strtol(env_n, nullptr, 0);
        n = v < 1 ? 1u
                  : (v > static_cast<long>(DEBUG_CYC_WATCH_RING) ? DEBUG_CYC_WATCH_RING
                                                                 : static_cast<uint32_t>(v));
    }
    debug_cyc_watch_arm(anchor, stop, n);
    std::printf("brantovex: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, stop,
                n);
    std::fflush(stdout);
    return 1;
}

extern "C" const DebugCycleWatch* debug_cyc_watch_state(void) { return &s_watch.cyc_watch; }

extern "C" void debug_cyc_watch_clear(void) {
    DebugCycleWatch& c = s_watch.cyc_watch;
    c.armed = 0;
    c.anchor_raw = c.anchor = c.end_raw = c.end = 0;
    c.hits = 0;
    c.in_region = 0;
    c.region_start = 0;
    std::memset(c.s_cyc_watch_ring, 0, sizeof c.s_cyc_watch_ring);
}

static void cycle_watch_observe(uint32_t target) {
    DebugCycleWatch& c = s_watch.cyc_watch;
    uint64_t cycle = psx_get_cycle_count();
    uint32_t p = target & 0x1FFFFFFFu;
    // The same address at the same cycle count is one sighting reported twice, and counting it
    // again would use up a hit.
    if (p == c.last_phys && cycle == c.last_cycle) return;
    c.last_phys = p;
    c.last_cycle = cycle;
    // With an end address, a hit stores elapsed cycles: anchor at 1000 and end at 1500 give 500.
    // Meeting the anchor again inside the region does not restart it. Without an end, the absolute
    // cycle count is stored.
    if (c.end) {
        if (!c.in_region) {
            if (p == c.anchor) {
                c.in_region = 1;
                c.region_start = cycle;
            }
        } else if (p == c.end) {
            c.in_region = 0;
            c.s_cyc_watch_ring[c.hits] = DebugCycleHit{c.hits, p, cycle - c.region_start};
            // Disarming at max_hits keeps the ring index in bounds, because arming clamps max_hits
            // to the ring size.
            if (++c.hits >= c.max_hits) c.armed = 0;
        }
        return;
    }
    if (p != c.anchor) return;
    if (c.hits < c.max_hits) {
        c.s_cyc_watch_ring[c.hits] = DebugCycleHit{c.hits, p, cycle};
        c.hits++;
    }
    if (c.hits >= c.max_hits) c.armed = 0;
}

extern "C" int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState* cpu) {
    // This runs before the range test so that the cycle watch sees targets outside the break range
    // too. The break compares the unmasked target, so its range must use the same segment as the
    // dispatches.
    if (s_watch.cyc_watch.armed) cycle_watch_observe(target);
    DebugDirtyBreak& b = s_watch.dirty_break;
    if (!b.s_dirty_break_active || target < b.s_dirty_break_lo || target >= b.s_dirty_break_hi)
        return 0;
    b.s_dirty_break_hits++;
    b.s_dirty_break_active = 0;  // one hit per arming
    b.s_dirty_break_target = target;
    // Registers 31, 4 to 7 and 29 are ra, a0 to a3 and sp in the MIPS convention. A null cpu
    // records zeros.
    b.s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
    b.s_dirty_break_a0 = cpu ? cpu->gpr[4] : 0;
    b.s_dirty_break_a1 = cpu ? cpu->gpr[5] : 0;
    b.s_dirty_break_a2 = cpu ? cpu->gpr[6] : 0;
    b.s_dirty_break_a3 = cpu ? cpu->gpr[7] : 0;
    b.s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
    b.s_dirty_break_frame = s_frame_count;
    return 1;
}

extern "C" int debug_server_note_savestate_loaded(void) {
    DebugFingerprint& f = g_debug_fingerprint;
    if (!f.s_fp_reset_on_load) return 0;
    // The request flag is cleared along with the words, so one request covers one load.
    f = DebugFingerprint{{kHashSeed, kHashSeed, 0, 0, kHashSeed, 0, kHashSeed, 0, 0}, 0, 0, 0};
    return 1;
}
