// CD-ROM controller: disc speed. The divisor the game runs with (engaged
// only once its executable starts, so the boot keeps the console's pace),
// warm routes that read a known seek sequence at a fixed rate, the read
// bursts the frontend uses to recognise loading, and the boost that cuts
// pending delays after a state load.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "diagnostics/debug_globals.h"
#include "platform/host_time.h"
#include "runtime/core/clocked_devices.h"
#include "runtime/devices/cdrom/cdrom_internal.h"

extern "C" {
// Keeps the pace settings of the disc and decides when reading counts as loading. Targets passed
// to cdrom_warm_route_note_setloc drive a small state machine, idle to armed to active, and an
// active route supplies its own sector period through cdrom_warm_route_read_period. Sectors
// reported one by one are grouped by frame gaps into bursts, which the load query and the burst
// list read back. After a state load a countdown of vblanks keeps shortening the delays held in
// the controller's record. Routes, bursts and countdown share one static record, while the three
// globals below are also saved and restored by the snapshot section.
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;
}

namespace cdrom {

namespace {

constexpr int kMaxRoutes = 16;
constexpr int kMaxRouteEntries = 64;
constexpr int kBurstRing = 128;
// A pause of up to 30 frames stays inside one burst, and loading is still reported for as long
// after the last sector.
constexpr uint32_t kBurstGapFrames = 30;
constexpr int kBoostVblanks = 180;
constexpr uint32_t kBoostCap = 4096;
constexpr uint32_t kRouteFallbackPeriod = 17640;

// Following a route takes a Setloc to arm_lba and then the entries of lbas in order; only the
// first `entries` slots are meaningful.
struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[kMaxRouteEntries];
    int32_t entries;
    int32_t rate;
};

// Routes, bursts and the boost; cdrom_init clears the routes only.
struct Speed {
    WarmRoute s_warm_routes[kMaxRoutes];
    int32_t s_warm_routes_count = 0;
    int32_t s_warm_route_configured = 0;
    int32_t s_warm_route_enabled = 0;
    int32_t s_warm_route_armed = 0;
    int32_t s_warm_route_armed_lba = -1;
    int32_t s_warm_route_active = 0;
    int32_t s_warm_route_active_index = -1;
    // Index of the entry expected next. It is 1 right after activation, because lbas[0] is what
    // activated the route.
    int32_t s_warm_route_next = 0;
    int32_t s_warm_route_last_lba = -1;
    uint64_t s_warm_route_matches = 0;
    uint64_t s_warm_route_mismatches = 0;
    uint64_t s_warm_route_sectors = 0;
    uint64_t s_warm_route_consumer_waits = 0;
    uint64_t s_warm_route_consumer_wait_cycles = 0;
    ReadBurst s_bursts[kBurstRing];
    // Counts bursts ever started, not those still stored; the ring slot is derived from it, so
    // burst 129 reuses slot 0.
    int32_t s_burst_count = 0;
    int32_t s_savestate_cd_boost_vblanks = 0;
};

Speed v;

// Keeps a rate usable as a divisor: 0 becomes 1 and 5000 becomes 4096. The snapshot check accepts
// the same range for the instant budget.
int32_t clamp_rate(int32_t n) { return n < 1 ? 1 : n > 4096 ? 4096 : n; }

const WarmRoute* active_route() {
    if (!v.s_warm_route_active) return nullptr;
    const int32_t i = v.s_warm_route_active_index;
    return i >= 0 && i < v.s_warm_routes_count ? &v.s_warm_routes[i] : nullptr;
}

// Drops the progress of a route but keeps the routes, the enabled flag and the statistics.
void route_idle() {
    v.s_warm_route_armed = 0;
    v.s_warm_route_armed_lba = -1;
    v.s_warm_route_active = 0;
    v.s_warm_route_active_index = -1;
    v.s_warm_route_next = 0;
    v.s_warm_route_last_lba = -1;
}

void route_mismatch() {
    v.s_warm_route_mismatches++;
    route_idle();
}

// A new target for a route that is being followed.
void follow(int32_t lba) {
    if (lba == v.s_warm_route_last_lba) return;  // a repeated Setloc
    const WarmRoute* r = active_route();
    // With lbas {200, 300}, 200 has activated the route, so 300 matches entry 1 and moves next to
    // 2. Any further new target finds next equal to entries and ends the route as a mismatch.
    if (r && v.s_warm_route_next < r->entries && lba == r->lbas[v.s_warm_route_next]) {
        v.s_warm_route_last_lba = lba;
        v.s_warm_route_next++;
        return;
    }
    route_mismatch();
}

ReadBurst* newest_burst() {
    if (v.s_burst_count <= 0) return nullptr;
    return &v.s_bursts[(v.s_burst_count - 1) % kBurstRing];
}

// The delays the boost cuts: an armed second response, the read delay, the
// presentation of an interrupt. Logs when `probe`.
void clamp_pending(bool probe) {
    end_quiet();
    const uint64_t t = now();
    // A response due at t + 50000 is pulled in to t + 4096, while one due at t + 3000 keeps its
    // time.
    if (s.pending.armed && s.pending.due > t + kBoostCap) {
        if (probe) {
            // The distance is 64 bits wide and is capped so that it fits the %d of the log.
            const uint64_t d = s.pending.due - t;
            fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n",
                    s.pending_cmd, int(d > 0x7FFFFFFF ? 0x7FFFFFFF : d), int(kBoostCap));
        }
        s.pending.due = t + kBoostCap;
    }
    // An XA stream keeps its own read delay; only data reads are shortened.
    if (s.reading && !cdrom_xa_stream_active() && s.read_delay > int32_t(kBoostCap)) {
        if (probe)
            fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", s.read_delay,
                    int(kBoostCap));
        s.read_delay = int32_t(kBoostCap);
        timing_next_due();
    }
    // A value of 0, meaning that no presentation is scheduled, can't exceed the limit and so stays
    // 0.
    if (s.irq_present_due > t + kBoostCap) s.irq_present_due = t + kBoostCap;
    psx_clock_events_moved();
}

