// State and operations shared by the files of the CD-ROM controller, and
// the seams to its audio and speed-control parts. Internal to the module.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/disc/iso_reader_c.h"
#include "diagnostics/debug_globals.h"

namespace cdrom {

constexpr int kRingSlots = 8;
constexpr int kSlotBytes = 2340;
constexpr uint32_t kPresentDelay = 5000;    // posting to the interrupt controller
constexpr uint32_t kHeldRepresent = 500;    // a held INT1 after the acknowledge
constexpr uint32_t kSteadyDouble = 225792;  // cycles per sector at double speed
constexpr uint32_t kSteadySingle = 451584;
constexpr uint32_t kLidCloseDelay = 67737600;  // two seconds
constexpr uint32_t kInstantFrame = 564480;     // one NTSC frame

enum : uint8_t { INT1 = 1, INT2 = 2, INT3 = 3, INT4 = 4, INT5 = 5 };

struct SectorSlot {
    uint8_t data[kSlotBytes];
    int32_t size;  // bytes valid, 0 = empty
    int32_t read_pos;
};

struct QueuedCommand {
    uint8_t cmd;
    uint8_t params[16];
    int32_t count;
    int32_t present;
};

// Its command byte is Traced::pending_cmd, with the other bytes.
struct PendingResponse {
    int32_t armed;
    int32_t second;
    uint64_t due;
};

struct LidState {
    uint64_t close_due;  // 0 = not closing
    uint8_t open;
    uint8_t shell_latch;  // cleared by the first Getstat after closing
};

// What a trace entry shows of the controller, the read countdown and the
// sector slot aside: kept together and without holes, so that one copy of
// three 16-byte words takes it.
struct Traced {
    uint8_t index_reg = 0;
    uint8_t stat_reg = 0x10;
    uint8_t request_reg = 0;
    uint8_t irq_enable = 31;
    uint8_t irq_flag = 0;
    uint8_t mode_reg = 0;
    uint8_t read_cmd = 0;
    uint8_t pending_cmd = 0;  // the armed second response's command
    int32_t param_count = 0;
    int32_t response_count = 0;
    int32_t response_read = 0;
    int32_t reading = 0;
    int32_t ring_read = 0;
    int32_t read_delay = 0;  // the read stream's countdown
    PendingResponse pending = {};
};
static_assert(sizeof(Traced) == 48);

// Everything cdrom_init returns to its reset value.
struct State : Traced {
    uint8_t param_fifo[16] = {};
    uint8_t response_fifo[16] = {};
    uint8_t filter_file = 0, filter_channel = 0;
    uint8_t cd_muted = 0;
    uint8_t seek_min = 0, seek_sec = 0, seek_sect = 0;
    int32_t setloc_lba = -1;
    int32_t setloc_pending = 0;
    int32_t setloc_seek_far = 0;
    QueuedCommand queued = {};
    uint64_t irq_present_due = 0;
    int32_t intc_request_latched = 0;
    int32_t irq_generation = 0;
    int32_t intc_latched_generation = 0;

    // Read stream.
    int32_t read_min = 0, read_sec = 0, read_sect = 0;
    uint8_t pending_dataready = 0;
    uint8_t pending_dataready_stat = 0;
    int32_t pending_dataready_slot = 0;
    uint64_t pending_present_due = 0;
    int32_t xa_data_end_pending = 0;
    int32_t accel_block_accum = 0;
    SectorSlot ring[kRingSlots] = {};
    int32_t ring_write = 0;

    // The last sector read by the stream.
    int32_t last_sector_lba = -1;
    int32_t last_sector_size = 0;
    uint32_t last_sector_frame = 0;
    uint8_t last_sector_mode = 0;
    uint8_t last_sector_have_raw = 0;
    uint8_t last_sector_raw_mode = 0;
    uint8_t last_sector_xa_file = 0, last_sector_xa_channel = 0;
    uint8_t last_sector_xa_submode = 0, last_sector_xa_coding = 0;
    uint8_t last_sector_buffer[kSlotBytes] = {};

