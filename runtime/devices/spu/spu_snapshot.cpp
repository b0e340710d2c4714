// The SPU's save-state sections: 9 holds the registers, the 24 voices with
// their volume sweeps, then the globals, little-endian with no padding; 10
// is the sound RAM as it is. The CD-audio ring, the render counters, the
// event ring and the float shadow are in neither. The mix position, which
// the audio pump keeps, has a small section of its own.
#include <string.h>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/snapshot_cursor.h"
#include "runtime/devices/spu/spu_internal.h"
#include "runtime/disc/crc32.h"

namespace {

// One walk over the section's fields gives the size (a dry run), the writer
// and the reader, so the three cannot disagree on the layout.
template <class IO>
void walk_sweep(IO& io, SpuSweep& s) {
    io.i16(s.level);
    io.u32(s.counter);
}

template <class IO>
void walk(IO& io, SpuState& s) {
    for (uint16_t& reg : s.regs) io.u16(reg);
    for (int v = 0; v < SPU_VOICES; v++) {
        SpuVoice& vo = s.voices[v];
        io.u32(vo.active);
        io.u32(vo.cur_addr);
        io.u32(vo.repeat_addr);
        // The current block first, then the three samples before it.
        for (int j = 0; j < SPU_BLOCK_SAMPLES; j++) io.i16(vo.samples[3 + j]);
        for (int j = 0; j < 3; j++) io.i16(vo.samples[j]);
        io.i32(vo.position);
        io.u32(vo.pitch_counter);
        io.i16(vo.s1);
        io.i16(vo.s2);
        io.u8(vo.flags);
        io.i16(vo.env_level);
        io.u32(vo.env_counter);
        io.u8(vo.phase);
        walk_sweep(io, s.sweep_voice[v][0]);
        walk_sweep(io, s.sweep_voice[v][1]);
    }
    io.u32(s.transfer_addr);
    io.u32(s.key_on_count);
    io.u32(s.endx_latch);
    io.u32(s.kon_latch);
    io.u32(s.koff_latch);
    io.u8(s.irq_flag);
    io.u16(s.noise_lfsr);
    io.i32(s.noise_timer);
    io.u32(s.rev_cur);
    io.u8(s.rev_phase);
    io.i32(s.rev_in_hold_l);
    io.i32(s.rev_in_hold_r);
    io.i32(s.rev_out_l);
    io.i32(s.rev_out_r);
    io.u32(s.capture_pos);
    walk_sweep(io, s.sweep_main[0]);
    walk_sweep(io, s.sweep_main[1]);
}

// Restored values that later index sound RAM or the decoded block. A
// section holding any of them out of range is refused as a whole.
bool section_in_range(const SpuState& s) {
    for (const SpuVoice& vo : s.voices)
        if (vo.position < 0 || vo.position > SPU_BLOCK_SAMPLES || vo.phase > SPU_RELEASE)
            return false;
    return s.transfer_addr <= SPU_RAM_MASK && s.capture_pos <= 0x3FE && s.rev_cur <= 0x7FFFE;
}

SpuState s_loading;

// Reads a whole section into s_loading; 1 when it may be restored.
int load_section(const void* data, uint32_t size) {
    if (!data || size != SPU_SNAPSHOT_BYTES) return 0;
    s_loading = SpuState{};
    SnapshotReadIO r{pst_cursor(const_cast<void*>(data), size)};
    walk(r, s_loading);
    return r.ok && section_in_range(s_loading);
}

// Part boundaries of section 9 for the digests.
constexpr uint32_t kVoicesPart = 512;
constexpr uint32_t kGlobalsPart = 3056;

uint8_t s_digest_payload[SPU_SNAPSHOT_BYTES];

struct SpuMixPosition {
    uint64_t next_cycle;
    uint32_t known;
    uint32_t restored;  // a load set next_cycle and no pump has taken it yet
};

// Section 20 opens with this head; the waiting CD-audio frames follow it.
struct MixHead {
    uint64_t next_cycle;
    uint32_t known;
    uint32_t frames;
};

template <class IO>
void walk_mix_head(IO& io, MixHead& h) {
    io.u64(h.next_cycle);
    io.u32(h.known);
    io.u32(h.frames);
}

uint32_t mix_head_bytes() {
    MixHead h{};
    SnapshotWriteIO w{pst_cursor(nullptr, 0)};
    walk_mix_head(w, h);
    return uint32_t(w.c.counted);
}

bool read_mix_head(const void* data, uint32_t size, MixHead& h) {
    if (!data) return false;
    SnapshotReadIO r{pst_cursor(const_cast<void*>(data), size)};
    walk_mix_head(r, h);
    return r.ok;
}

SpuMixPosition s_mix;

}  // namespace

