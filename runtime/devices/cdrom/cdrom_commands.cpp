// CD-ROM controller: the command set, its first responses and the armed
// second responses.
#include <string.h>

#include "runtime/core/clocked_devices.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "diagnostics/event_ring.h"
#include "runtime/devices/spu/spu.h"

namespace cdrom {

namespace {

// Delays are in the cycles now() counts.
constexpr uint32_t kMotorDelay = 30000;
constexpr uint32_t kSeekFar = 1806336;
constexpr uint32_t kSeekNear = 2048;
constexpr uint32_t kInitDelay = 131072;
constexpr uint32_t kGetIdDelay = 33868;
constexpr uint32_t kReadTocDelay = 30000000;

// There is one slot for a second response, so arming overwrites an earlier one. The command byte
// and due time are what run_pending and the clock go by; callers send the first response before
// arming.
void arm(uint8_t cmd, uint32_t delay) {
    s.pending_cmd = cmd;
    s.pending.armed = 1;
    s.pending.second = 1;
    s.pending.due = now() + delay;
    psx_clock_events_moved();
    timing_probe(cmd, delay);
}

// The extra bits go into the response byte only: stat_reg keeps its value, so a later status read
// does not show the error.
void error_reply(uint8_t stat_bits) {
    response_reset();
    response_push(s.stat_reg | stat_bits);
    post_irq(INT5);
}

void error_reply2(uint8_t stat_bits, uint8_t code) {
    response_reset();
    response_push(s.stat_reg | stat_bits);
    response_push(code);
    post_irq(INT5);
}

// Takes the LBA with the 150-frame lead-in already added and pushes minute, second and frame in
// BCD. LBA 16 arrives as 166 and gives 00:02:16; a negative value gives 00:00:00.
void push_msf(int32_t lba_plus_150) {
    uint32_t p = lba_plus_150 < 0 ? 0u : uint32_t(lba_plus_150);
    response_push(dec_to_bcd(p / 4500));
    response_push(dec_to_bcd((p / 75) % 60));
    response_push(dec_to_bcd(p % 75));
}

// A running XA stream keeps the full delay, whatever the disc speed setting; seek_delay follows
// the same rule.
uint32_t motor_delay() { return cdrom_xa_stream_active() ? kMotorDelay : shortened(kMotorDelay); }

uint32_t seek_delay() {
    uint32_t base = s.setloc_seek_far ? kSeekFar : kSeekNear;
    return cdrom_xa_stream_active() ? base : shortened(base);
}

// The delay grows with the disc position and doubles when mode bit 0x80 is clear. At LBA 45000 it
// is 1124584 + 425960 = 1550544 cycles, or 3101088 doubled. A drive neither reading nor showing
// status bits 0x80 or 0x20 gets a flat 5000. The speed divisor is not applied.
uint32_t pause_delay() {
    int32_t lba;
    if (s.reading)
        lba = read_position_lba();
    else if (s.stat_reg & 0xA0)
        lba = s.last_sector_lba;
    else
        return 5000;
    // Computed in 64 bits, since the product exceeds 32 bits from about LBA 100,000.
    uint64_t d = 1124584u + uint64_t(lba < 0 ? 0 : lba) * 42596u / 4500u;
    if ((s.mode_reg & 0x80) == 0) d *= 2;
    return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(d);
}

void cmd_getstat() {
    if (k.iso && s.lid.open) {
        s.stat_reg |= 0x10;
        reply(INT3);
        return;
    }
    s.stat_reg |= k.iso ? 0x02 : 0x10;
    // Has to come before the latch is cleared: the reply carries stat_reg, and clearing bit 0x10
    // first would hide it from the guest.
    reply(INT3);
    // The answer shows the shell-open bit once after the lid closed.
    if (!s.lid.open && s.lid.shell_latch) {
        s.lid.shell_latch = 0;
        s.stat_reg &= uint8_t(~0x10);
    }
}

// Stores the target and classes the coming seek as near or far. With last sector 1000, target 1016
// is near and 1017 far. Fewer than three parameters leave the old target in place but are still
// acknowledged.
void cmd_setloc() {
    if (s.param_count >= 3) {
        s.seek_min = uint8_t(bcd_to_dec(s.param_fifo[0]));
        s.seek_sec = uint8_t(bcd_to_dec(s.param_fifo[1]));
        s.seek_sect = uint8_t(bcd_to_dec(s.param_fifo[2]));
        // Before a sector has been read, the distance is measured from the previous target
        // instead.
        int32_t from = s.last_sector_lba >= 0 ? s.last_sector_lba : s.setloc_lba;
        int32_t target = msf_to_lba(s.seek_min, s.seek_sec, s.seek_sect);
        // Widened to 64 bits so that the difference cannot overflow.
        int64_t distance = int64_t(target) - from;
        if (distance < 0) distance = -distance;
        s.setloc_lba = target;
        s.setloc_pending = 1;
        s.setloc_seek_far = distance > 16;
        cdrom_warm_route_note_setloc(target);
    }
    reply(INT3);
}

// The data stream is stopped and the SPU's CD input reset first, so that leftover sound does not
// run into the new track.
void start_play(int track, int32_t lba) {
    stop_read_stream();
    spu_cd_audio_reset();
    cdrom_cdda_start(track, lba);
}

void cmd_play() {
    if (!disc_present()) return error_reply(0x01);
    uint32_t wanted = s.param_count >= 1 ? bcd_to_dec(s.param_fifo[0]) : 0;
    int tracks = iso_track_count(k.iso);
    if (wanted != 0) {
        if (wanted > uint32_t(tracks) || !iso_track_is_audio(k.iso, int(wanted)))
            return error_reply2(0x01, 0x10);
        start_play(int(wanted), int32_t(iso_track_start_lba(k.iso, int(wanted))));
    } else {
        // Without a target, the zeroed seek fields give -150, which the next line raises to 0.
        int32_t pos =
            s.setloc_lba != -1 ? s.setloc_lba : msf_to_lba(s.seek_min, s.seek_sec, s.seek_sect);
        if (pos < 0) pos = 0;
        int track = 0;
        // The last track whose pregap starts at or before the position wins, so a position inside
        // a pregap belongs to the track that follows it.
        for (int t = 1; t <= tracks; t++)
            if (iso_track_pregap_lba(k.iso, t) <= uint32_t(pos)) track = t;
        if (track != 0 && iso_track_is_audio(k.iso, track))
            start_play(track, pos);
        else
            stop_read_stream();
    }
    // Clears bits 0x40 and 0x20 and sets 0x80 and 0x02: 0x22 becomes 0x82. This also happens when
    // the position lay in a data track and no audio was started.
    s.stat_reg = uint8_t((s.stat_reg & 0x1D) | 0x82);
    reply(INT3);
}

void cmd_read(uint8_t cmd) {
    if (!disc_present()) return error_reply(0x01);
    // When the running stream carries on, it is not restarted and the INT3 below is skipped.
    if (read_continues_current_stream()) return;
    start_read_stream(cmd);
    reply(INT3);
}

// Answers eight bytes: position, mode, then the four XA subheader bytes of the last sector. Until
// one has been read, the position comes from the read stream's own fields, which are decimal and
// need the BCD conversion.
void cmd_getlocl() {
    response_reset();
    if (s.last_sector_lba >= 0) {
        push_msf(s.last_sector_lba + 150);
    } else {
        response_push(dec_to_bcd(uint32_t(s.read_min)));
        response_push(dec_to_bcd(uint32_t(s.read_sec)));
        response_push(dec_to_bcd(uint32_t(s.read_sect)));
    }
    response_push(s.last_sector_have_raw ? s.last_sector_raw_mode : 2);
    response_push(s.last_sector_xa_file);
    response_push(s.last_sector_xa_channel);
    response_push(s.last_sector_xa_submode);
    response_push(s.last_sector_xa_coding);
    post_irq(INT3);
}

// Takes the position from the most current source: CD audio, then the read stream, then the last
// sector, then the seek target.
void cmd_getlocp() {
    int track = 1;
    int32_t pos;
    int32_t start = 0;
    if (cdrom_cdda_playing()) {
        track = cdrom_cdda_track();
        pos = cdrom_cdda_lba();
        start = int32_t(iso_track_start_lba(k.iso, track));
    } else if (s.reading) {
        pos = read_position_lba();
    } else if (s.last_sector_lba >= 0) {
        pos = s.last_sector_lba;
    } else {
        pos = s.setloc_lba != -1 ? s.setloc_lba : msf_to_lba(s.seek_min, s.seek_sec, s.seek_sect);
    }
    response_reset();
    response_push(dec_to_bcd(uint32_t(track)));
    response_push(0x01);
    // With audio at LBA 20150 in a track starting at 20000, the relative time is 00:02:00 and the
    // absolute one 04:30:50. Outside CD audio `start` stays 0, so the relative time is the plain
    // LBA; before a track's start it shows as zero.
    push_msf(pos - start);
    push_msf(pos + 150);
    post_irq(INT3);
}

void cmd_gettn() {
    int tracks = iso_track_count(k.iso);
    response_reset();
    response_push(s.stat_reg);
    response_push(0x01);
    response_push(dec_to_bcd(uint32_t(tracks < 1 ? 1 : tracks)));
    post_irq(INT3);
}

void cmd_gettd() {
    if (!disc_present()) return error_reply2(0x01, 0x80);
    uint8_t raw = s.param_count >= 1 ? s.param_fifo[0] : 0;
    uint32_t lba;
    // 0xAA is tested as a raw byte, since BCD conversion would turn it into track 110. It, track 0
    // and a missing parameter ask for the end of the disc.
    if (s.param_count < 1 || raw == 0 || raw == 0xAA)
        lba = iso_sector_count(k.iso);
    else
        lba = iso_track_start_lba(k.iso, int(bcd_to_dec(raw)));
    uint64_t p = uint64_t(lba) + 150;
    response_reset();
    response_push(s.stat_reg);
    // Only minutes and seconds are returned, the frame is dropped: LBA 20000 gives 04:28.
    response_push(dec_to_bcd(uint32_t(p / 4500)));
    response_push(dec_to_bcd(uint32_t((p / 75) % 60)));
    post_irq(INT3);
}

// The first response shows bit 0x40; run_pending later swaps it for 0x20 and clears the setloc
// flags. The far flag must therefore still be set when seek_delay reads it here.
void cmd_seek(uint8_t cmd) {
    if (!disc_present()) return error_reply(0x05);
    stop_all_audio_and_stream();
    s.read_min = s.seek_min;
    s.read_sec = s.seek_sec;
    s.read_sect = s.seek_sect;
    s.stat_reg = uint8_t((s.stat_reg & 0x7F) | 0x40);
    reply(INT3);
    arm(cmd, seek_delay());
}

void cmd_test() {
    if (s.param_count >= 1 && s.param_fifo[0] == 0x20) {
        static const uint8_t version[4] = {0x94, 0x09, 0x19, 0xC0};
        response_reset();
        for (uint8_t b : version) response_push(b);
        post_irq(INT3);
        return;
    }
    reply(INT3);
}

void cmd_getparam() {
    response_reset();
    response_push(s.stat_reg);
    response_push(s.mode_reg);
    response_push(0x00);
    response_push(s.filter_file);
    response_push(s.filter_channel);
    post_irq(INT3);
}

}  // namespace

// Divisor 0 ignores `delay` and splits one frame by the budget: a budget of 4 gives 141120 cycles.
// From 2 up it divides: 30000 by 2 gives 15000, while 2048 by 8 would give 256 and is raised to
// the floor of 500. Other divisors change nothing.
uint32_t shortened(uint32_t delay) {
    int32_t d = g_disc_speed_divisor;
    uint32_t v;
    if (d == 0) {
        int32_t budget = g_instant_max_per_frame < 1 ? 1 : g_instant_max_per_frame;
        v = kInstantFrame / uint32_t(budget);
    } else if (d >= 2) {
        v = delay / uint32_t(d);
    } else {
        return delay;
    }
    return v < 500 ? 500 : v;
}

// Runs one command: cancels a pending second response, empties the response, lets the handler
// answer and perhaps arm a new one, then logs and fires the interrupt.
void exec_command(uint8_t command) {
    event_ring_record_aux(9, 17, command);
    if (s.pending.armed) trace('X', s.pending_cmd, 0, 0);
    trace('C', command, 0, 0);
    // Copied up front because the records below are written after param_count is cleared.
    uint8_t params[16];
    const int32_t count = s.param_count < 0 ? 0 : s.param_count > 16 ? 16 : s.param_count;
    memcpy(params, s.param_fifo, 16);
    // Must precede the switch, or it would cancel the second response the handler arms.
    s.pending.armed = 0;
    response_reset();

    switch (command) {
        case 0x01:
            cmd_getstat();
            break;
        case 0x02:
            cmd_setloc();
            break;
        case 0x03:
            cmd_play();
            break;
        case 0x06:
        case 0x1B:
            cmd_read(command);
            break;
        case 0x07:
            // Refused with code 0x20 while status bit 0x02 is already set; otherwise the bit is
            // set only by the second response.
            if (s.stat_reg & 0x02) {
                error_reply2(0x01, 0x20);
            } else {
                reply(INT3);
                arm(command, motor_delay());
            }
            break;
        case 0x08:
            stop_all_audio_and_stream();
            // Leaves bit 0x02 as it was for the first response; run_pending clears it for the
            // second.
            s.stat_reg &= 0x1F;
            reply(INT3);
            arm(command, motor_delay());
            break;
        case 0x09: {
            uint32_t delay = pause_delay();  // from the position before stopping
            stop_all_audio_and_stream();
            // Bit 0x20 has to be cleared here, because stopping the read stream keeps it.
            s.stat_reg &= 0x5F;
            reply(INT3);
            arm(command, delay);
            break;
        }
        case 0x0A:
            stop_all_audio_and_stream();
            s.stat_reg = disc_present() ? 0x02 : 0x10;
            reply(INT3);
            arm(command, kInitDelay);
            break;
        case 0x0B:
            s.cd_muted = 1;
            reply(INT3);
            break;
        case 0x0C:
            s.cd_muted = 0;
            reply(INT3);
            break;
        case 0x0D:
            if (s.param_count >= 2) {
                s.filter_file = s.param_fifo[0];
                s.filter_channel = s.param_fifo[1];
                cdrom_xa_reset_stream();
            }
            reply(INT3);
            break;
        case 0x0E:
            if (s.param_count >= 1) {
                s.mode_reg = s.param_fifo[0];
                // Clearing bit 0x40 drops the XA decoding state and buffered CD sound; setting it
                // resets nothing.
                if ((s.mode_reg & 0x40) == 0) {
                    cdrom_xa_reset_stream();
                    spu_cd_audio_reset();
                }
            }
            reply(INT3);
            break;
        case 0x0F:
            cmd_getparam();
            break;
        case 0x10:
            cmd_getlocl();
            break;
        case 0x11:
            cmd_getlocp();
            break;
        case 0x13:
            cmd_gettn();
            break;
        case 0x14:
            cmd_gettd();
            break;
        case 0x15:
        case 0x16:
            cmd_seek(command);
            break;
        case 0x19:
            cmd_test();
            break;
        case 0x1A:
            reply(INT3);
            arm(command, kGetIdDelay);
            break;
        case 0x1E:
            reply(INT3);
            arm(command, kReadTocDelay);
            break;
        default:
            error_reply(0x01);
            break;
    }

    // Parameters belong to one command; left in place, they would be counted with the next one's.
    s.param_count = 0;
    history_command('C', command, params, count);
    bisect_log("ISSUE", command, params, count);
    fire_cdrom_irq();
}

namespace {

// Delivers the armed second response. It disarms first, then updates stat_reg before pushing it,
// so the guest sees the finished state with INT2. Commands outside the switch send nothing.
void run_pending() {
    uint8_t cmd = s.pending_cmd;
    s.pending.armed = 0;
    s.pending.due = 0;
    response_reset();
    switch (cmd) {
        case 0x07:
            s.stat_reg |= 0x02;
            break;
        case 0x08:
            s.stat_reg &= 0x1D;
            break;
        case 0x09:
            s.stat_reg &= 0xDF;
            break;
        case 0x0A:
        case 0x1E:
            break;
        case 0x15:
        case 0x16:
            s.setloc_pending = 0;
            s.setloc_seek_far = 0;
            // Seek done: 0x42 becomes 0x22.
            s.stat_reg = uint8_t((s.stat_reg & ~0x40) | 0x20);
            break;
        case 0x1A:
            // The disc is checked on completion, so a lid opened during the delay turns the answer
            // into INT5.
            if (!disc_present()) {
                error_reply2(0x08, 0x80);
            } else {
                static const uint8_t id[7] = {0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};
                response_push(s.stat_reg);
                for (int i = 0; i < 7; i++) response_push(id[i]);
                post_irq(INT2);
            }
            return;
        default:
            return;
    }
    response_push(s.stat_reg);
    post_irq(INT2);
}

}  // namespace

// Logs after the response is written, so the DONE line shows its bytes and the updated status.
void process_pending() {
    const uint8_t command = s.pending_cmd;
    run_pending();
    bisect_log("DONE", command, nullptr, 0);
}

}  // namespace cdrom
