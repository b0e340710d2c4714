// The SPU's save-state sections: 9 holds the registers, the 24 voices with
// their volume sweeps, then the globals, little-endian with no padding; 10
// is the sound RAM as it is. The CD-audio ring, the render counters, the
// event ring and the float shadow are in neither.
#include <string.h>

#include "runtime/core/snapshot_cursor.h"
#include "runtime/devices/spu/spu_internal.h"
#include "runtime/disc/crc32.h"

namespace {

int w8(SnapshotCursor* c, uint8_t v) { return pst_w_bytes(c, &v, 1); }
int w16(SnapshotCursor* c, uint16_t v) {
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    return pst_w_bytes(c, b, 2);
}
int w32(SnapshotCursor* c, uint32_t v) { return pst_w_u32(c, v); }
int w_sweep(SnapshotCursor* c, const SpuSweep& s) {
    return w16(c, (uint16_t)s.level) && w32(c, s.counter);
}

int r8(SnapshotCursor* c, uint8_t* v) { return pst_r_bytes(c, v, 1); }
int r16(SnapshotCursor* c, uint16_t* v) { return pst_r_u16(c, v); }
int ri16(SnapshotCursor* c, int16_t* v) {
    uint16_t u;
    if (!pst_r_u16(c, &u)) return 0;
    *v = (int16_t)u;
    return 1;
}
int r32(SnapshotCursor* c, uint32_t* v) { return pst_r_u32(c, v); }
int ri32(SnapshotCursor* c, int32_t* v) {
    uint32_t u;
    if (!pst_r_u32(c, &u)) return 0;
    *v = (int32_t)u;
    return 1;
}
int r_sweep(SnapshotCursor* c, SpuSweep* s) { return ri16(c, &s->level) && r32(c, &s->counter); }

int write_section(SnapshotCursor* c) {
    const SpuState& s = g_spu;
    for (uint16_t reg : s.regs)
        if (!w16(c, reg)) return 0;
    for (int v = 0; v < SPU_VOICES; v++) {
        const SpuVoice& vo = s.voices[v];
        if (!w32(c, vo.active) || !w32(c, vo.cur_addr) || !w32(c, vo.repeat_addr)) return 0;
        for (int j = 0; j < SPU_BLOCK_SAMPLES; j++)
            if (!w16(c, (uint16_t)vo.samples[3 + j])) return 0;
        for (int j = 0; j < 3; j++)
            if (!w16(c, (uint16_t)vo.samples[j])) return 0;
        if (!w32(c, (uint32_t)vo.position) || !w32(c, vo.pitch_counter) ||
            !w16(c, (uint16_t)vo.s1) || !w16(c, (uint16_t)vo.s2) || !w8(c, vo.flags) ||
            !w16(c, (uint16_t)vo.env_level) || !w32(c, vo.env_counter) || !w8(c, vo.phase) ||
            !w_sweep(c, s.sweep_voice[v][0]) || !w_sweep(c, s.sweep_voice[v][1]))
            return 0;
    }
    return w32(c, s.transfer_addr) && w32(c, s.key_on_count) && w32(c, s.endx_latch) &&
           w32(c, s.kon_latch) && w32(c, s.koff_latch) && w8(c, s.irq_flag) &&
           w16(c, s.noise_lfsr) && w32(c, (uint32_t)s.noise_timer) && w32(c, s.rev_cur) &&
           w8(c, s.rev_phase) && w32(c, (uint32_t)s.rev_in_hold_l) &&
           w32(c, (uint32_t)s.rev_in_hold_r) && w32(c, (uint32_t)s.rev_out_l) &&
           w32(c, (uint32_t)s.rev_out_r) && w32(c, s.capture_pos) && w_sweep(c, s.sweep_main[0]) &&
           w_sweep(c, s.sweep_main[1]);
}

int read_section(SnapshotCursor* c, SpuState* s) {
    for (uint16_t& reg : s->regs)
        if (!r16(c, &reg)) return 0;
    for (int v = 0; v < SPU_VOICES; v++) {
        SpuVoice& vo = s->voices[v];
        if (!r32(c, &vo.active) || !r32(c, &vo.cur_addr) || !r32(c, &vo.repeat_addr)) return 0;
        for (int j = 0; j < SPU_BLOCK_SAMPLES; j++)
            if (!ri16(c, &vo.samples[3 + j])) return 0;
        for (int j = 0; j < 3; j++)
            if (!ri16(c, &vo.samples[j])) return 0;
        if (!ri32(c, &vo.position) || !r32(c, &vo.pitch_counter) || !ri16(c, &vo.s1) ||
            !ri16(c, &vo.s2) || !r8(c, &vo.flags) || !ri16(c, &vo.env_level) ||
            !r32(c, &vo.env_counter) || !r8(c, &vo.phase) || !r_sweep(c, &s->sweep_voice[v][0]) ||
            !r_sweep(c, &s->sweep_voice[v][1]))
            return 0;
    }
    return r32(c, &s->transfer_addr) && r32(c, &s->key_on_count) && r32(c, &s->endx_latch) &&
           r32(c, &s->kon_latch) && r32(c, &s->koff_latch) && r8(c, &s->irq_flag) &&
           r16(c, &s->noise_lfsr) && ri32(c, &s->noise_timer) && r32(c, &s->rev_cur) &&
           r8(c, &s->rev_phase) && ri32(c, &s->rev_in_hold_l) && ri32(c, &s->rev_in_hold_r) &&
           ri32(c, &s->rev_out_l) && ri32(c, &s->rev_out_r) && r32(c, &s->capture_pos) &&
           r_sweep(c, &s->sweep_main[0]) && r_sweep(c, &s->sweep_main[1]);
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
    SnapshotCursor c = pst_cursor(const_cast<void*>(data), size);
    s_loading = SpuState{};
    return read_section(&c, &s_loading) && section_in_range(s_loading);
}

// Part boundaries of section 9 for the digests.
constexpr uint32_t kVoicesPart = 512;
constexpr uint32_t kGlobalsPart = 3056;

uint8_t s_digest_payload[SPU_SNAPSHOT_BYTES];

}  // namespace

extern "C" {

uint32_t spu_snapshot_bytes(void) {
    SnapshotCursor c = pst_cursor(nullptr, 0);
    write_section(&c);
    return (uint32_t)c.counted;
}

int spu_snapshot_write(void* buffer) {
    if (!buffer) return 0;
    SnapshotCursor c = pst_cursor(buffer, SPU_SNAPSHOT_BYTES);
    return write_section(&c);
}

int spu_snapshot_validate(const void* data, uint32_t size) { return load_section(data, size); }

int spu_snapshot_read(const void* data, uint32_t size) {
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

}  // extern "C"
