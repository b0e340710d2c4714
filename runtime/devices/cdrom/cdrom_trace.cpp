// CD-ROM controller: the trace ring, the command and sector histories, the
// last-sector copy and the register record. Static rings indexed by
// sequence number: a few stores per event, nothing allocated.
#include <string.h>

#include <algorithm>

#include "runtime/core/memory.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/event_ring.h"
#include "platform/zero_pages.h"

namespace cdrom {
namespace {

// Entry n sits at n modulo the size; `seq` counts every entry written.
template <class Entry, uint64_t N>
struct Ring {
    Entry entries[N];
    uint64_t seq;
    // Gives the slot for the next entry without claiming it: the caller stores and increments
    // `seq` itself. Once `seq` reaches N, the slot still holds the entry written N events earlier.
    Entry& next() { return entries[seq % N]; }
    // The array goes out in storage order, not by age. For a returned count c above 0 the newest
    // entry is at (c - 1) % N, and once c is at least N the oldest is at c % N. A null `out` asks
    // for the count alone.
    uint64_t get(const Entry** out) const {
        if (out) *out = entries;
        return seq;
    }
    // The rings are megabytes that mostly stay unwritten: their pages go
    // back to the system instead of being written with zeros.
    void clear() {
        psx_zero_pages(entries, sizeof entries);
        seq = 0;
    }
};

Ring<CdromCommandHistoryEntry, CDROM_COMMAND_HISTORY_ENTRIES> command_history;
Ring<CdromSectorHistoryEntry, CDROM_SECTOR_HISTORY_ENTRIES> sector_history;

// Distance from now to an absolute cycle. A due time of 0 means none is set and gives 0, as does
// one already reached. Long distances saturate: 0x100000000 cycles would otherwise narrow to 0 and
// look due.
uint32_t cycles_until(uint64_t due) {
    const uint64_t t = now();
    if (due == 0 || due <= t) return 0;
    const uint64_t d = due - t;
    return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(d);
}

// Saturates instead of wrapping, so 256 is recorded as 255, not 0, and a negative value as 0.
uint8_t small(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The trace ring as the getter hands it out, laid out up to record `shown`.
struct Shown {
    CdromTraceEntry entries[CDROM_TRACE_ENTRIES];
    // Sequence number up to which `entries` is laid out. It lags behind the record ring until
    // show() catches up.
    uint64_t count;
};
Shown shown;

// One entry from its record, as the access saw it.
void lay_out(const TraceRecord& r, uint64_t seq, CdromTraceEntry& e) {
    const Traced& t = r.regs;
    e.seq = seq;
    e.address = r.address;
    e.value = r.value;
    e.func = r.func;
    e.pc = r.pc;
    e.frame = r.frame;
    e.i_stat = r.i_stat;
    // The kind is in the low byte and the width in the next one: 0x0461 gives kind 0x61 and width
    // 4.
    e.kind = uint8_t(r.kind_width);
    e.width = uint8_t(r.kind_width >> 8);
    e.index_reg = t.index_reg;
    e.stat_reg = t.stat_reg;
    e.irq_enable = t.irq_enable;
    e.irq_flag = t.irq_flag;
    e.param_count = small(t.param_count);
    e.response_read = small(t.response_read);
    e.response_count = small(t.response_count);
    // The low half of `slot_size_pos` is the size, the high half the read position. Both go back
    // to signed here so that the unread test below is a signed comparison.
    const int32_t slot_size = int32_t(uint32_t(r.slot_size_pos));
    const int32_t slot_read_pos = int32_t(uint32_t(r.slot_size_pos >> 32));
    e.slot_unread = uint8_t(slot_read_pos < slot_size);
    e.request_reg = t.request_reg;
    e.mode_reg = t.mode_reg;
    e.pending_cmd = t.pending_cmd;
    e.pending_armed = uint8_t(t.pending.armed != 0);
    e.reading = uint8_t(t.reading != 0);
    e.read_cmd = t.read_cmd;
    e.slot_read_pos = uint32_t(slot_read_pos);
    e.slot_size = uint32_t(slot_size);
    const uint64_t due = t.pending.due;
    // Measured from the cycle of the access, not from now(), because a record may be laid out long
    // after it was written.
    const uint64_t left = due == 0 || due <= r.cycle ? 0 : due - r.cycle;
    e.second_response_cycles = !t.pending.armed     ? 0
                               : left > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                    : uint32_t(left);
    // The countdown as a settle would have left it.
    e.read_delay = uint32_t(t.read_delay) - (t.reading ? r.owed : 0u);
}

// Lays out the records written since the last call into the handed-out ring.
void show() {
    // Starts where the last call stopped, or at the oldest record still held if more than a ring's
    // worth came in since. With a ring of 8, a count of 3 and a total of 20, it lays out 12 to 19.
    // The test on `total` keeps the unsigned subtraction from wrapping.
    const uint64_t n = CDROM_TRACE_ENTRIES, total = trace_records.seq();
    for (uint64_t q = std::max(shown.count, total > n ? total - n : 0); q < total; q++)
        lay_out(trace_records.at[q % n], q, shown.entries[q % n]);
    shown.count = total;
}

}  // namespace

TraceRecords trace_records;

// Every register access and internal event.
void trace(uint8_t kind, uint32_t address, uint32_t value, uint8_t width) {
    record_trace(kind, address, value, width);
}

// Notes a command or response event with the controller state as it stands at the call, so state
// changed afterwards does not show. `params` must hold as many bytes as are copied, at most 16.
void history_command(uint8_t tag, uint8_t command, const uint8_t* params, int32_t count) {
    CdromCommandHistoryEntry& e = command_history.next();
    // Slots are reused, and the parameter and response copies write only the counted bytes.
    // Without the clearing, the tail of an older entry would show behind them.
    memset(&e, 0, sizeof e);
    e.seq = command_history.seq++;
    e.cycle = now();
    e.frame = uint32_t(s_frame_count);
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.i_stat = i_stat;
    e.tag = tag;
    e.command = command;
    // This count also bounds the copy on the next line: 20 becomes 16 and -1 becomes 0.
    e.param_count = small(count > 16 ? 16 : count);
    memcpy(e.params, params, e.param_count);
    e.stat_reg = s.stat_reg;
    e.request_reg = s.request_reg;
    e.irq_enable = s.irq_enable;
    e.irq_flag = s.irq_flag;
    e.mode_reg = s.mode_reg;
    e.seek_min = s.seek_min;
    e.seek_sec = s.seek_sec;
    e.seek_sect = s.seek_sect;
    e.read_min = small(s.read_min);
    e.read_sec = small(s.read_sec);
    e.read_sect = small(s.read_sect);
    e.read_cmd = s.read_cmd;
    e.reading = uint8_t(s.reading != 0);
    e.pending_cmd = s.pending_cmd;
    e.pending_armed = uint8_t(s.pending.armed != 0);
    e.queued_cmd = s.queued.cmd;
    e.queued_present = uint8_t(s.queued.present != 0);
    // The copy begins at the start of the FIFO whatever `response_read` says, so bytes the guest
    // has already taken are included.
    e.response_count = small(s.response_count > 16 ? 16 : s.response_count);
    memcpy(e.response, s.response_fifo, e.response_count);
}

// Reads `header[0]` to `header[4]` even when `have_raw` is 0, and a full preview from `data`
// whatever `bytes` says, so both buffers must always be that long.
void history_sector(int32_t lba, int32_t bytes, const uint8_t* header, int have_raw, int delivered,
                    int xa_audio, const uint8_t* data) {
    CdromSectorHistoryEntry& e = sector_history.next();
    e.seq = sector_history.seq++;
    e.lba = lba;
    e.bytes = bytes;
    e.frame = uint32_t(s_frame_count);
    e.mode = s.mode_reg;
    e.have_raw = uint8_t(have_raw != 0);
    e.raw_mode = header[0];
    e.file = header[1];
    e.channel = header[2];
    e.submode = header[3];
    e.coding = header[4];
    e.delivered = uint8_t(delivered != 0);
    e.xa_audio = uint8_t(xa_audio != 0);
    e.withheld = uint8_t(delivered == 0);
    e.preview_len = CDROM_SECTOR_PREVIEW_BYTES;
    memcpy(e.preview, data, CDROM_SECTOR_PREVIEW_BYTES);
}

}  // namespace cdrom

using namespace cdrom;

// Records are laid out only when the caller wants the entries, which keeps tracing itself and a
// count-only call cheap. The pointer leads to the shared static copy, which later calls and a
// clear overwrite in place.
extern "C" uint64_t cdrom_debug_get_trace(const CdromTraceEntry** out) {
    if (out) {
        show();
        *out = shown.entries;
    }
    return trace_records.seq();
}
extern "C" void cdrom_debug_clear_trace(void) {
    psx_zero_pages(trace_records.at, sizeof trace_records.at);
    psx_zero_pages(shown.entries, sizeof shown.entries);
    // Both counts fall back together. If `shown.count` kept its old, higher value, the next show()
    // would begin past the new records and leave them out.
    trace_records.bytes = shown.count = 0;
}

extern "C" uint64_t cdrom_debug_get_command_history(const CdromCommandHistoryEntry** out) {
    return command_history.get(out);
}
extern "C" void cdrom_debug_clear_command_history(void) { command_history.clear(); }

extern "C" uint64_t cdrom_debug_get_sector_history(const CdromSectorHistoryEntry** out) {
    return sector_history.get(out);
}
extern "C" void cdrom_debug_clear_sector_history(void) { sector_history.clear(); }

// Copies part of the last sector and returns the number of bytes copied. `info` is filled even
// when that is 0, so a null `dst` can be used to ask for the details alone. Its slot fields
// describe the ring slot now being read, which is separate from the buffer copied here.
extern "C" uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, void* dst,
                                                 CdromLastSectorInfo* info) {
    const SectorSlot& slot = s.ring[s.ring_read];
    // A loaded state may hold any size: never copy past the buffer.
    const uint32_t size = s.last_sector_size < 0            ? 0
                          : s.last_sector_size > kSlotBytes ? uint32_t(kSlotBytes)
                                                            : uint32_t(s.last_sector_size);
    if (info) {
        info->slot_unread = uint32_t(slot_has_unread(slot));
        info->slot_read_pos = uint32_t(slot.read_pos);
        info->slot_size = uint32_t(slot.size);
        info->last_sector_lba = s.last_sector_lba;
        // The size as stored, not the clamped one, so it may be larger than what can be copied.
        info->last_sector_size = uint32_t(s.last_sector_size);
        info->last_sector_frame = s.last_sector_frame;
        info->last_sector_mode = s.last_sector_mode;
        info->last_sector_have_raw = s.last_sector_have_raw;
    }
    // Turning away offsets at or past the end also keeps `size - offset` below from wrapping.
    if (!dst || offset >= size) return 0;
    // Compares with what is left instead of adding offset and length, a sum that could overflow.
    // With size 2048, offset 2000 and length 100, 48 bytes are copied.
    const uint32_t n = length < size - offset ? length : size - offset;
    memcpy(dst, s.last_sector_buffer + offset, n);
    return n;
}