// Read at every call, so a running program can switch it.
bool post_load_probe() {
    const char* e = getenv("PSX_POST_LOAD_PROBE");
    return e && e[0] == '1';
}

}  // namespace

}  // namespace cdrom

using namespace cdrom;

extern "C" {

// Stores the wish only; cdrom_notify_game_started copies it into the running divisor.
void cdrom_set_game_speed(int divisor) { g_game_divisor = divisor; }
void cdrom_notify_game_started(void) {
    end_quiet();
    g_disc_speed_divisor = g_game_divisor;
}
void cdrom_set_speed(int divisor) {
    end_quiet();
    g_disc_speed_divisor = divisor;
}
void cdrom_set_instant_rate(int n) { g_instant_max_per_frame = clamp_rate(n); }
int cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }

// Copies the list, so the caller's array need not outlive the call. A bad argument or a full table
// leaves everything unchanged without a report. Success switches routes on even if they were
// disabled before, and drops the progress of a route being followed.
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int entries, int rate) {
    end_quiet();  // the route paces the stream
    if (entries < 1 || entries > kMaxRouteEntries || !lbas || arm_lba < 0 ||
        v.s_warm_routes_count >= kMaxRoutes)
        return;
    WarmRoute& r = v.s_warm_routes[v.s_warm_routes_count++];
    r = WarmRoute{};
    r.arm_lba = arm_lba;
    memcpy(r.lbas, lbas, sizeof(int32_t) * size_t(entries));
    r.entries = entries;
    r.rate = clamp_rate(rate);
    v.s_warm_route_configured = 1;
    v.s_warm_route_enabled = 1;
    route_idle();
    psx_clock_events_moved();
}

