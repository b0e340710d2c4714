// The mix: one 44,100 Hz stereo frame at a time, voices, CD audio,
// capture, noise and reverb, through the main volume. While the float
// shadow is enabled the first frames of each call are also tapped for it.
#include <string.h>

#include "runtime/devices/spu/spu_internal.h"
#include "diagnostics/audio_trace.h"

namespace {

uint32_t reg_mask24(uint32_t lo_offset) {
    return ((uint32_t)spu_reg(lo_offset) | (uint32_t)spu_reg(lo_offset + 2) << 16) & 0xFFFFFF;
}

// The main volume of one side for this frame: the register's fixed value,
// or the sweep's level before its step.
int32_t main_volume_step(int side, uint16_t reg, int32_t fixed) {
    if (!(reg & 0x8000)) return fixed;
    SpuSweep* sweep = &g_spu.sweep_main[side];
    int32_t used = sweep->level;
    spu_sweep_tick(sweep, reg);
    return used;
}

int16_t apply_main_volume(int64_t sum, int32_t volume) {
    int32_t product = spu_clamp16(sum) * volume;
    if (product >= 0x40000000) return 32767;
    return (int16_t)(product >> 15);
}

// The call's peak magnitude and its frames with any sound, in one pass over
// the finished output rather than in the mix's loop: the peak is the larger
// of the highest sample and the negated lowest, and a frame sounds when its
// two samples, taken as one word, are not 0.
void output_stats(const int16_t* frames, int count, uint32_t* peak, uint64_t* nonzero) {
    int16_t hi = 0, lo = 0;
    for (int i = 0; i < 2 * count; i++) {
        hi = frames[i] > hi ? frames[i] : hi;
        lo = frames[i] < lo ? frames[i] : lo;
    }
    uint32_t n = 0;
    for (int f = 0; f < count; f++) {
        uint32_t w;
        memcpy(&w, frames + 2 * f, sizeof w);
        n += w != 0;
    }
    const int32_t top = hi, bottom = -int32_t(lo);
    *peak = (uint32_t)(top > bottom ? top : bottom);
    *nonzero = n;
}

}  // namespace

extern "C" void spu_render(int16_t* frames, int count) {
    if (!frames || count <= 0) return;
    const uint16_t ctrl = spu_reg(SPU_REG_CTRL);
    const bool enabled = (ctrl & SPU_CTRL_ENABLE) != 0;
    const bool reverb_on = (ctrl & SPU_CTRL_REVERB) != 0;
    const bool cd_dry = (ctrl & SPU_CTRL_CD_ENABLE) != 0;
    const bool cd_wet = cd_dry && (ctrl & SPU_CTRL_CD_REVERB);
    const uint32_t noise_mask = reg_mask24(SPU_REG_NOISE_LO);
    const uint32_t reverb_mask = reg_mask24(SPU_REG_REVON_LO);
    const int32_t cd_vol_l = (int16_t)spu_reg(SPU_REG_CD_VOL_L);
    const int32_t cd_vol_r = (int16_t)spu_reg(SPU_REG_CD_VOL_R);

    uint32_t active = 0;
    for (int v = 0; v < SPU_VOICES; v++)
        if (g_spu.voices[v].active) active |= 1u << v;
    const bool voices_on = active != 0;
    // Voices whose volume registers are in sweep mode, left and right.
    uint32_t sweeping = 0;
    for (int v = 0; v < SPU_VOICES; v++)
        if ((g_spu.regs[v * 8] | g_spu.regs[v * 8 + 1]) & 0x8000) sweeping |= 1u << v;

    SpuReverbPlan reverb;
    spu_reverb_plan(&reverb);

    SpuShadowTap* const taps = spu_shadow_begin_render(count);
    const int tap_frames = taps ? spu_shadow_tap_count() : 0;

    // Registers hold still through the call.
    const uint16_t main_reg_l = spu_reg(SPU_REG_MAIN_VOL_L);
    const uint16_t main_reg_r = spu_reg(SPU_REG_MAIN_VOL_R);
    const int32_t main_fixed_l = (int16_t)(main_reg_l << 1);
    const int32_t main_fixed_r = (int16_t)(main_reg_r << 1);

    uint32_t call_peak = 0;
    uint64_t nonzero = 0;
    if (!enabled) memset(frames, 0, (size_t)count * 4);
    constexpr int kBlock = 128;
    int16_t cd[kBlock][2];
    for (int at = 0; enabled && at < count; at += kBlock) {
        const int n = count - at < kBlock ? count - at : kBlock;
        spu_cd_audio_take(ctrl, n, cd);
        for (int i = 0; i < n; i++) {
            const int f = at + i;
            int16_t* out = frames + 2 * f;
            SpuShadowTap* tap = f < tap_frames ? &taps[f] : nullptr;
            const int32_t main_l = main_volume_step(0, main_reg_l, main_fixed_l);
            const int32_t main_r = main_volume_step(1, main_reg_r, main_fixed_r);
            if (tap) {
                tap->main_left_half = (int16_t)(main_l / 2);
                tap->main_right_half = (int16_t)(main_r / 2);
                tap->spu_enabled = 1;
            }

            SpuVoiceSums sums{};
            if (voices_on) {
                for (uint32_t m = sweeping; m; m &= m - 1) {
                    int v = __builtin_ctz(m);
                    const uint16_t* regs = &g_spu.regs[v * 8];
                    if (regs[0] & 0x8000) spu_sweep_tick(&g_spu.sweep_voice[v][0], regs[0]);
                    if (regs[1] & 0x8000) spu_sweep_tick(&g_spu.sweep_voice[v][1], regs[1]);
                }
                if (tap)
                    spu_mix_voices<true>(&active, noise_mask, reverb_mask, tap, &sums);
                else
                    spu_mix_voices<false>(&active, noise_mask, reverb_mask, nullptr, &sums);
            }
            int64_t dry_l = sums.dry_l, dry_r = sums.dry_r, wet_l = sums.wet_l, wet_r = sums.wet_r;

            const int32_t cd_l = cd[i][0], cd_r = cd[i][1];
            if (cd_dry) {
                int32_t l = (cd_l * cd_vol_l) >> 15, r = (cd_r * cd_vol_r) >> 15;
                dry_l += l;
                dry_r += r;
                if (cd_wet) {
                    wet_l += l;
                    wet_r += r;
                }
            }
            spu_capture_write(cd_l, cd_r, sums.capture_v1, sums.capture_v3);
            spu_noise_step(ctrl);

            int32_t rev_l, rev_r;
            spu_reverb_frame(reverb, (int32_t)wet_l, (int32_t)wet_r, reverb_on, &rev_l, &rev_r);

            out[0] = apply_main_volume(dry_l + rev_l, main_l);
            out[1] = apply_main_volume(dry_r + rev_r, main_r);
        }
    }
    if (enabled) output_stats(frames, count, &call_peak, &nonzero);

    g_spu_counters.nonzero_frames += nonzero;
    g_spu_counters.render_frames += (uint64_t)count;
    g_spu_counters.last_peak = call_peak;
    if (call_peak > g_spu_counters.peak) g_spu_counters.peak = call_peak;
    if (taps) spu_shadow_process(frames, count);
    audio_trace_pcm(0, reinterpret_cast<const int16_t(*)[2]>(frames), count);
}
