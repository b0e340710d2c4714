// The SPU's diagnostic views: a summary of state and counters, one voice,
// the global registers and latches, and a window on sound RAM.
#include <string.h>

#include "runtime/devices/spu/spu_debug.h"
#include "runtime/devices/spu/spu_internal.h"

// Fills caller-supplied structs from the SPU's registers, voices and counters without changing
// that state. Each struct view returns early on a null output and otherwise clears it first, so
// padding reads 0. Raw register values come from g_spu.regs, while live values come from the voice
// and sweep records.
static_assert(sizeof(SpuDebugInfo) == 80, "SpuDebugInfo is 80 bytes");
static_assert(sizeof(SpuVoiceState) == 40, "SpuVoiceState is 40 bytes");
static_assert(sizeof(SpuGlobalState) == 72, "SpuGlobalState is 72 bytes");

namespace {

uint32_t active_mask() {
    uint32_t mask = 0;
    for (int v = 0; v < SPU_VOICES; v++)
        if (g_spu.voices[v].active) mask |= 1u << v;
    return mask;
}

// The high half sits two bytes after the low one: halves 0x0003 and 0x0001 give 0x00010003.
uint32_t reg_pair(uint32_t lo_offset) {
    return (uint32_t)spu_reg(lo_offset) | (uint32_t)spu_reg(lo_offset + 2) << 16;
}

}  // namespace

extern "C" {

void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    *out = SpuDebugInfo{};
    out->control = spu_reg(SPU_REG_CTRL);
    out->active_voices = active_mask();
    for (int side = 0; side < 2; side++) {
        // With bit 15 clear, the shift up and back extends the sign from bit 14, so 0x7FFF reads
        // as -1. A sweep level is on twice that scale and is halved to match.
        uint16_t reg = spu_reg(SPU_REG_MAIN_VOL_L + 2 * side);
        int16_t vol =
            (reg & 0x8000) ? (int16_t)(g_spu.sweep_main[side].level / 2) : (int16_t)(reg << 1) >> 1;
        (side ? out->main_volume_right : out->main_volume_left) = vol;
    }
    out->cd_volume_left = (int16_t)spu_reg(SPU_REG_CD_VOL_L);
    out->cd_volume_right = (int16_t)spu_reg(SPU_REG_CD_VOL_R);
    out->key_on_count = g_spu.key_on_count;
    out->frames_rendered = g_spu_counters.render_frames;
    out->nonsilent_frames = g_spu_counters.nonzero_frames;
    out->last_peak = g_spu_counters.last_peak;
    out->peak = g_spu_counters.peak;
    spu_cd_audio_counters(&out->cd_frames_waiting, &out->cd_frames_pushed, &out->cd_overflow_frames,
                          &out->cd_underflow_frames);
}

SpuVoiceState* spu_get_voice_state(uint32_t voice, SpuVoiceState* out) {
    if (!out) return out;
    *out = SpuVoiceState{};
    if (voice >= (uint32_t)SPU_VOICES) return out;
    // Each voice owns eight consecutive half-words, so voice 2 starts at regs[16].
    const uint16_t* regs = &g_spu.regs[voice * 8];
    const SpuVoice& vo = g_spu.voices[voice];
    out->active = vo.active;
    out->volume_left = regs[0];
    out->volume_right = regs[1];
    out->pitch = regs[2];
    out->start_address = regs[3];
    out->adsr_lo = regs[4];
    out->adsr_hi = regs[5];
    out->repeat_address = regs[7];
    out->current_address = vo.cur_addr;
    out->repeat_address_bytes = vo.repeat_addr;
    out->block_flags = vo.flags;
    out->position = (uint8_t)vo.position;
    out->pitch_counter = (uint16_t)vo.pitch_counter;
    out->envelope_level = (uint16_t)vo.env_level;
    out->phase = vo.phase;
    // Unlike the main volumes in spu_debug_info, these stay on the doubled scale: register 0x3FFF
    // reads as 0x7FFE.
    out->current_volume_left = (int16_t)spu_volume_of(regs[0], g_spu.sweep_voice[voice][0]);
    out->current_volume_right = (int16_t)spu_volume_of(regs[1], g_spu.sweep_voice[voice][1]);
    return out;
}

void spu_get_global_state(SpuGlobalState* out) {
    if (!out) return;
    *out = SpuGlobalState{};
    out->control = spu_reg(SPU_REG_CTRL);
    out->main_volume_left = spu_reg(SPU_REG_MAIN_VOL_L);
    out->main_volume_right = spu_reg(SPU_REG_MAIN_VOL_R);
    // The latches carry one bit per voice, so only the low 24 bits are reported.
    out->kon_latch = g_spu.kon_latch & 0xFFFFFF;
    out->koff_latch = g_spu.koff_latch & 0xFFFFFF;
    out->pitch_modulation = reg_pair(SPU_REG_PMON_LO);
    out->noise_enable = reg_pair(SPU_REG_NOISE_LO);
    out->reverb_enable = reg_pair(SPU_REG_REVON_LO);
    out->end_flags = g_spu.endx_latch & 0xFFFFFF;
    out->active_voices = active_mask();
    out->irq_flag = g_spu.irq_flag;
    out->reverb_master_enable = (spu_reg(SPU_REG_CTRL) & SPU_CTRL_REVERB) ? 1 : 0;
    // Address registers count 8-byte units: 0x0200 becomes byte address 0x1000. The current reverb
    // address is copied without scaling.
    out->irq_address = (uint32_t)spu_reg(SPU_REG_IRQ_ADDR) * 8;
    out->reverb_start = (uint32_t)spu_reg(SPU_REG_REV_BASE) * 8;
    out->reverb_current = g_spu.rev_cur;
    out->capture_pos = g_spu.capture_pos;
    out->noise_lfsr = g_spu.noise_lfsr;
    for (int v = 0; v < SPU_VOICES; v++) {
        // Bit 15 of a volume register selects sweep mode; voice 5 sweeping on the left sets bit 5
        // of the left mask.
        if (g_spu.regs[v * 8] & 0x8000) out->sweep_left_voices |= 1u << v;
        if (g_spu.regs[v * 8 + 1] & 0x8000) out->sweep_right_voices |= 1u << v;
    }
    if (spu_reg(SPU_REG_MAIN_VOL_L) & 0x8000) out->sweep_main |= 1;
    if (spu_reg(SPU_REG_MAIN_VOL_R) & 0x8000) out->sweep_main |= 2;
}

uint32_t spu_ram_peek(uint32_t offset, void* out, uint32_t length) {
    // Refusing offsets past the end first keeps the subtraction below from wrapping. Offset
    // 0x7FFF0 with length 64 copies 16 bytes.
    if (!out || offset > SPU_RAM_MASK) return 0;
    uint32_t n = SPU_RAM_BYTES - offset;
    if (length < n) n = length;
    // The copy bypasses spu_irq_check, so peeking cannot raise the sound-RAM interrupt.
    memcpy(out, g_spu_ram + offset, n);
    return n;
}

}  // extern "C"