void cdrom_warm_route_set_enabled(int flag) {
    end_quiet();  // the route paces the stream
    v.s_warm_route_enabled = flag != 0;
    if (!flag) route_idle();
    psx_clock_events_moved();
}

// Writes bare key and value pairs without enclosing braces, so the caller supplies them. With no
// active route the first registered one is described, while active_route stays -1.
int cdrom_warm_route_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return size;
    const WarmRoute* r = active_route();
    if (!r && !v.s_warm_route_active && v.s_warm_routes_count > 0) r = &v.s_warm_routes[0];
    return snprintf(
        buffer, size_t(size),
        "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_"
        "route\":%d,"
        "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
        "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%"
        "llu",
        v.s_warm_route_configured, v.s_warm_route_enabled, v.s_warm_route_armed,
        v.s_warm_route_active, v.s_warm_routes_count,
        v.s_warm_route_active ? v.s_warm_route_active_index : -1, r ? r->arm_lba : -1,
        r ? r->entries : 0, v.s_warm_route_next, r ? r->rate : 0,
        (unsigned long long)v.s_warm_route_matches, (unsigned long long)v.s_warm_route_mismatches,
        (unsigned long long)v.s_warm_route_sectors,
        (unsigned long long)v.s_warm_route_consumer_waits,
        (unsigned long long)v.s_warm_route_consumer_wait_cycles);
}

// Returns 0 when no route is active. Otherwise the frame length is shared out over the route's
// rate, with 500 as the shortest period; the rate was clamped to at least 1 at registration, so
// the division is defined.
uint32_t cdrom_warm_route_read_period(void) {
    if (!v.s_warm_route_active) return 0;
    const WarmRoute* r = active_route();
    if (!r) return kRouteFallbackPeriod;
    const uint32_t p = kInstantFrame / uint32_t(r->rate);
    return p < 500 ? 500 : p;
}

void cdrom_warm_route_note_setloc(int32_t lba) {
    end_quiet();  // the route paces the stream
    if (!v.s_warm_route_configured || !v.s_warm_route_enabled) return;
    // Arming targets are tested before the active route is followed, so a Setloc to one restarts
    // the sequence from any state and isn't counted as a mismatch.
    for (int i = 0; i < v.s_warm_routes_count; i++) {
        if (v.s_warm_routes[i].arm_lba == lba) {
            route_idle();
            v.s_warm_route_armed = 1;
            v.s_warm_route_armed_lba = lba;
            v.s_warm_route_last_lba = lba;
            return;
        }
    }
    if (v.s_warm_route_active) return follow(lba);
    if (!v.s_warm_route_armed) return;
    // Several routes may share an arming target; their first entry tells them apart, and the
    // earliest registered wins a tie.
    for (int i = 0; i < v.s_warm_routes_count; i++) {
        const WarmRoute& r = v.s_warm_routes[i];
        if (r.arm_lba == v.s_warm_route_armed_lba && r.lbas[0] == lba) {
            v.s_warm_route_matches++;
            v.s_warm_route_armed = 0;
            v.s_warm_route_armed_lba = -1;
            v.s_warm_route_active = 1;
            v.s_warm_route_active_index = i;
            v.s_warm_route_next = 1;
            v.s_warm_route_last_lba = lba;
            return;
        }
    }
    // The first target after arming must open a route. Otherwise the arming is spent, and the
    // arming target has to be seen again.
    v.s_warm_route_mismatches++;
    v.s_warm_route_armed = 0;
    v.s_warm_route_armed_lba = -1;
}

void cdrom_warm_route_note_wait(uint32_t cycles) {
    v.s_warm_route_consumer_waits++;
    v.s_warm_route_consumer_wait_cycles += cycles;
}

void cdrom_warm_route_disarm(void) {
    end_quiet();
    route_idle();
}

