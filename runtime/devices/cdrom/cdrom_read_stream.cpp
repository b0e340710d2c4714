// CD-ROM controller: the read stream of ReadN/ReadS, the sector ring behind
// the data FIFO, the data-ready interrupt and the DMA word path.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/core/clocked_devices.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/dma/dma.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/event_ring.h"
#include "runtime/devices/spu/spu.h"

namespace cdrom {

namespace {

// Runs a timed sector read and hands its data to the guest. start_read_stream loads the position
// and first delay, read_stream_step counts the delay down, and read_sector_at fetches the sector
// and routes it to XA audio or the ring. The step then posts INT1, or holds it while an earlier
// interrupt is unacknowledged. ring_write names the newest filled slot and ring_read the one being
// drained, whose read_pos the DMA functions and the data port both advance.
uint8_t raw_buf[2352];
uint8_t user_buf[2048];

uint32_t steady_period() { return (s.mode_reg & 0x80) ? kSteadyDouble : kSteadySingle; }

// The period used for the next sector; the XA modes keep the console's pace.
uint32_t read_period(uint32_t unshortened) {
    if (cdrom_xa_stream_active() || (s.mode_reg & 0x48)) return unshortened;
    // A route period of 0 means no route applies, and the normal shortening is used.
    uint32_t route = cdrom_warm_route_read_period();
    if (route) return route;
    return shortened(unshortened);
}

// The position is kept in plain numbers, not BCD, and carries like a clock: 00:59:74 is followed
// by 01:00:00.
void advance_position() {
    if (++s.read_sect >= 75) {
        s.read_sect = 0;
        if (++s.read_sec >= 60) {
            s.read_sec = 0;
            s.read_min++;
        }
    }
}

// Fills the slot after ring_write and leaves ring_read to read_stream_step. It must run before
// advance_position, since a synthesised header takes its address from the current position.
void deliver(int32_t lba, int have_raw) {
    int slot_index = (s.ring_write + 1) % kRingSlots;
    SectorSlot& slot = s.ring[slot_index];
    if (slot_has_unread(slot)) k.ring_dropped++;
    const SectorSlot& current = s.ring[s.ring_read];
    if (slot_has_unread(current)) trace('O', uint32_t(current.read_pos), 0, 0);
    memset(slot.data, 0, sizeof slot.data);
    if ((s.mode_reg & 0x20) == 0) {
        memcpy(slot.data, user_buf, 2048);
        slot.size = 2048;
    } else if (have_raw) {
        // Skipping the 12 sync bytes makes the slot begin with the sector's header.
        memcpy(slot.data, raw_buf + 12, kSlotBytes);
        slot.size = kSlotBytes;
    } else {
        // No header in the image: a synthesised one, then the user bytes.
        slot.data[0] = dec_to_bcd(uint32_t(s.read_min));
        slot.data[1] = dec_to_bcd(uint32_t(s.read_sec));
        slot.data[2] = dec_to_bcd(uint32_t(s.read_sect));
        slot.data[3] = 0x02;
        // The first 12 bytes stand for header and subheader, as in a raw sector without its sync;
        // the subheader stays zero from the memset. That gives 12 + 2048 = 2060.
        memcpy(slot.data + 12, user_buf, 2048);
        slot.size = 2060;
    }
    slot.read_pos = 0;
    s.ring_write = slot_index;
    memcpy(s.last_sector_buffer, slot.data, sizeof s.last_sector_buffer);
    cdrom_burst_note_sector();
    s.last_sector_lba = lba;
    s.last_sector_size = slot.size;
}

// An environment switch: unset, empty or starting with "0" is off.
bool env_switch(const char* name) {
    const char* v = getenv(name);
    return v && v[0] && v[0] != '0';
}

// Read once each.
bool bisect_log_enabled() {
    static const bool enabled = env_switch("PSX_RB_CD_BISECT");
    return enabled;
}

// Every DMA word goes to the trace.
bool dma_trace_enabled() {
    static const bool enabled = env_switch("PSX_CD_DMA_TRACE");
    return enabled;
}

void log_stream_start(uint8_t command, uint32_t delay) {
    uint64_t t = now();
    uint64_t present = (s.irq_present_due > t) ? s.irq_present_due - t : 0;
    fprintf(
        stderr,
        "brantovex: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
        "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
        (unsigned long long)t, interrupts_get_cycles_since_vblank(), int(delay), s.mode_reg,
        g_disc_speed_divisor, command, read_position_lba(), s.read_min, s.read_sec, s.read_sect,
        s.irq_flag, int(present > 0x7FFFFFFF ? 0x7FFFFFFF : present));
}

}  // namespace

void drop_held_dataready() {
    s.pending_dataready = 0;
    s.pending_present_due = 0;
}

void ring_empty() {
    for (SectorSlot& slot : s.ring) {
        slot.size = 0;
        slot.read_pos = 0;
    }
    s.ring_read = 0;
    s.ring_write = 0;
}

// Leaves the ring and stat_reg alone, so sectors already delivered can still be read after the
// stream stops.
void stop_read_stream() {
    end_quiet();
    s.reading = 0;
    s.read_cmd = 0;
    s.read_delay = 0;
    drop_held_dataready();
}

// A posted interrupt does not count as busy while channel 3 is transferring, but a held INT1 does.
int consumer_busy() {
    return s.pending_dataready || (s.irq_flag != 0 && !dma_cdrom_transfer_active());
}

// Whether a busy consumer holds the stream back now: on a warm route for as
// long as it is busy; faster than the console, off streamed audio, until one
// unshortened period is spent. A hold takes a whole advance.
bool consumer_hold_open() {
    if (cdrom_warm_route_read_period() != 0) return true;
    // Besides the two XA bits, the mask 0x68 holds bit 5, so reads of whole sectors are not held
    // back on this path either.
    return (s.mode_reg & 0x68) == 0 && g_disc_speed_divisor != 1 && !cdrom_xa_stream_active() &&
           uint32_t(s.accel_block_accum) < steady_period();
}

void start_read_stream(uint8_t command) {
    end_quiet();
    s.request_reg &= 0x7F;
    cdrom_cdda_stop();
    ring_empty();
    s.stat_reg &= 0x7F;
    drop_held_dataready();
    if (s.mode_reg & 0x40) {
        cdrom_xa_reset_stream();
        spu_cd_audio_reset();
    }
    s.read_cmd = command;
    // The seek target is used up here; left pending, it would make the next read command compare
    // against it again.
    s.setloc_pending = 0;
    s.read_min = s.seek_min;
    s.read_sec = s.seek_sec;
    s.read_sect = s.seek_sect;
    // The first sector takes two steady periods.
    uint32_t delay = read_period(2 * steady_period());
    s.read_delay = int32_t(delay);
    s.stat_reg |= 0x20;
    s.reading = 1;
    psx_clock_events_moved();
    // Each sector gets its own allowance for waiting on the consumer, starting from zero.
    s.accel_block_accum = 0;
    event_ring_record_aux(9, 18, delay);
    timing_stream_start(delay);
    if (bisect_log_enabled()) log_stream_start(command, delay);
}

// Answers a repeated read command without restarting: ring, position and countdown stay as they
// are. A return of 0 has changed nothing and sent no reply.
int read_continues_current_stream() {
    if (!s.reading) return 0;
    if (s.setloc_pending) {
        // setloc_lba counts from 00:02:00, the position from 00:00:00. At 00:02:00 the sum is 150,
        // which matches a setloc_lba of 0.
        int32_t absolute = (s.read_min * 60 + s.read_sec) * 75 + s.read_sect;
        if (absolute != s.setloc_lba + 150) return 0;
    }
    s.setloc_pending = 0;
    reply(INT3);
    return 1;
}

int read_sector_at(int32_t minute, int32_t second, int32_t sector) {
    const int32_t lba = msf_to_lba(minute, second, sector);
    int have_raw = 0;
    uint8_t header[5] = {0, 0, 0, 0, 0};
    memset(user_buf, 0, sizeof user_buf);
    // Without an image, or before LBA 0, the sector is still produced, filled with zeros, so the
    // stream keeps its timing.
    if (k.iso && lba >= 0) {
        if (iso_read_raw_sector(k.iso, uint32_t(lba), reinterpret_cast<char*>(raw_buf),
                                sizeof raw_buf)) {
            have_raw = 1;
            memcpy(user_buf, raw_buf + 24, 2048);
            header[0] = raw_buf[15];
            // Only mode 2 sectors have a subheader. For others header[1] to header[4] stay 0, so
            // the submode tests below fail.
            if (header[0] == 2) memcpy(header + 1, raw_buf + 16, 4);
        } else if (!iso_read_sector(k.iso, uint32_t(lba), reinterpret_cast<char*>(user_buf),
                                    sizeof user_buf)) {
            memset(user_buf, 0, sizeof user_buf);
        }
    }
    // The buffer is shared by all reads; clearing it keeps an earlier sector's bytes from reaching
    // the XA decoder.
    if (!have_raw) memset(raw_buf, 0, sizeof raw_buf);

    const uint8_t submode = header[3];
    // Bit 7 marks end of file, bit 6 real time and bit 2 audio, and both bits of each mask must be
    // set. A submode of 0x64 is real-time audio without an end; 0xE4 is both.
    const bool eof_audio = (submode & 0x84) == 0x84;
    const bool realtime_audio = (submode & 0x44) == 0x44;
    const bool filter_on = (s.mode_reg & 0x08) != 0;
    const bool match = header[1] == s.filter_file && header[2] == s.filter_channel;
    const bool auto_pause = (s.mode_reg & 0x02) != 0;

    bool to_ring = true;
    bool data_end = false;
    if (maybe_deliver_xa_audio(raw_buf, lba, header)) {
        to_ring = false;
        data_end = eof_audio && (!filter_on || match);
    } else if (filter_on && header[0] == 2 && realtime_audio) {
        to_ring = false;  // another channel's audio, neither played nor delivered
        data_end = eof_audio && match;
    } else if (eof_audio && (!filter_on || match)) {
        // This sector was not taken as audio, so it goes to the ring as well as marking the end.
        data_end = true;
    }
    if (data_end) {
        // Only noted here: read_stream_step or the advance step posts the INT4 once irq_flag is
        // clear.
        s.xa_data_end_pending = 1;
        // Stopping also drops a held INT1. The rest of this method still runs, and
        // read_stream_step checks s.reading afterwards so that no further sector is scheduled.
        if (auto_pause) stop_read_stream();
    }

    trace('S', uint32_t(lba), 0, 0);
    if (to_ring) {
        deliver(lba, have_raw);
    } else {
        trace('s', uint32_t(header[1]) << 8 | header[2], uint32_t(header[3]) << 8 | header[4], 0);
        // Audio sectors skip the ring but are recorded as the last sector all the same.
        memset(s.last_sector_buffer, 0, sizeof s.last_sector_buffer);
        memcpy(s.last_sector_buffer, user_buf, 2048);
        s.last_sector_lba = lba;
        s.last_sector_size = 2048;
    }
    s.last_sector_frame = uint32_t(s_frame_count);
    s.last_sector_mode = s.mode_reg;
    s.last_sector_have_raw = uint8_t(have_raw);
    s.last_sector_raw_mode = header[0];
    s.last_sector_xa_file = header[1];
    s.last_sector_xa_channel = header[2];
    s.last_sector_xa_submode = header[3];
    s.last_sector_xa_coding = header[4];
    history_sector(lba, s.last_sector_size, header, have_raw, to_ring, !to_ring && header[0] == 2,
                   s.last_sector_buffer);
    timing_sector(lba, to_ring);
    return to_ring ? 1 : 0;
}

void read_stream_step(uint32_t elapsed) {
    // The due time is set by acknowledge. If another interrupt has been posted by then, the INT1
    // stays held with its due time cleared, and the next acknowledge sets a new one.
    if (s.pending_present_due != 0 && now() >= s.pending_present_due) {
        s.pending_present_due = 0;
        if (s.pending_dataready && s.irq_flag == 0) {
            // Points the reader back at the sector this INT1 announces, with the status saved when
            // it was held.
            s.ring_read = s.pending_dataready_slot;
            s.pending_dataready = 0;
            response_reset();
            response_push(s.pending_dataready_stat);
            post_irq(INT1);
            k.dataready_fires++;
            timing_posted(1);
        }
    }
    if (!s.reading) return;

    const uint32_t period = steady_period();
    if (consumer_busy() && consumer_hold_open()) {
        // On a warm route the wait has no limit, and read_delay does not move until the consumer
        // is free.
        if (cdrom_warm_route_read_period() != 0) {
            cdrom_warm_route_note_wait(elapsed);
            return;
        }
        // Faster than the console: wait for a slow consumer, but at most
        // one unshortened period per sector.
        uint64_t sum = uint64_t(uint32_t(s.accel_block_accum)) + elapsed;
        s.accel_block_accum = int32_t(sum > 0x7FFFFFFF ? 0x7FFFFFFF : sum);
        k.accel_consumer_waits++;
        k.accel_consumer_wait_cycles += elapsed;
        psx_clock_events_moved();  // the sector is held back: its event did not come nearer
        return;
    }

    // The remainder may go below zero; that overshoot is taken off the next period further down.
    int64_t left = int64_t(s.read_delay) - int64_t(elapsed);
    s.read_delay = int32_t(left < INT32_MIN ? INT32_MIN : left);
    if (s.read_delay > 0) return;

    // The drive does not wait for the acknowledge: the sector is read and the position moves on,
    // and only the interrupt is put off.
    if (s.irq_flag != 0) {
        int delivered = read_sector_at(s.read_min, s.read_sec, s.read_sect);
        advance_position();
        if (delivered) {
            s.ring_read = s.ring_write;
            if (!dma_cdrom_transfer_active()) {
                // Only one INT1 can be held, so a newer sector replaces the older announcement,
                // which is counted as lost.
                if (s.pending_dataready) {
                    k.int1_lost++;
                    trace('P', uint32_t(s.last_sector_lba), 0, 0);
                }
                s.pending_dataready = 1;
                s.pending_dataready_stat = s.stat_reg;
                s.pending_dataready_slot = s.ring_write;
                k.int1_pended++;
                timing_held();
            }
        }
    } else {
        int delivered = read_sector_at(s.read_min, s.read_sec, s.read_sect);
        advance_position();
        // The end of the data is announced by INT4 in place of this sector's INT1, since only one
        // interrupt can be posted at a time.
        if (s.xa_data_end_pending) {
            s.xa_data_end_pending = 0;
            reply(INT4);
        } else if (delivered) {
            s.ring_read = s.ring_write;
            reply(INT1);
            k.dataready_fires++;
            timing_posted(0);
        }
    }
    if (!s.reading) return;  // auto-pause stopped the stream

    s.accel_block_accum = 0;
    const int32_t step = int32_t(read_period(period));
    int64_t next = int64_t(s.read_delay) + step;
    // Carries the overshoot so the average rate holds: with a period of 1000, a delay of -30 gives
    // 970. After a lag of a whole period or more, such as -1200, it starts afresh at 1000 and does
    // not catch up in a burst.
    s.read_delay = next <= 0 ? step : int32_t(next);
    timing_next_due();
}

}  // namespace cdrom

