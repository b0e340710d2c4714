// The mix: one 44,100 Hz stereo frame at a time, voices, CD audio,
// capture, noise and reverb, through the main volume. While the float
// shadow is enabled the first frames of each call are also tapped for it.
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

int16_t apply_main_volume(int32_t sum, int32_t volume) {
    int32_t product = spu_clamp16(sum) * volume;
    if (product >= 0x40000000) return 32767;
    return (int16_t)(product >> 15);
}

// What a render call holds still for its frames.
struct MixSetup {
    uint16_t ctrl;
    bool reverb_on, cd_dry, cd_wet;
    // The sound-RAM interrupt can fire: it cannot start to during a call,
    // as only a control write clears the flag.
    bool irq_live;
    // A voice of the call plays the noise generator, so it steps frame by
    // frame; otherwise a block's steps are taken at once.
    bool noise_read;
    // No voice plays and the reverb's work area lies above the capture
    // buffers: nothing of the call reads them, so a block's capture
    // writes go in at once.
    bool capture_apart;
    uint32_t noise_mask, reverb_mask, sweeping;
    int32_t cd_vol_l, cd_vol_r;
    SpuShadowTap* taps;
    int tap_frames;
};

// The mix of n frames from frame `at` up to the main volume: voices, CD
// audio, capture and reverb, in the order the unit takes them, each
// frame's dry and reverb sum into mix.
// The capture writes of n voice-less frames: CD audio left and right, and
// silence for voices 1 and 3.
void capture_block(const int16_t (*cd)[2], int n) {
    uint32_t pos = g_spu.capture_pos & 0x3FE;
    for (int i = 0; i < n;) {
        int run = (int)(0x400 - pos) / 2;
        run = run < n - i ? run : n - i;
        for (int k = 0; k < run; k++) {
            spu_ram_write16(SPU_CAPTURE_CD_LEFT + pos + 2 * k, cd[i + k][0]);
            spu_ram_write16(SPU_CAPTURE_CD_RIGHT + pos + 2 * k, cd[i + k][1]);
        }
        memset(g_spu_ram + SPU_CAPTURE_VOICE1 + pos, 0, (size_t)run * 2);
        memset(g_spu_ram + SPU_CAPTURE_VOICE3 + pos, 0, (size_t)run * 2);
        pos = (pos + 2 * (uint32_t)run) & 0x3FF;
        i += run;
    }
    g_spu.capture_pos = pos;
}