extern "C" CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* r) {
    // Settled before anything is read, so that the countdowns below are current. This comes ahead
    // of the null check: a call with null still settles the controller.
    settle_quiet();
    if (!r) return nullptr;
    // Padding and fields not assigned below read as 0, so equal states give equal bytes.
    memset(r, 0, sizeof *r);
    const SectorSlot& slot = s.ring[s.ring_read];
    r->trace_seq = trace_records.seq();
    r->index_reg = s.index_reg;
    r->stat_reg = s.stat_reg;
    r->request_reg = s.request_reg;
    r->irq_enable = s.irq_enable;
    r->irq_flag = s.irq_flag;
    r->mode_reg = s.mode_reg;
    r->seek_min = s.seek_min;
    r->seek_sec = s.seek_sec;
    r->seek_sect = s.seek_sect;
    r->pending_cmd = s.pending_cmd;
    r->queued_cmd = s.queued.cmd;
    r->queued_present = uint8_t(s.queued.present != 0);
    r->queued_param_count = small(s.queued.count);
    r->disc_present = uint32_t(disc_present());
    r->param_count = uint32_t(s.param_count);
    r->response_read = uint32_t(s.response_read);
    r->response_count = uint32_t(s.response_count);
    r->slot_read_pos = uint32_t(slot.read_pos);
    r->slot_unread = uint32_t(slot_has_unread(slot));
    r->slot_size = uint32_t(slot.size);
    r->reading = uint32_t(s.reading);
    r->read_min = uint32_t(s.read_min);
    r->read_sec = uint32_t(s.read_sec);
    r->read_sect = uint32_t(s.read_sect);
    r->read_cmd = s.read_cmd;
    r->filter_file = s.filter_file;
    r->filter_channel = s.filter_channel;
    r->cd_muted = s.cd_muted;
    r->read_delay = s.read_delay;
    r->present_cycles = cycles_until(s.irq_present_due);
    r->pending_armed = uint32_t(s.pending.armed);
    // 0 stands both for nothing armed and for a response already due; `pending_armed` tells the
    // two apart.
    r->pending_cycles = s.pending.armed ? cycles_until(s.pending.due) : 0;
    r->pending_second = uint32_t(s.pending.second);
    r->disc_speed_divisor = g_disc_speed_divisor;
    r->i_stat = i_stat;
    r->last_sector_lba = uint32_t(s.last_sector_lba);
    r->last_sector_size = uint32_t(s.last_sector_size);
    r->last_sector_frame = s.last_sector_frame;
    r->last_sector_mode = s.last_sector_mode;
    r->last_sector_have_raw = s.last_sector_have_raw;
    r->int1_pended = k.int1_pended;
    r->int1_lost = k.int1_lost;
    r->ring_starved = k.ring_starved;
    r->ring_dropped = k.ring_dropped;
    r->accel_consumer_waits = k.accel_consumer_waits;
    r->accel_consumer_wait_cycles = k.accel_consumer_wait_cycles;
    r->pending_dataready = s.pending_dataready;
    return r;
}
