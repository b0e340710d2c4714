// CD-ROM controller: the save-state section. One walk over the section's
// fields gives the size (a dry run), the writer and the reader, so the three
// cannot disagree on the layout. The walk runs over the controller's own
// record, its audio part and the speed globals; what the section stores in
// another form (cycle stamps as distances, the sector slot the guest reads,
// bytes kept for the layout) sits beside them in `Stored`.
#include <string.h>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/snapshot_cursor.h"
#include "runtime/devices/cdrom/cdrom_internal.h"

namespace cdrom {
namespace {

// Fields the section holds apart from the controller's record.
struct Stored {
    uint32_t present_distance;
    SectorSlot slot;
    uint32_t slot_unread;
    uint8_t reserved[12];
    uint32_t reserved_word;
    uint32_t pending_distance;
};

// One section: the record as saved or as it will be restored.
struct Section {
    State st;
    CdromAudioSnapshot audio;
    int32_t disc_speed_divisor, game_divisor, instant_max_per_frame;
    Stored x;
};

template <class IO>
void walk(IO& io, Section& v) {
    State& r = v.st;
    CdromAudioSnapshot& a = v.audio;
    Stored& x = v.x;
    io.u8(r.index_reg);
    io.u8(r.stat_reg);
    io.u8(r.request_reg);
    io.u8(r.irq_enable);
    io.u8(r.irq_flag);
    io.i32(r.intc_request_latched);
    io.i32(r.irq_generation);
    io.i32(r.intc_latched_generation);
    io.u32(x.present_distance);
    io.bytes(r.param_fifo, 16);
    io.i32(r.param_count);
    io.bytes(r.response_fifo, 16);
    io.i32(r.response_read);
    io.i32(r.response_count);
    io.bytes(x.slot.data, kSlotBytes);
    io.i32(x.slot.read_pos);
    io.u32(x.slot_unread);
    io.i32(x.slot.size);
    io.bytes(r.last_sector_buffer, kSlotBytes);
    io.i32(r.last_sector_lba);
    io.i32(r.last_sector_size);
    io.bytes(x.reserved, 12);
    io.u32(x.reserved_word);
    io.u32(r.last_sector_frame);
    io.u8(r.last_sector_mode);
    io.u8(r.last_sector_have_raw);
    io.u8(r.last_sector_raw_mode);
    io.u8(r.last_sector_xa_file);
    io.u8(r.last_sector_xa_channel);
    io.u8(r.last_sector_xa_submode);
    io.u8(r.last_sector_xa_coding);
    io.u8(r.seek_min);
    io.u8(r.seek_sec);
    io.u8(r.seek_sect);
    io.i32(r.setloc_lba);
    io.i32(r.setloc_seek_far);
    io.i32(r.reading);
    io.i32(r.read_min);
    io.i32(r.read_sec);
    io.i32(r.read_sect);
    io.u8(r.mode_reg);
    io.u8(r.read_cmd);
    io.i32(r.read_delay);
    io.u8(r.filter_file);
    io.u8(r.filter_channel);
    io.u8(r.cd_muted);
    io.i32(a.cdda_playing);
    io.i32(a.cdda_track);
    io.i32(a.cdda_lba);
    io.i32(a.cdda_delay);
    io.i32(a.cdda_data_end_pending);
    io.i32(r.xa_data_end_pending);
    io.u64(a.cdda_sectors_played);
    io.i32(a.xa_hist_l[0]);
    io.i32(a.xa_hist_l[1]);
    io.i32(a.xa_hist_r[0]);
    io.i32(a.xa_hist_r[1]);
    io.u8(a.xa_stream_file);
    io.u8(a.xa_stream_channel);
    io.u8(a.xa_stream_coding);
    io.i32(a.xa_stream_active);
    io.i32(v.disc_speed_divisor);
    io.i32(v.game_divisor);
    io.i32(v.instant_max_per_frame);
    io.u8(r.pending_cmd);
    io.i32(r.pending.armed);
    io.u32(x.pending_distance);
    io.i32(r.pending.second);
    io.u8(r.queued.cmd);
    io.bytes(r.queued.params, 16);
    io.i32(r.queued.count);
    io.i32(r.queued.present);
    io.u8(r.pending_dataready);
    io.u8(r.pending_dataready_stat);
}

uint32_t distance(uint64_t due) {
    uint64_t t = now();
    if (due == 0 || due <= t) return 0;
    uint64_t d = due - t;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(d);
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void capture(Section& v) {
    v.st = s;
    v.st.last_sector_frame = 0;  // host-side counter: a state must not depend on it
    cdrom_audio_snapshot_get(&v.audio);
    v.disc_speed_divisor = g_disc_speed_divisor;
    v.game_divisor = g_game_divisor;
    v.instant_max_per_frame = g_instant_max_per_frame;
    Stored& x = v.x;
    memset(&x, 0, sizeof x);
    x.present_distance = distance(s.irq_present_due);
    x.slot = s.ring[s.ring_read];
    x.slot_unread = uint32_t(slot_has_unread(x.slot));
    x.pending_distance = s.pending.armed ? distance(s.pending.due) : 0;
}

// Fields that only a damaged file can hold out of range. The instant budget
// divides the frame length; counts and sizes address the FIFOs and buffers.
int valid(const Section& v) {
    const State& r = v.st;
    return v.instant_max_per_frame >= 1 && v.instant_max_per_frame <= 4096 &&
           uint32_t(r.param_count) <= 16 && uint32_t(r.response_count) <= 16 &&
           uint32_t(r.response_read) <= 16 && uint32_t(r.queued.count) <= 16 &&
           uint32_t(r.last_sector_size) <= uint32_t(kSlotBytes);
}

// Reads the payload into `v` (over the current record, so that what the
// section does not hold keeps its value); 0 for a wrong size, null or a
// refused field.
int parse(const void* data, uint32_t size, Section& v) {
    if (!data || size != cdrom_snapshot_bytes()) return 0;
    v.st = s;
    SnapshotReadIO r{pst_cursor(const_cast<void*>(data), size)};
    walk(r, v);
    return r.ok && valid(v);
}

// Every count and index is checked before it addresses an array.
void apply(Section& v) {
    const uint64_t t = now();
    State& r = v.st;
    r.index_reg &= 3;
    r.irq_enable &= 0x1F;
    r.param_count = clamp(r.param_count, 0, 16);
    r.response_count = clamp(r.response_count, 0, 16);
    r.response_read = clamp(r.response_read, 0, r.response_count);
    r.pending_dataready_slot = 0;
    r.pending_present_due = 0;
    r.last_sector_size = clamp(r.last_sector_size, 0, kSlotBytes);
    r.setloc_pending = 0;
    r.read_min = clamp(r.read_min, 0, 255);
    r.read_sec = clamp(r.read_sec, 0, 59);
    r.read_sect = clamp(r.read_sect, 0, 74);
    const int32_t pending_distance = int32_t(v.x.pending_distance);
    r.pending.due = r.pending.armed ? t + uint64_t(pending_distance > 0 ? pending_distance : 0) : 0;
    r.queued.count = clamp(r.queued.count, 0, 16);
    const int32_t present = int32_t(v.x.present_distance);
    r.irq_present_due = present > 0 ? t + uint64_t(present) : 0;
    s = r;

    // The guest reads on from the stored slot, now the first of an empty ring.
    ring_empty();
    SectorSlot& slot = s.ring[0];
    memcpy(slot.data, v.x.slot.data, kSlotBytes);
    slot.size = uint32_t(v.x.slot.size) > uint32_t(kSlotBytes) ? 0 : v.x.slot.size;
    const int32_t pos = v.x.slot.read_pos;
    slot.read_pos = (pos < 0 || pos > slot.size) ? 0 : pos;

    cdrom_audio_snapshot_set(&v.audio);
    g_disc_speed_divisor = v.disc_speed_divisor;
    g_game_divisor = v.game_divisor;
    g_instant_max_per_frame = v.instant_max_per_frame;
    timing_next_due();

    // The lid is rebuilt from the status byte: open again (closing two
    // seconds from now) when it was open, else only the shell-open latch.
    s.lid = LidState{};
    s.lid_irq_pending = 0;
    if (k.iso) {
        if ((s.stat_reg & 0x11) == 0x11) {
            s.lid.open = 1;
            s.lid.shell_latch = 1;
            s.lid.close_due = t + kLidCloseDelay;
        } else if (s.stat_reg & 0x10) {
            s.lid.shell_latch = 1;
        }
    }
}

Section& scratch() {
    static Section v;  // large: kept off the stack
    return v;
}

}  // namespace
}  // namespace cdrom

using namespace cdrom;

extern "C" uint32_t cdrom_snapshot_bytes(void) {
    SnapshotWriteIO w{pst_cursor(nullptr, 0)};
    walk(w, scratch());
    return uint32_t(w.c.counted);
}

extern "C" int cdrom_snapshot_write(void* buffer) {
    settle_quiet();
    Section& v = scratch();
    capture(v);
    SnapshotWriteIO w{pst_cursor(buffer, buffer ? cdrom_snapshot_bytes() : 0)};
    walk(w, v);
    return w.ok;
}

extern "C" int cdrom_snapshot_validate(const void* data, uint32_t size) {
    return parse(data, size, scratch());
}

// Checked in full before any field is restored: a refused payload leaves
// the controller as it was.
extern "C" int cdrom_snapshot_read(const void* data, uint32_t size) {
    psx_clock_events_moved();
    end_quiet();
    Section& v = scratch();
    if (!parse(data, size, v)) return 0;
    apply(v);
    return 1;
}

extern "C" int cdrom_resync_deadlines_after_restore(void) {
    psx_clock_events_moved();
    end_quiet();
    timing_next_due();
    s.lid = LidState{};
    s.lid_irq_pending = 0;
    return 0;
}