extern "C" {

uint32_t spu_snapshot_bytes(void) {
    SnapshotWriteIO w{pst_cursor(nullptr, 0)};
    walk(w, g_spu);
    return (uint32_t)w.c.counted;
}

int spu_snapshot_write(void* buffer) {
    if (!buffer) return 0;
    SnapshotWriteIO w{pst_cursor(buffer, SPU_SNAPSHOT_BYTES)};
    walk(w, g_spu);
    return w.ok;
}

int spu_snapshot_validate(const void* data, uint32_t size) { return load_section(data, size); }

int spu_snapshot_read(const void* data, uint32_t size) {
    psx_clock_events_moved();
    if (!load_section(data, size)) return 0;
    g_spu = s_loading;
    return 1;
}

void spu_snapshot_part_digests(uint32_t out[3]) {
    if (!out || !spu_snapshot_write(s_digest_payload)) return;
    out[0] = crc32_compute(s_digest_payload, kVoicesPart);
    out[1] = crc32_compute(s_digest_payload + kVoicesPart, kGlobalsPart - kVoicesPart);
    out[2] = crc32_compute(s_digest_payload + kGlobalsPart, SPU_SNAPSHOT_BYTES - kGlobalsPart);
}

uint32_t spu_ram_snapshot_bytes(void) { return SPU_RAM_BYTES; }

int spu_ram_snapshot_write(void* buffer) {
    if (!buffer) return 0;
    memcpy(buffer, g_spu_ram, SPU_RAM_BYTES);
    return 1;
}

int spu_ram_snapshot_read(const void* data, uint32_t size) {
    if (!data || size != SPU_RAM_BYTES) return 0;
    memcpy(g_spu_ram, data, SPU_RAM_BYTES);
    return 1;
}

void spu_mix_position_note(uint64_t next_cycle) {
    s_mix.next_cycle = next_cycle;
    s_mix.known = 1;
}

uint32_t spu_mix_position_bytes(void) {
    const uint32_t n = spu_cd_audio_waiting();
    return s_mix.known || n ? mix_head_bytes() + 4 * n : 0;  // 0: nothing to keep
}

uint32_t spu_mix_position_max_bytes(void) { return mix_head_bytes() + 4 * SPU_CD_RING_FRAMES; }

int spu_mix_position_write(void* buffer) {
    if (!buffer) return 0;
    MixHead h{s_mix.next_cycle, s_mix.known, spu_cd_audio_waiting()};
    const uint32_t head = mix_head_bytes();
    SnapshotWriteIO w{pst_cursor(buffer, head)};
    walk_mix_head(w, h);
    if (!w.ok) return 0;
    spu_cd_audio_copy_waiting(reinterpret_cast<int16_t(*)[2]>(static_cast<uint8_t*>(buffer) + head),
                              h.frames);
    return 1;
}

int spu_mix_position_validate(const void* data, uint32_t size) {
    MixHead h{};
    return read_mix_head(data, size, h) && h.known <= 1 && h.frames <= SPU_CD_RING_FRAMES &&
           size == mix_head_bytes() + 4 * h.frames;
}

int spu_mix_position_read(const void* data, uint32_t size) {
    MixHead h{};
    if (!read_mix_head(data, size, h)) return 0;
    s_mix.next_cycle = h.next_cycle;
    s_mix.known = h.known;
    s_mix.restored = 1;
    spu_cd_audio_set_waiting(static_cast<const uint8_t*>(data) + mix_head_bytes(), h.frames);
    return 1;
}

int spu_mix_position_restored(void) { return s_mix.restored != 0; }

void spu_mix_position_forget(void) { s_mix = SpuMixPosition{}; }

int spu_mix_position_take_restored(uint64_t* next_cycle) {
    if (!s_mix.restored || !next_cycle) return 0;
    s_mix.restored = 0;
    *next_cycle = s_mix.next_cycle;
    return s_mix.known != 0;
}

}  // extern "C"
