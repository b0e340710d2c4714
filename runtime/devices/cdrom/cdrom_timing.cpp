// CD-ROM controller: the per-sector timing ring of the read stream, the
// command probes and the statistics of the current window.
#include <stdio.h>
#include <string.h>

#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/dma/dma.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/event_ring.h"

namespace cdrom {
namespace {

// Follows each sector of the read stream from its due time to its interrupt and sums the results
// for a report. timing_sector opens a record in a ring indexed by sequence number; timing_held,
// timing_posted and timing_presented then add flags and cycle stamps to it. Two remembered
// sequence numbers tie those later steps to the right record, so timing_sector has to run before
// the step that refers to its sector. The report covers the window since the last reset and adds
// the delays collected by the command probes.
CdromTimingRecord s_cd_timing[CDROM_TIMING_RECORDS];
uint64_t s_cd_timing_total;
uint64_t s_cd_timing_stream_starts;
uint64_t s_cd_timing_reset_seq;
uint64_t s_cd_timing_reset_cycle;
uint64_t s_cd_timing_next_due;
// Sector whose interrupt is being held back, or -1; there is at most one.
int64_t s_cd_timing_pending_seq = -1;
// Sector whose interrupt was posted and is not yet presented, or -1.
int64_t s_cd_timing_irq_seq = -1;

// Sums the delays handed in when a command is scheduled, not time measured afterwards.
struct Probe {
    uint64_t count, cycles;
};
Probe s_cd_probe_read_start, s_cd_probe_pause, s_cd_probe_seek, s_cd_probe_motor, s_cd_probe_stop;

// Finds a record by sequence number, or null once its slot has been reused. The test against the
// total matters too: in the zeroed ring slot 0 already carries seq 0 before any sector exists.
CdromTimingRecord* live(int64_t seq) {
    if (seq < 0) return nullptr;
    CdromTimingRecord& r = s_cd_timing[uint64_t(seq) % CDROM_TIMING_RECORDS];
    return r.seq == uint64_t(seq) && uint64_t(seq) < s_cd_timing_total ? &r : nullptr;
}

}  // namespace

void timing_stream_start(uint32_t delay) {
    s_cd_timing_stream_starts++;
    s_cd_timing_next_due = now() + delay;
    s_cd_probe_read_start.count++;
    s_cd_probe_read_start.cycles += delay;
}

void timing_sector(int32_t lba, int delivered) {
    settle_quiet();
    const uint64_t t = now();
    CdromTimingRecord& r = s_cd_timing[s_cd_timing_total % CDROM_TIMING_RECORDS];
    // The slot may hold an older sector, whose flags and stamps would otherwise count for this
    // one.
    memset(&r, 0, sizeof r);
    r.seq = s_cd_timing_total++;
    // The stream counts read_delay down; at or below 0 it tells how long
    // ago this sector was due.
    const uint64_t late = s.reading && s.read_delay < 0 ? uint64_t(-int64_t(s.read_delay)) : 0;
    // With read_delay at -120 and the clock at 10000, the sector was due at 9880 and counts as 120
    // cycles late.
    r.due_cycle = t - late;
    r.produced_cycle = t;
    r.frame = uint32_t(s_frame_count);
    r.lba = lba;
    if (delivered) {
        r.flags |= CDROM_TIMING_DATA;
        if (dma_cdrom_transfer_active()) r.flags |= CDROM_TIMING_DMA;
    }
}

void timing_next_due() {
    settle_quiet();
    s_cd_timing_next_due = s.reading && s.read_delay > 0 ? now() + uint32_t(s.read_delay) : 0;
}

// Holds the newest sector. One already held and not yet posted loses its place and is marked
// replaced, which the report counts as lost. Before the first sector the number is -1 and live
// finds nothing.
void timing_held() {
    if (CdromTimingRecord* old = live(s_cd_timing_pending_seq)) old->flags |= CDROM_TIMING_REPLACED;
    s_cd_timing_pending_seq = int64_t(s_cd_timing_total) - 1;
    if (CdromTimingRecord* r = live(s_cd_timing_pending_seq)) r->flags |= CDROM_TIMING_HELD;
}

// A held interrupt belongs to the remembered sector, since newer ones may have arrived meanwhile;
// a direct one belongs to the newest. The held number is read before it is cleared.
void timing_posted(int held) {
    const int64_t seq = held ? s_cd_timing_pending_seq : int64_t(s_cd_timing_total) - 1;
    if (held) s_cd_timing_pending_seq = -1;
    s_cd_timing_irq_seq = seq;
    if (CdromTimingRecord* r = live(seq)) {
        r->flags |= CDROM_TIMING_POSTED;
        r->posted_cycle = now();
    }
}

void timing_presented() {
    if (CdromTimingRecord* r = live(s_cd_timing_irq_seq)) {
        r->flags |= CDROM_TIMING_PRESENTED;
        r->presented_cycle = now();
    }
    // Cleared so that a later presentation with no new post can't stamp the same sector again.
    s_cd_timing_irq_seq = -1;
}

// Both seek commands share one probe, and commands not listed leave no trace. Read starts are
// counted by timing_stream_start instead.
void timing_probe(uint8_t command, uint32_t delay) {
    Probe* p = nullptr;
    switch (command) {
        case 0x07:
            p = &s_cd_probe_motor;
            break;
        case 0x08:
            p = &s_cd_probe_stop;
            break;
        case 0x09:
            p = &s_cd_probe_pause;
            break;
        case 0x15:
        case 0x16:
            p = &s_cd_probe_seek;
            break;
        default:
            return;
    }
    p->count++;
    p->cycles += delay;
}

}  // namespace cdrom