template <bool kVoices, bool kCaptureApart = false>
void mix_frames(const MixSetup& c, SpuReverbPlan& reverb, uint32_t* active, int at, int n,
                const int16_t (*cd)[2], int32_t (*mix)[2]) {
    for (int i = 0; i < n; i++) {
        SpuVoiceSums sums{};
        if (kVoices) {
            for (uint32_t m = c.sweeping; m; m &= m - 1) {
                int v = __builtin_ctz(m);
                const uint16_t* regs = &g_spu.regs[v * 8];
                if (regs[0] & 0x8000) spu_sweep_tick(&g_spu.sweep_voice[v][0], regs[0]);
                if (regs[1] & 0x8000) spu_sweep_tick(&g_spu.sweep_voice[v][1], regs[1]);
            }
            const int f = at + i;
            if (f < c.tap_frames)
                spu_mix_voices<true>(active, c.noise_mask, c.reverb_mask, &c.taps[f], &sums);
            else
                spu_mix_voices<false>(active, c.noise_mask, c.reverb_mask, nullptr, &sums);
        }
        int32_t dry_l = (int32_t)sums.dry_l, dry_r = (int32_t)sums.dry_r;
        int32_t wet_l = (int32_t)sums.wet_l, wet_r = (int32_t)sums.wet_r;

        const int32_t cd_l = cd[i][0], cd_r = cd[i][1];
        if (c.cd_dry) {
            int32_t l = (cd_l * c.cd_vol_l) >> 15, r = (cd_r * c.cd_vol_r) >> 15;
            dry_l += l;
            dry_r += r;
            if (c.cd_wet) {
                wet_l += l;
                wet_r += r;
            }
        }
        if (kCaptureApart) {
            // Written for the block before its frames.
        } else if (c.irq_live) {
            spu_capture_write(cd_l, cd_r, sums.capture_v1, sums.capture_v3);
        } else {
            const uint32_t pos = g_spu.capture_pos & 0x3FE;
            spu_ram_write16(SPU_CAPTURE_CD_LEFT + pos, cd_l);
            spu_ram_write16(SPU_CAPTURE_CD_RIGHT + pos, cd_r);
            spu_ram_write16(SPU_CAPTURE_VOICE1 + pos, sums.capture_v1);
            spu_ram_write16(SPU_CAPTURE_VOICE3 + pos, sums.capture_v3);
            g_spu.capture_pos = (pos + 2) & 0x3FF;
        }
        if (c.noise_read) spu_noise_step(c.ctrl);

        int32_t rev_l, rev_r;
        spu_reverb_frame(reverb, wet_l, wet_r, c.reverb_on, &rev_l, &rev_r);
        mix[i][0] = dry_l + rev_l;
        mix[i][1] = dry_r + rev_r;
    }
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
    MixSetup c;
    c.ctrl = ctrl;
    c.reverb_on = (ctrl & SPU_CTRL_REVERB) != 0;
    c.cd_dry = (ctrl & SPU_CTRL_CD_ENABLE) != 0;
    c.cd_wet = c.cd_dry && (ctrl & SPU_CTRL_CD_REVERB);
    c.irq_live = (ctrl & SPU_CTRL_IRQ_ENABLE) && !g_spu.irq_flag;
    c.noise_mask = reg_mask24(SPU_REG_NOISE_LO);
    c.reverb_mask = reg_mask24(SPU_REG_REVON_LO);
    c.cd_vol_l = (int16_t)spu_reg(SPU_REG_CD_VOL_L);
    c.cd_vol_r = (int16_t)spu_reg(SPU_REG_CD_VOL_R);

    uint32_t active = 0;
    for (int v = 0; v < SPU_VOICES; v++)
        if (g_spu.voices[v].active) active |= 1u << v;
    const bool voices_on = active != 0;
    // Voices only leave `active` during a call.
    c.noise_read = (active & c.noise_mask) != 0;
    // Voices whose volume registers are in sweep mode, left and right.
    c.sweeping = 0;
    for (int v = 0; v < SPU_VOICES; v++)
        if ((g_spu.regs[v * 8] | g_spu.regs[v * 8 + 1]) & 0x8000) c.sweeping |= 1u << v;

    SpuReverbPlan reverb;
    spu_reverb_plan(&reverb);
    c.capture_apart = !voices_on && !c.irq_live && reverb.base >= SPU_CAPTURE_VOICE3 + 0x400;

    c.taps = spu_shadow_begin_render(count);
    c.tap_frames = c.taps ? spu_shadow_tap_count() : 0;

    // Registers hold still through the call.
    const uint16_t main_reg_l = spu_reg(SPU_REG_MAIN_VOL_L);
    const uint16_t main_reg_r = spu_reg(SPU_REG_MAIN_VOL_R);
    const int32_t main_fixed_l = (int16_t)(main_reg_l << 1);
    const int32_t main_fixed_r = (int16_t)(main_reg_r << 1);
    const bool main_fixed = !((main_reg_l | main_reg_r) & 0x8000);

    uint32_t call_peak = 0;
    uint64_t nonzero = 0;
    if (!enabled) memset(frames, 0, (size_t)count * 4);
    constexpr int kBlock = 128;
    int16_t cd[kBlock][2];
    int32_t mix[kBlock][2];
    for (int at = 0; enabled && at < count; at += kBlock) {
        const int n = count - at < kBlock ? count - at : kBlock;
        spu_cd_audio_take(ctrl, n, cd);
        if (voices_on)
            mix_frames<true>(c, reverb, &active, at, n, cd, mix);
        else if (c.capture_apart) {
            capture_block(cd, n);
            mix_frames<false, true>(c, reverb, &active, at, n, cd, mix);
        } else
            mix_frames<false>(c, reverb, &active, at, n, cd, mix);
        if (!c.noise_read) spu_noise_advance(ctrl, n);

        // The main volume: its sweeps step apart from the rest of the mix.
        int16_t* out = frames + 2 * at;
        if (main_fixed) {
            int i = 0;
#if defined(__SSE2__)
            // Four frames at a time: both packs saturate, the first as the
            // clamp of the sum, the second as the product's 0x40000000
            // (-32768 squared) turning 32767.
            const __m128i vol =
                _mm_setr_epi16((int16_t)main_fixed_l, (int16_t)main_fixed_r, (int16_t)main_fixed_l,
                               (int16_t)main_fixed_r, (int16_t)main_fixed_l, (int16_t)main_fixed_r,
                               (int16_t)main_fixed_l, (int16_t)main_fixed_r);
            for (; i + 4 <= n; i += 4) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix[i]));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix[i + 2]));
                const __m128i sum = _mm_packs_epi32(a, b);
                const __m128i lo = _mm_mullo_epi16(sum, vol), hi = _mm_mulhi_epi16(sum, vol);
                const __m128i p0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 15);
                const __m128i p1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 15);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(p0, p1));
            }
#endif
            for (; i < n; i++) {
                out[2 * i] = apply_main_volume(mix[i][0], main_fixed_l);
                out[2 * i + 1] = apply_main_volume(mix[i][1], main_fixed_r);
            }
        } else {
            for (int i = 0; i < n; i++) {
                const int32_t main_l = main_volume_step(0, main_reg_l, main_fixed_l);
                const int32_t main_r = main_volume_step(1, main_reg_r, main_fixed_r);
                out[2 * i] = apply_main_volume(mix[i][0], main_l);
                out[2 * i + 1] = apply_main_volume(mix[i][1], main_r);
                if (at + i < c.tap_frames) {
                    c.taps[at + i].main_left_half = (int16_t)(main_l / 2);
                    c.taps[at + i].main_right_half = (int16_t)(main_r / 2);
                }
            }
        }
        for (int f = at; f < at + n && f < c.tap_frames; f++) {
            c.taps[f].spu_enabled = 1;
            if (main_fixed) {
                c.taps[f].main_left_half = (int16_t)(main_fixed_l / 2);
                c.taps[f].main_right_half = (int16_t)(main_fixed_r / 2);
            }
        }
    }
    if (enabled) output_stats(frames, count, &call_peak, &nonzero);

    g_spu_counters.nonzero_frames += nonzero;
    g_spu_counters.render_frames += (uint64_t)count;
    g_spu_counters.last_peak = call_peak;
    if (call_peak > g_spu_counters.peak) g_spu_counters.peak = call_peak;
    if (c.taps) spu_shadow_process(frames, count);
    audio_trace_pcm(0, reinterpret_cast<const int16_t(*)[2]>(frames), count);
}