    // Lid.
    LidState lid = {};
    int32_t lid_irq_pending = 0;
};

// Kept across cdrom_init: the mounted image (replaced only when a path is
// given), the volume matrix and the counters of the read path.
struct Kept {
    iso_handle* iso = nullptr;
    uint8_t cd_pending_vol[4] = {128, 0, 0, 128};
    uint8_t cd_decode_vol[4] = {128, 0, 0, 128};
    uint64_t dataready_fires = 0;
    uint64_t int1_pended = 0;
    uint64_t int1_lost = 0;
    uint64_t ring_dropped = 0;
    uint64_t ring_starved = 0;
    uint64_t accel_consumer_waits = 0;
    uint64_t accel_consumer_wait_cycles = 0;
};

extern State s;
extern Kept k;

// The XA stream and CD audio playback (cdrom_xa.cpp); cdrom_init resets it.
struct Audio {
    int32_t xa_stream_active = 0;
    uint8_t xa_stream_file = 255, xa_stream_channel = 255, xa_stream_coding = 255;
    int32_t xa_hist_l[2] = {0, 0};
    int32_t xa_hist_r[2] = {0, 0};
    int32_t cdda_playing = 0;
    int32_t cdda_track = 0;
    int32_t cdda_lba = 0;
    int32_t cdda_delay = 0;
    int32_t cdda_data_end_pending = 0;
    uint64_t cdda_sectors_played = 0;
};

extern Audio audio;

// While the drive only counts down (nothing due: no interrupt to present, no
// command, lid work or sector), its advances add up in `owed` and are taken
// from the read and CD-audio countdowns when anything looks at them. `left`
// cycles more may pass that way, before the clock reaches `until` and while
// the clock's ask count stands at `asks`. Never saved: a snapshot settles.
struct QuietSpell {
    uint32_t owed = 0;
    uint32_t left = 0;
    uint64_t until = 0;
    uint32_t asks = 0;
};
extern QuietSpell quiet_spell;
inline void settle_quiet_owed() {
    if (s.reading) s.read_delay -= int32_t(quiet_spell.owed);
    if (audio.cdda_playing) audio.cdda_delay -= int32_t(quiet_spell.owed);
    quiet_spell.owed = 0;
}
inline void settle_quiet() {
    if (quiet_spell.owed != 0) settle_quiet_owed();
}
// For whatever changes what the spell was opened on.
inline void end_quiet() {
    settle_quiet();
    quiet_spell.left = 0;
}

inline uint64_t now() { return psx_cycle_count; }
inline int disc_present() { return k.iso && !s.lid.open; }
inline uint32_t bcd_to_dec(uint8_t b) { return uint32_t(b >> 4) * 10u + (b & 0x0Fu); }
inline uint8_t dec_to_bcd(uint32_t v) { return uint8_t(((v / 10u) % 10u) << 4 | (v % 10u)); }
inline int32_t msf_to_lba(int32_t m, int32_t sec, int32_t f) {
    return (m * 60 + sec) * 75 + f - 150;
}

// Registers and interrupts (cdrom_registers.cpp).
void response_reset();
void response_push(uint8_t b);
void post_irq(uint8_t code);  // response bytes already written
void reply(uint8_t code);     // the one byte stat_reg with `code`
void fire_cdrom_irq();
void present_cdrom_irq();
void issue_queued();

// Commands (cdrom_commands.cpp).
void exec_command(uint8_t command);
void process_pending();
// A delay shortened by the disc speed divisor or the instant budget.
uint32_t shortened(uint32_t delay);

// Read stream (cdrom_read_stream.cpp).
void start_read_stream(uint8_t command);
int read_continues_current_stream();
int read_sector_at(int32_t minute, int32_t second, int32_t sector);
void read_stream_step(uint32_t elapsed);
void stop_read_stream();  // keeps bit 5 of stat_reg
void drop_held_dataready();
void ring_empty();
inline int slot_has_unread(const SectorSlot& slot) { return slot.read_pos < slot.size; }
// The guest has not taken the previous sector yet.
int consumer_busy();
// A busy consumer would hold the stream back in an advance now.
bool consumer_hold_open();
inline int32_t read_position_lba() { return msf_to_lba(s.read_min, s.read_sec, s.read_sect); }

// Lid (cdrom_lid.cpp).
void process_lid_state();
void post_lid_irq();

// Stops the stream, CD audio and XA decoding and empties the SPU's CD input.
void stop_all_audio_and_stream();

// XA-ADPCM (cdrom_xa.cpp). Decodes one sector's 18 sound groups into
// stereo frames (mono copied to both channels) with the given histories;
// returns the frame count, 2,016 or 4,032.
constexpr int kXaMaxSourceFrames = 4032;
constexpr int kXaMaxOutputFrames = 9408;
int xa_decode_sector(const uint8_t* raw_sector, uint8_t coding, int32_t hist_l[2],
                     int32_t hist_r[2], int16_t* out);
// Linear resampling of one sector's frames to 44,100 Hz; returns the count.
int xa_resample(const int16_t* in, int frames, uint32_t rate, int16_t* out);

// Diagnostic records (cdrom_trace.cpp, cdrom_timing.cpp): trace kinds are
// letters, see CdromTraceEntry.
//
// A trace record is what an access found, raw: the traced fields in one
// copy (the read countdown among them), the clock for the second-response
// countdown, the slot's position and size and the quiet spell's owed cycles,
// which the countdown shown is settled with. Record n sits at n modulo the
// ring's size; entries are laid out from them when somebody asks.
struct alignas(128) TraceRecord {
    // Written before it is ever read: no reset values here, so the ring
    // costs nothing at start-up (Traced's reset values would touch 8 MiB).
    union {
        Traced regs;
    };
    TraceRecord() {}
    uint64_t cycle;
    uint32_t address, value, func, pc, frame, i_stat;
    // The slot's size and read position as the slot lays them out, in one
    // copy: the size in the low half.
    uint64_t slot_size_pos;
    uint32_t owed;
    uint32_t kind_width;  // the kind in the low byte, the width above: one store
};
struct TraceRecords {
    TraceRecord at[CDROM_TRACE_ENTRIES];
    // Records ever written, times the record's size: masked, the offset of
    // the next one, which costs a record fewer instructions than an index.
    uint64_t bytes;
    uint64_t seq() const { return bytes / sizeof(TraceRecord); }
    TraceRecord& next() {
        static_assert((sizeof at & (sizeof at - 1)) == 0);
        const uint64_t b = bytes;
        bytes = b + sizeof(TraceRecord);
        return *reinterpret_cast<TraceRecord*>(reinterpret_cast<char*>(at) + (b & (sizeof at - 1)));
    }
};
extern TraceRecords trace_records;

// In line for the port reads, which come by the million; `slot` is the
// current sector slot, which a port read has at hand already.
inline void record_trace(const SectorSlot& slot, uint8_t kind, uint32_t address, uint32_t value,
                         uint8_t width) {
    // Taken before the stores, which the compiler must assume may alias them.
    static_assert(offsetof(SectorSlot, read_pos) == offsetof(SectorSlot, size) + 4);
    uint64_t size_and_pos;
    memcpy(&size_and_pos, &slot.size, sizeof size_and_pos);
    TraceRecord& r = trace_records.next();
    r.regs = s;
    r.cycle = now();
    r.address = address;
    r.value = value;
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    r.frame = uint32_t(s_frame_count);
    r.i_stat = i_stat;
    r.slot_size_pos = size_and_pos;
    r.owed = quiet_spell.owed;
    r.kind_width = uint32_t(kind) | uint32_t(width) << 8;
}
inline void record_trace(uint8_t kind, uint32_t address, uint32_t value, uint8_t width) {
    record_trace(s.ring[s.ring_read], kind, address, value, width);
}
void trace(uint8_t kind, uint32_t address, uint32_t value, uint8_t width);
void history_command(uint8_t tag, uint8_t command, const uint8_t* params, int32_t count);
void history_sector(int32_t lba, int32_t bytes, const uint8_t* header, int have_raw, int delivered,
                    int xa_audio, const uint8_t* data);
void timing_stream_start(uint32_t delay);
void timing_sector(int32_t lba, int delivered);
void timing_next_due();
void timing_held();            // the last record's data-ready interrupt is held
void timing_posted(int held);  // a data-ready interrupt posted (the held one when `held`)
void timing_presented();
void timing_probe(uint8_t command, uint32_t delay);
// Network-play bisection (cdrom_bisect.cpp): tag "ISSUE", "QUEUE" or "DONE".
void bisect_log(const char* tag, uint8_t command, const uint8_t* params, int32_t count);

}  // namespace cdrom