using namespace cdrom;

// Moves the start of the window and leaves the ring and the total alone. Sequence numbers
// therefore keep rising, and a sector still held or posted can be completed after the reset.
extern "C" uint64_t cdrom_timing_reset(void) {
    s_cd_timing_stream_starts = 0;
    s_cd_probe_read_start = s_cd_probe_pause = s_cd_probe_seek = s_cd_probe_motor =
        s_cd_probe_stop = Probe{};
    s_cd_timing_reset_seq = s_cd_timing_total;
    s_cd_timing_reset_cycle = now();
    return s_cd_timing_reset_cycle;
}

extern "C" uint64_t cdrom_timing_total(void) { return s_cd_timing_total; }

extern "C" int cdrom_timing_record(uint64_t sequence, CdromTimingRecord* out) {
    // Larger values would turn negative in the cast to the signed type that live takes.
    if (sequence > uint64_t(INT64_MAX)) return 0;
    const CdromTimingRecord* r = live(int64_t(sequence));
    if (!r) return 0;
    // A null `out` only asks whether the record still exists. Otherwise the caller gets a copy,
    // which later sectors can't overwrite.
    if (out) *out = *r;
    return 1;
}

extern "C" int cdrom_timing_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    typedef unsigned long long u64;
    const uint64_t records = s_cd_timing_total - s_cd_timing_reset_seq;
    // If the window holds ten records more than the ring, the walk skips the first ten. Each slot
    // it reads then still belongs to the sequence number asked for, without going through live.
    const uint64_t dropped = records > CDROM_TIMING_RECORDS ? records - CDROM_TIMING_RECORDS : 0;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, over = 0;
    uint64_t pended = 0, lost = 0, dma = 0, first_due = 0, last_produced = 0;
    for (uint64_t seq = s_cd_timing_reset_seq + dropped; seq < s_cd_timing_total; seq++) {
        const CdromTimingRecord& r = s_cd_timing[seq % CDROM_TIMING_RECORDS];
        // Sectors that weren't delivered as data count in records but in none of the figures
        // below.
        if (!(r.flags & CDROM_TIMING_DATA)) continue;
        if (data == 0 || r.due_cycle < first_due) first_due = r.due_cycle;
        if (r.produced_cycle > last_produced) last_produced = r.produced_cycle;
        data++;
        const int64_t lateness = int64_t(r.produced_cycle - r.due_cycle);
        if (lateness == 0)
            exact++;
        else if (lateness < 0)
            early++;
        else
            late++;
        if (lateness >= 0) {
            const uint64_t l = uint64_t(lateness);
            late_sum += l;
            if (l > late_max) late_max = l;
            // The bins hold 0, 1 to 64, 65 to 1024, 1025 to 5000 and more; a sector 300 cycles
            // late lands in bin 2.
            bins[l == 0 ? 0 : l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4]++;
        }
        if (r.flags & CDROM_TIMING_POSTED) {
            const uint64_t d = r.posted_cycle - r.produced_cycle;
            armed++;
            arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r.flags & CDROM_TIMING_PRESENTED) {
            // Measured from production, not from posting, so time spent held back is included.
            const uint64_t d = r.presented_cycle - r.produced_cycle;
            exposed++;
            exp_sum += d;
            if (d > exp_max) exp_max = d;
            if (d > kSteadySingle) over++;
        }
        if (r.flags & CDROM_TIMING_HELD) pended++;
        if (r.flags & CDROM_TIMING_REPLACED) lost++;
        if (r.flags & CDROM_TIMING_DMA) dma++;
    }
    // A plain sum of the requested delays; any that overlap are each counted in full.
    const uint64_t latency = s_cd_probe_read_start.cycles + s_cd_probe_pause.cycles +
                             s_cd_probe_seek.cycles + s_cd_probe_motor.cycles +
                             s_cd_probe_stop.cycles;
    // Each average divides by its own count and reads 0 when that is empty. The late average
    // leaves out punctual sectors: lateness of 0, 0 and 90 gives 90, not 30. As snprintf returns
    // the full length, a result of `size` or more means the text was cut.
    return snprintf(
        buffer, size_t(size),
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_"
        "exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_"
        "max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_"
        "delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_"
        "cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,"
        "\"motor_count\":%llu,\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,"
        "\"latency_upper_cycles\":%llu",
        u64(s_cd_timing_stream_starts), u64(records), u64(dropped), u64(data), u64(exact),
        u64(early), u64(late), u64(late ? late_sum / late : 0), u64(late_max), u64(bins[0]),
        u64(bins[1]), u64(bins[2]), u64(bins[3]), u64(bins[4]), u64(armed),
        u64(armed ? arm_sum / armed : 0), u64(arm_max), u64(exposed),
        u64(exposed ? exp_sum / exposed : 0), u64(exp_max), u64(over), u64(pended), u64(lost),
        u64(dma), u64(data && last_produced > first_due ? last_produced - first_due : 0),
        u64(now() - s_cd_timing_reset_cycle), u64(s_cd_probe_read_start.count),
        u64(s_cd_probe_read_start.cycles), u64(s_cd_probe_pause.count),
        u64(s_cd_probe_pause.cycles), u64(s_cd_probe_seek.count), u64(s_cd_probe_seek.cycles),
        u64(s_cd_probe_motor.count), u64(s_cd_probe_motor.cycles), u64(s_cd_probe_stop.count),
        u64(s_cd_probe_stop.cycles), u64(latency));
}