void cdrom_warm_routes_clear(void) {
    end_quiet();  // the route paces the stream
    // Bursts and the boost share the record with the routes, so they are set aside before the
    // whole record is reset, statistics and flags included, and put back afterwards.
    ReadBurst bursts[kBurstRing];
    memcpy(bursts, v.s_bursts, sizeof bursts);
    const int32_t count = v.s_burst_count, boost = v.s_savestate_cd_boost_vblanks;
    v = Speed{};
    memcpy(v.s_bursts, bursts, sizeof bursts);
    v.s_burst_count = count;
    v.s_savestate_cd_boost_vblanks = boost;
}

void cdrom_burst_note_sector(void) {
    const uint32_t frame = uint32_t(s_frame_count);
    const uint64_t ms = psx_host_mono_ms();
    ReadBurst* b = newest_burst();
    // With the last sector at frame 100, one at frame 130 joins the burst and one at 131 starts a
    // new one.
    if (!b || b->last_frame + kBurstGapFrames < frame) {
        b = &v.s_bursts[v.s_burst_count % kBurstRing];
        *b = ReadBurst{};
        b->first_frame = frame;
        b->first_ms = ms;
        // Raised after the slot is chosen, so newest_burst, which looks at count - 1, finds this
        // burst at the next sector.
        if (v.s_burst_count < INT32_MAX) v.s_burst_count++;
    }
    const WarmRoute* r = active_route();
    b->sectors++;
    b->last_frame = frame;
    b->last_ms = ms;
    b->rate = uint32_t(r ? r->rate : g_instant_max_per_frame);
    // Divisor 0 marks a burst whose latest sector was read under a warm route.
    b->divisor = v.s_warm_route_active ? 0 : uint32_t(g_disc_speed_divisor);
    if (v.s_warm_route_active) v.s_warm_route_sectors++;
}

int cdrom_get_bursts(ReadBurst* out, int max) {
    if (!out || max <= 0) return 0;
    int n = v.s_burst_count < kBurstRing ? v.s_burst_count : kBurstRing;
    if (n > max) n = max;
    // Newest first: after 130 bursts the slots are read as 1, 0, 127 and so on down.
    for (int i = 0; i < n; i++) out[i] = v.s_bursts[(v.s_burst_count - 1 - i) % kBurstRing];
    return n;
}

int cdrom_get_burst_total(void) { return v.s_burst_count; }

int cdrom_load_in_progress(void) {
    // XA playback is never reported as loading, not even when a data burst has just ended.
    if (cdrom_xa_stream_active()) return 0;
    if (s.reading) return 1;
    const ReadBurst* b = newest_burst();
    // Bridges short gaps between reads: a last sector at frame 200 keeps this true through frame
    // 230. The sum is widened so that it can't wrap.
    return b && uint64_t(b->last_frame) + kBurstGapFrames >= uint64_t(uint32_t(s_frame_count)) ? 1
                                                                                               : 0;
}

int cdrom_data_read_active(void) { return s.reading && !cdrom_xa_stream_active(); }

void cdrom_accelerate_after_savestate(void) {
    const bool probe = post_load_probe();
    v.s_savestate_cd_boost_vblanks = kBoostVblanks;
    clamp_pending(probe);
    if (probe)
        fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n",
                kBoostVblanks, int(kBoostCap));
}

// Repeats the clamp on each counted call, since commands and reads started after the load bring
// new delays; the first clamp is made by cdrom_accelerate_after_savestate.
void cdrom_savestate_boost_vblank(void) {
    if (v.s_savestate_cd_boost_vblanks <= 0) return;
    clamp_pending(false);
    v.s_savestate_cd_boost_vblanks--;
}

// True only while the boost runs and either a second response is still ahead or a data read is on.
int cdrom_savestate_cd_wait_active(void) {
    if (v.s_savestate_cd_boost_vblanks <= 0) return 0;
    return (s.pending.armed && s.pending.due > now()) || (s.reading && !cdrom_xa_stream_active());
}

int cdrom_savestate_boost_vblanks_remaining(void) { return v.s_savestate_cd_boost_vblanks; }
}