extern "C" {

/* Seam to XA-ADPCM decoding and CD audio playback. header = mode byte,
 * file, channel, submode, coding of the sector. */
int maybe_deliver_xa_audio(const uint8_t* raw_sector, int32_t lba, const uint8_t* header);
void process_cdda_stream(int32_t elapsed);
void cdrom_xa_reset_stream(void); /* histories and stream identity */
void cdrom_cdda_start(int track, int32_t lba);
void cdrom_cdda_stop(void);
int cdrom_cdda_playing(void);
int cdrom_cdda_track(void);
int32_t cdrom_cdda_lba(void);
void cdrom_audio_init(void); /* XA and CD audio reset of cdrom_init */
/* The audio fields of the save-state section. */
typedef struct CdromAudioSnapshot {
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
    uint64_t cdda_sectors_played;
    int32_t xa_hist_l[2], xa_hist_r[2];
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_stream_active;
} CdromAudioSnapshot;
void cdrom_audio_snapshot_get(CdromAudioSnapshot* out);
void cdrom_audio_snapshot_set(const CdromAudioSnapshot* in);

/* Seam to disc speed control. */
extern int32_t g_disc_speed_divisor; /* 1 normal, n >= 2 faster, 0 instant */
extern int32_t g_game_divisor;
extern int32_t g_instant_max_per_frame;
/* Read period of the active warm route; 0 when none is active. */
uint32_t cdrom_warm_route_read_period(void);
void cdrom_warm_route_note_setloc(int32_t lba);
void cdrom_warm_route_note_wait(uint32_t cycles);
void cdrom_warm_route_disarm(void);
void cdrom_warm_routes_clear(void);
void cdrom_burst_note_sector(void);
}