using namespace cdrom;

// Ready needs both the request bit and a whole word left in the slot. Asking with the slot spent
// while ring_write is elsewhere counts as starved.
extern "C" int cdrom_dma_ready(void) {
    const SectorSlot& slot = s.ring[s.ring_read];
    if ((s.request_reg & 0x80) && slot.size - slot.read_pos >= 4) return 1;
    if (!slot_has_unread(slot) && s.ring_read != s.ring_write) k.ring_starved++;
    return 0;
}

extern "C" uint32_t cdrom_dma_words_ready(void) {
    const SectorSlot& slot = s.ring[s.ring_read];
    if (!(s.request_reg & 0x80) || slot.size - slot.read_pos < 4) return 0;
    // Rounds down: after two bytes read through the data port, 2046 remain and give 511 words.
    return uint32_t(slot.size - slot.read_pos) / 4;
}

extern "C" uint32_t cdrom_dma_read(void) {
    SectorSlot& slot = s.ring[s.ring_read];
    // A read with nothing ready returns 0 and does not move read_pos.
    if (!(s.request_reg & 0x80) || slot.size - slot.read_pos < 4) return 0;
    const uint8_t* p = slot.data + slot.read_pos;
    slot.read_pos += 4;
    // Bytes are joined lowest first: 78 56 34 12 in the slot reads as 0x12345678.
    const uint32_t word =
        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (dma_trace_enabled()) trace('D', word, 0, 4);
    return word;
}

// Gives the slot's full size whatever has been read already. An empty slot answers from the mode:
// 585 words are 2340 bytes, a raw sector without sync, and 512 words are 2048.
extern "C" uint32_t cdrom_dma_sector_word_count(void) {
    const SectorSlot& slot = s.ring[s.ring_read];
    if (slot.size > 0) return uint32_t(slot.size + 3) / 4;
    return (s.mode_reg & 0x20) ? 585u : 512u;
}

// Also moves on for audio sectors that never entered the ring, and is -1 after a disc swap.
extern "C" int32_t cdrom_get_delivered_lba(void) { return s.last_sector_lba; }
extern "C" int32_t cdrom_get_setloc_lba(void) { return s.setloc_lba; }
extern "C" uint64_t cdrom_get_dataready_fires(void) { return k.dataready_fires; }
