// A summary of the SPU's state and counters for the diagnostics views.
#include "runtime/devices/spu_internal.h"

extern "C" {

// Takes a snapshot without changing the SPU. The structure is zeroed first, since the voice loop
// only sets bits in active_voices.
void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    *out = SpuDebugInfo{};
    out->control = spu_reg(SPU_REG_CTRL);
    for (int v = 0; v < SPU_VOICES; v++)
        if (g_spu.voices[v].active) out->active_voices |= 1u << v;
    for (int side = 0; side < 2; side++) {
        uint16_t reg = spu_reg(SPU_REG_MAIN_VOL_L + 2 * side);
        // Both forms end up on the same half scale. With bit 15 set the running sweep level is
        // halved; otherwise shifting up and back sign-extends bit 14, so 0x3FFF stays 16,383 and
        // 0x7FFF reads as -1.
        int16_t vol = (reg & 0x8000) ? (int16_t)(g_spu.sweep_main[side].level / 2)
                                     : (int16_t)(reg << 1) >> 1;
        (side ? out->main_volume_right : out->main_volume_left) = vol;
    }
    out->cd_volume_left = (int16_t)spu_reg(SPU_REG_CD_VOL_L);
    out->cd_volume_right = (int16_t)spu_reg(SPU_REG_CD_VOL_R);
    out->key_on_count = g_spu.key_on_count;
    out->frames_rendered = g_spu_counters.render_frames;
    out->nonsilent_frames = g_spu_counters.nonzero_frames;
    out->last_peak = g_spu_counters.last_peak;
    out->peak = g_spu_counters.peak;
    spu_cd_audio_counters(&out->cd_frames_waiting, &out->cd_frames_pushed,
                          &out->cd_overflow_frames, &out->cd_underflow_frames);
}

}  // extern "C"
