// CD-ROM controller: the save-state section. One walk over the fields
// gives the size (a dry run), the writer and the reader, so the three
// cannot disagree on the layout. Cycle stamps are stored as distances.
#include <string.h>

#include "runtime/core/snapshot_cursor.h"
#include "runtime/devices/cdrom/cdrom_internal.h"

namespace cdrom {
namespace {

// The stored form of the controller, field for field.
struct Stored {
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag;
    uint32_t latched, generation, latched_generation, present_distance;
    uint8_t param_fifo[16];
    uint32_t param_count;
    uint8_t response_fifo[16];
    uint32_t response_read, response_count;
    uint8_t slot[kSlotBytes];
    uint32_t slot_pos, slot_unread, slot_size;
    uint8_t last_buffer[kSlotBytes];
    uint32_t last_lba, last_size;
    uint8_t reserved[12];
    uint32_t reserved_word;
    uint32_t last_frame;
    uint8_t last_mode, last_have_raw, last_raw_mode, last_file, last_channel, last_submode,
        last_coding;
    uint8_t seek_min, seek_sec, seek_sect;
    uint32_t setloc_lba, setloc_seek_far, reading, read_min, read_sec, read_sect;
    uint8_t mode_reg, read_cmd;
    uint32_t read_delay;
    uint8_t filter_file, filter_channel, cd_muted;
    uint32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending,
        xa_data_end_pending;
    uint64_t cdda_sectors_played;
    uint32_t hist_l0, hist_l1, hist_r0, hist_r1;
    uint8_t xa_file, xa_channel, xa_coding;
    uint32_t xa_active;
    uint32_t disc_speed_divisor, game_divisor, instant_max_per_frame;
    uint8_t pending_cmd;
    uint32_t pending_armed, pending_distance, pending_second;
    uint8_t queued_cmd;
    uint8_t queued_params[16];
    uint32_t queued_count, queued_present;
    uint8_t pending_dataready, pending_dataready_stat;
};

template <class IO>
void walk(IO& io, Stored& v) {
    io.u8(v.index_reg);
    io.u8(v.stat_reg);
    io.u8(v.request_reg);
    io.u8(v.irq_enable);
    io.u8(v.irq_flag);
    io.u32(v.latched);
    io.u32(v.generation);
    io.u32(v.latched_generation);
    io.u32(v.present_distance);
    io.bytes(v.param_fifo, 16);
    io.u32(v.param_count);
    io.bytes(v.response_fifo, 16);
    io.u32(v.response_read);
    io.u32(v.response_count);
    io.bytes(v.slot, kSlotBytes);
    io.u32(v.slot_pos);
    io.u32(v.slot_unread);
    io.u32(v.slot_size);
    io.bytes(v.last_buffer, kSlotBytes);
    io.u32(v.last_lba);
    io.u32(v.last_size);
    io.bytes(v.reserved, 12);
    io.u32(v.reserved_word);
    io.u32(v.last_frame);
    io.u8(v.last_mode);
    io.u8(v.last_have_raw);
    io.u8(v.last_raw_mode);
    io.u8(v.last_file);
    io.u8(v.last_channel);
    io.u8(v.last_submode);
    io.u8(v.last_coding);
    io.u8(v.seek_min);
    io.u8(v.seek_sec);
    io.u8(v.seek_sect);
    io.u32(v.setloc_lba);
    io.u32(v.setloc_seek_far);
    io.u32(v.reading);
    io.u32(v.read_min);
    io.u32(v.read_sec);
    io.u32(v.read_sect);
    io.u8(v.mode_reg);
    io.u8(v.read_cmd);
    io.u32(v.read_delay);
    io.u8(v.filter_file);
    io.u8(v.filter_channel);
    io.u8(v.cd_muted);
    io.u32(v.cdda_playing);
    io.u32(v.cdda_track);
    io.u32(v.cdda_lba);
    io.u32(v.cdda_delay);
    io.u32(v.cdda_data_end_pending);
    io.u32(v.xa_data_end_pending);
    io.u64(v.cdda_sectors_played);
    io.u32(v.hist_l0);
    io.u32(v.hist_l1);
    io.u32(v.hist_r0);
    io.u32(v.hist_r1);
    io.u8(v.xa_file);
    io.u8(v.xa_channel);
    io.u8(v.xa_coding);
    io.u32(v.xa_active);
    io.u32(v.disc_speed_divisor);
    io.u32(v.game_divisor);
    io.u32(v.instant_max_per_frame);
    io.u8(v.pending_cmd);
    io.u32(v.pending_armed);
    io.u32(v.pending_distance);
    io.u32(v.pending_second);
    io.u8(v.queued_cmd);
    io.bytes(v.queued_params, 16);
    io.u32(v.queued_count);
    io.u32(v.queued_present);
    io.u8(v.pending_dataready);
    io.u8(v.pending_dataready_stat);
}

uint32_t distance(uint64_t due) {
    uint64_t t = now();
    if (due == 0 || due <= t) return 0;
    uint64_t d = due - t;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(d);
}

int32_t clamp(uint32_t stored, int32_t lo, int32_t hi) {
    int32_t v = int32_t(stored);
    return v < lo ? lo : v > hi ? hi : v;
}

void capture(Stored& v) {
    memset(&v, 0, sizeof v);
    v.index_reg = s.index_reg;
    v.stat_reg = s.stat_reg;
    v.request_reg = s.request_reg;
    v.irq_enable = s.irq_enable;
    v.irq_flag = s.irq_flag;
    v.latched = uint32_t(s.intc_request_latched);
    v.generation = uint32_t(s.irq_generation);
    v.latched_generation = uint32_t(s.intc_latched_generation);
    v.present_distance = distance(s.irq_present_due);
    memcpy(v.param_fifo, s.param_fifo, 16);
    v.param_count = uint32_t(s.param_count);
    memcpy(v.response_fifo, s.response_fifo, 16);
    v.response_read = uint32_t(s.response_read);
    v.response_count = uint32_t(s.response_count);
    const SectorSlot& slot = s.ring[s.ring_read];
    memcpy(v.slot, slot.data, kSlotBytes);
    v.slot_pos = uint32_t(slot.read_pos);
    v.slot_unread = uint32_t(slot_has_unread(slot));
    v.slot_size = uint32_t(slot.size);
    memcpy(v.last_buffer, s.last_sector_buffer, kSlotBytes);
    v.last_lba = uint32_t(s.last_sector_lba);
    v.last_size = uint32_t(s.last_sector_size);
    v.last_frame = 0;  // host-side counter: a state must not depend on it
    v.last_mode = s.last_sector_mode;
    v.last_have_raw = s.last_sector_have_raw;
    v.last_raw_mode = s.last_sector_raw_mode;
    v.last_file = s.last_sector_xa_file;
    v.last_channel = s.last_sector_xa_channel;
    v.last_submode = s.last_sector_xa_submode;
    v.last_coding = s.last_sector_xa_coding;
    v.seek_min = s.seek_min;
    v.seek_sec = s.seek_sec;
    v.seek_sect = s.seek_sect;
    v.setloc_lba = uint32_t(s.setloc_lba);
    v.setloc_seek_far = uint32_t(s.setloc_seek_far);
    v.reading = uint32_t(s.reading);
    v.read_min = uint32_t(s.read_min);
    v.read_sec = uint32_t(s.read_sec);
    v.read_sect = uint32_t(s.read_sect);
    v.mode_reg = s.mode_reg;
    v.read_cmd = s.read_cmd;
    v.read_delay = uint32_t(s.read_delay);
    v.filter_file = s.filter_file;
    v.filter_channel = s.filter_channel;
    v.cd_muted = s.cd_muted;
    CdromAudioSnapshot a;
    cdrom_audio_snapshot_get(&a);
    v.cdda_playing = uint32_t(a.cdda_playing);
    v.cdda_track = uint32_t(a.cdda_track);
    v.cdda_lba = uint32_t(a.cdda_lba);
    v.cdda_delay = uint32_t(a.cdda_delay);
    v.cdda_data_end_pending = uint32_t(a.cdda_data_end_pending);
    v.xa_data_end_pending = uint32_t(s.xa_data_end_pending);
    v.cdda_sectors_played = a.cdda_sectors_played;
    v.hist_l0 = uint32_t(a.xa_hist_l[0]);
    v.hist_l1 = uint32_t(a.xa_hist_l[1]);
    v.hist_r0 = uint32_t(a.xa_hist_r[0]);
    v.hist_r1 = uint32_t(a.xa_hist_r[1]);
    v.xa_file = a.xa_stream_file;
    v.xa_channel = a.xa_stream_channel;
    v.xa_coding = a.xa_stream_coding;
    v.xa_active = uint32_t(a.xa_stream_active);
    v.disc_speed_divisor = uint32_t(g_disc_speed_divisor);
    v.game_divisor = uint32_t(g_game_divisor);
    v.instant_max_per_frame = uint32_t(g_instant_max_per_frame);
    v.pending_cmd = s.pending.cmd;
    v.pending_armed = uint32_t(s.pending.armed);
    v.pending_distance = s.pending.armed ? distance(s.pending.due) : 0;
    v.pending_second = uint32_t(s.pending.second);
    v.queued_cmd = s.queued.cmd;
    memcpy(v.queued_params, s.queued.params, 16);
    v.queued_count = uint32_t(s.queued.count);
    v.queued_present = uint32_t(s.queued.present);
    v.pending_dataready = s.pending_dataready;
    v.pending_dataready_stat = s.pending_dataready_stat;
}

// Fields that only a damaged file can hold out of range. The instant budget
// divides the frame length; counts and sizes address the FIFOs and buffers.
int valid(const Stored& v) {
    return v.instant_max_per_frame >= 1 && v.instant_max_per_frame <= 4096 && v.param_count <= 16 &&
           v.response_count <= 16 && v.response_read <= 16 && v.queued_count <= 16 &&
           v.last_size <= uint32_t(kSlotBytes);
}

// Reads the payload into `v`; 0 for a wrong size, null or a refused field.
int parse(const void* data, uint32_t size, Stored& v) {
    if (!data || size != cdrom_snapshot_bytes()) return 0;
    SnapshotReadIO r{pst_cursor(const_cast<void*>(data), size)};
    walk(r, v);
    return r.ok && valid(v);
}

// Every count and index is checked before it addresses an array.
void apply(const Stored& v) {
    const uint64_t t = now();
    s.index_reg = v.index_reg & 3;
    s.stat_reg = v.stat_reg;
    s.request_reg = v.request_reg;
    s.irq_enable = v.irq_enable & 0x1F;
    s.irq_flag = v.irq_flag;
    s.intc_request_latched = int32_t(v.latched);
    s.irq_generation = int32_t(v.generation);
    s.intc_latched_generation = int32_t(v.latched_generation);
    memcpy(s.param_fifo, v.param_fifo, 16);
    s.param_count = clamp(v.param_count, 0, 16);
    memcpy(s.response_fifo, v.response_fifo, 16);
    s.response_count = clamp(v.response_count, 0, 16);
    s.response_read = clamp(v.response_read, 0, s.response_count);

    ring_empty();
    SectorSlot& slot = s.ring[0];
    memcpy(slot.data, v.slot, kSlotBytes);
    slot.size = v.slot_size > uint32_t(kSlotBytes) ? 0 : int32_t(v.slot_size);
    int32_t pos = int32_t(v.slot_pos);
    slot.read_pos = (pos < 0 || pos > slot.size) ? 0 : pos;
    s.pending_dataready_slot = 0;
    s.pending_present_due = 0;

    memcpy(s.last_sector_buffer, v.last_buffer, kSlotBytes);
    s.last_sector_lba = int32_t(v.last_lba);
    s.last_sector_size = clamp(v.last_size, 0, kSlotBytes);
    s.last_sector_frame = v.last_frame;
    s.last_sector_mode = v.last_mode;
    s.last_sector_have_raw = v.last_have_raw;
    s.last_sector_raw_mode = v.last_raw_mode;
    s.last_sector_xa_file = v.last_file;
    s.last_sector_xa_channel = v.last_channel;
    s.last_sector_xa_submode = v.last_submode;
    s.last_sector_xa_coding = v.last_coding;
    s.seek_min = v.seek_min;
    s.seek_sec = v.seek_sec;
    s.seek_sect = v.seek_sect;
    s.setloc_lba = int32_t(v.setloc_lba);
    s.setloc_pending = 0;
    s.setloc_seek_far = int32_t(v.setloc_seek_far);
    s.reading = int32_t(v.reading);
    s.read_min = clamp(v.read_min, 0, 255);
    s.read_sec = clamp(v.read_sec, 0, 59);
    s.read_sect = clamp(v.read_sect, 0, 74);
    s.mode_reg = v.mode_reg;
    s.read_cmd = v.read_cmd;
    s.read_delay = int32_t(v.read_delay);
    s.filter_file = v.filter_file;
    s.filter_channel = v.filter_channel;
    s.cd_muted = v.cd_muted;
    s.xa_data_end_pending = int32_t(v.xa_data_end_pending);

    CdromAudioSnapshot a;
    a.cdda_playing = int32_t(v.cdda_playing);
    a.cdda_track = int32_t(v.cdda_track);
    a.cdda_lba = int32_t(v.cdda_lba);
    a.cdda_delay = int32_t(v.cdda_delay);
    a.cdda_data_end_pending = int32_t(v.cdda_data_end_pending);
    a.cdda_sectors_played = v.cdda_sectors_played;
    a.xa_hist_l[0] = int32_t(v.hist_l0);
    a.xa_hist_l[1] = int32_t(v.hist_l1);
    a.xa_hist_r[0] = int32_t(v.hist_r0);
    a.xa_hist_r[1] = int32_t(v.hist_r1);
    a.xa_stream_file = v.xa_file;
    a.xa_stream_channel = v.xa_channel;
    a.xa_stream_coding = v.xa_coding;
    a.xa_stream_active = int32_t(v.xa_active);
    cdrom_audio_snapshot_set(&a);
    g_disc_speed_divisor = int32_t(v.disc_speed_divisor);
    g_game_divisor = int32_t(v.game_divisor);
    g_instant_max_per_frame = int32_t(v.instant_max_per_frame);

    s.pending.cmd = v.pending_cmd;
    s.pending.armed = int32_t(v.pending_armed);
    s.pending.second = int32_t(v.pending_second);
    const int32_t pending_distance = int32_t(v.pending_distance);
    s.pending.due = s.pending.armed ? t + uint64_t(pending_distance > 0 ? pending_distance : 0) : 0;
    s.queued.cmd = v.queued_cmd;
    memcpy(s.queued.params, v.queued_params, 16);
    s.queued.count = clamp(v.queued_count, 0, 16);
    s.queued.present = int32_t(v.queued_present);
    s.pending_dataready = v.pending_dataready;
    s.pending_dataready_stat = v.pending_dataready_stat;

    int32_t present = int32_t(v.present_distance);
    s.irq_present_due = present > 0 ? t + uint64_t(present) : 0;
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

}  // namespace
}  // namespace cdrom

using namespace cdrom;

extern "C" uint32_t cdrom_snapshot_bytes(void) {
    Stored v;
    memset(&v, 0, sizeof v);
    SnapshotWriteIO w{pst_cursor(nullptr, 0)};
    walk(w, v);
    return uint32_t(w.c.counted);
}

extern "C" int cdrom_snapshot_write(void* buffer) {
    static Stored v;  // large: kept off the stack
    capture(v);
    SnapshotWriteIO w{pst_cursor(buffer, buffer ? cdrom_snapshot_bytes() : 0)};
    walk(w, v);
    return w.ok;
}

extern "C" int cdrom_snapshot_validate(const void* data, uint32_t size) {
    static Stored v;
    return parse(data, size, v);
}

// Checked in full before any field is restored: a refused payload leaves
// the controller as it was.
extern "C" int cdrom_snapshot_read(const void* data, uint32_t size) {
    static Stored v;
    if (!parse(data, size, v)) return 0;
    apply(v);
    return 1;
}

extern "C" int cdrom_resync_deadlines_after_restore(void) {
    timing_next_due();
    s.lid = LidState{};
    s.lid_irq_pending = 0;
    return 0;
}
