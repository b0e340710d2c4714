// State shared by the SPU's source files. Not part of the module's
// interface: everything outside runtime/devices/spu*.cpp goes through spu.h.
#ifndef BRANTOVEX_RUNTIME_DEVICES_SPU_INTERNAL_H
#define BRANTOVEX_RUNTIME_DEVICES_SPU_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_shadow.h"

// Register offsets from 0x1F801C00.
enum : uint32_t {
    SPU_REG_MAIN_VOL_L = 0x180,
    SPU_REG_MAIN_VOL_R = 0x182,
    SPU_REG_REV_OUT_L = 0x184,
    SPU_REG_REV_OUT_R = 0x186,
    SPU_REG_KON_LO = 0x188,
    SPU_REG_KON_HI = 0x18A,
    SPU_REG_KOFF_LO = 0x18C,
    SPU_REG_KOFF_HI = 0x18E,
    SPU_REG_PMON_LO = 0x190,
    SPU_REG_NOISE_LO = 0x194,
    SPU_REG_NOISE_HI = 0x196,
    SPU_REG_REVON_LO = 0x198,
    SPU_REG_REVON_HI = 0x19A,
    SPU_REG_ENDX_LO = 0x19C,
    SPU_REG_ENDX_HI = 0x19E,
    SPU_REG_REV_BASE = 0x1A2,
    SPU_REG_IRQ_ADDR = 0x1A4,
    SPU_REG_XFER_ADDR = 0x1A6,
    SPU_REG_XFER_DATA = 0x1A8,
    SPU_REG_CTRL = 0x1AA,
    SPU_REG_STATUS = 0x1AE,
    SPU_REG_CD_VOL_L = 0x1B0,
    SPU_REG_CD_VOL_R = 0x1B2,
    SPU_REG_CUR_MAIN_L = 0x1B8,
    SPU_REG_CUR_MAIN_R = 0x1BA,
};

enum : uint16_t {
    SPU_CTRL_CD_ENABLE = 0x0001,
    SPU_CTRL_CD_REVERB = 0x0004,
    SPU_CTRL_IRQ_ENABLE = 0x0040,
    SPU_CTRL_REVERB = 0x0080,
    SPU_CTRL_ENABLE = 0x8000,
};

enum : uint8_t { SPU_ATTACK = 0, SPU_DECAY = 1, SPU_SUSTAIN = 2, SPU_RELEASE = 3 };

constexpr uint32_t SPU_RAM_MASK = SPU_RAM_BYTES - 1;
constexpr int SPU_VOICES = 24;
constexpr int SPU_BLOCK_SAMPLES = 28;

struct SpuVoice {
    uint32_t active;
    uint32_t cur_addr;     // byte address of the next ADPCM block
    uint32_t repeat_addr;  // byte address taken at a block with the end flag
    // [0..2] the last three samples of the previous block (oldest first),
    // [3..30] the current block, so sample p sits at [p + 3] and the four
    // interpolation taps of position p are [p .. p + 3].
    int16_t samples[3 + SPU_BLOCK_SAMPLES];
    int32_t position;  // 0-27; 28 means a block is due
    uint32_t pitch_counter;
    int16_t s1, s2;  // ADPCM prediction history, newest first
    uint8_t flags;   // flag byte of the current block
    int16_t env_level;
    uint32_t env_counter;
    uint8_t phase;
};

struct SpuSweep {
    int16_t level;
    uint32_t counter;
};

// Everything the save-state section holds (sound RAM lives apart).
struct SpuState {
    uint16_t regs[256];
    SpuVoice voices[SPU_VOICES];
    SpuSweep sweep_voice[SPU_VOICES][2];
    SpuSweep sweep_main[2];
    uint32_t transfer_addr;
    uint32_t key_on_count;
    uint32_t endx_latch;
    uint32_t kon_latch;
    uint32_t koff_latch;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
    uint32_t capture_pos;
};

struct SpuCounters {
    uint64_t render_frames;
    uint64_t nonzero_frames;
    uint32_t peak;
    uint32_t last_peak;
};

extern SpuState g_spu;
extern SpuCounters g_spu_counters;
extern uint8_t g_spu_ram[SPU_RAM_BYTES];

inline uint16_t spu_reg(uint32_t offset) { return g_spu.regs[offset >> 1]; }

inline int32_t spu_clamp16(int64_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : (int32_t)v);
}

// Sound RAM holds half-words low byte first, as the host does.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "half-words are copied as they lie");
inline int16_t spu_ram_read16(uint32_t addr) {
    int16_t v;
    memcpy(&v, g_spu_ram + addr, 2);
    return v;
}

inline void spu_ram_write16(uint32_t addr, int32_t value) {
    const int16_t v = (int16_t)value;
    memcpy(g_spu_ram + addr, &v, 2);
}

// Sound-RAM interrupt: compares the IRQ address with the 8-byte units of
// [addr, addr + len). Cheap when the interrupt is disabled or pending.
void spu_irq_fire(uint32_t unit);
inline void spu_irq_check(uint32_t addr, uint32_t len) {
    if (!(spu_reg(SPU_REG_CTRL) & SPU_CTRL_IRQ_ENABLE) || g_spu.irq_flag) return;
    uint32_t unit = spu_reg(SPU_REG_IRQ_ADDR);
    if (unit >= (addr >> 3) && unit <= ((addr + len - 1) >> 3)) spu_irq_fire(unit);
}

// Transfers (spu_transfer.cpp).
void spu_transfer_set_addr(uint16_t value);
void spu_transfer_write_data(uint16_t value);

// Envelopes: the stepping rule shared by the ADSR phases and the volume
// sweeps. A rate's counter increment and level step depend only on the
// rate, the direction and whether an exponential rise has slowed (past
// 0x6000), so they come from a table built from the rule at compile time.
struct SpuEnvRates {
    uint16_t inc[2][2][128];  // [decrease][slow rise][rate]
    int16_t step[2][2][128];
};

constexpr SpuEnvRates spu_env_rates() {
    SpuEnvRates t{};
    for (int decrease = 0; decrease < 2; decrease++)
        for (int slow_rise = 0; slow_rise < 2; slow_rise++)
            for (uint32_t rate = 0; rate < 128; rate++) {
                const int32_t shift = (int32_t)(rate >> 2);
                uint32_t inc = shift <= 11 ? 0x8000u : 0x8000u >> (shift - 11);
                // An exponential rise slows to a quarter of its speed.
                if (slow_rise) {
                    if (shift == 10)
                        inc = 0x4000;
                    else if (shift == 11)
                        inc = 0x2000;
                    else if (shift > 11)
                        inc >>= 2;
                }
                if (inc == 0 && rate != 127) inc = 1;
                const int32_t sub = (int32_t)(rate & 3);
                const int32_t scale = shift < 11 ? 11 - shift : 0;
                int32_t step = decrease ? (-8 + sub) * (1 << scale) : (7 - sub) << scale;
                if (slow_rise) {
                    if (shift <= 9)
                        step >>= 2;
                    else if (shift == 10)
                        step >>= 1;
                }
                t.inc[decrease][slow_rise][rate] = (uint16_t)inc;
                t.step[decrease][slow_rise][rate] = (int16_t)step;
            }
    return t;
}
inline constexpr SpuEnvRates kSpuEnvRates = spu_env_rates();

// One tick; returns the new level. Inline: it runs for every active voice
// on every frame, and most ticks only advance the counter.
inline int32_t spu_env_tick(int32_t level, uint32_t* counter, uint32_t rate, bool decrease,
                            bool exponential) {
    rate &= 0x7F;
    const bool slow_rise = !decrease && exponential && level >= 0x6000;
    const uint32_t inc = kSpuEnvRates.inc[decrease][slow_rise][rate];
    if (!((*counter + inc) & 0x8000)) {
        *counter += inc;
        return level;
    }
    int32_t step = kSpuEnvRates.step[decrease][slow_rise][rate];
    if (decrease && exponential) step = (step * level) >> 15;
    *counter = 0;
    level += step;
    return level < 0 ? 0 : (level > 0x7FFF ? 0x7FFF : level);
}
// Inline with the stepping rule: they run for every voice and side on
// every frame.
inline void spu_sweep_tick(SpuSweep* sweep, uint16_t reg) {
    int32_t magnitude = sweep->level < 0 ? -sweep->level : sweep->level;
    if (magnitude > 0x7FFF) magnitude = 0x7FFF;
    magnitude = spu_env_tick(magnitude, &sweep->counter, reg & 0x7F, (reg & 0x2000) != 0,
                             (reg & 0x4000) != 0);
    sweep->level = (int16_t)((reg & 0x1000) ? -magnitude : magnitude);
}

inline void spu_adsr_tick(SpuVoice* voice, uint16_t lo, uint16_t hi) {
    int32_t level = voice->env_level;
    switch (voice->phase) {
        case SPU_ATTACK:
            if (level < 0x7FFF) {
                level = spu_env_tick(level, &voice->env_counter, (lo >> 8) & 0x7F, false,
                                     (lo & 0x8000) != 0);
                break;
            }
            voice->phase = SPU_DECAY;
            [[fallthrough]];
        case SPU_DECAY:
            level = spu_env_tick(level, &voice->env_counter, ((lo >> 4) & 0xF) * 4u, true, true);
            if (level < (int32_t)((lo & 0xF) + 1) * 0x800) voice->phase = SPU_SUSTAIN;
            break;
        case SPU_SUSTAIN:
            level = spu_env_tick(level, &voice->env_counter, (hi >> 6) & 0x7F, (hi & 0x4000) != 0,
                                 (hi & 0x8000) != 0);
            break;
        default:
            level =
                spu_env_tick(level, &voice->env_counter, (hi & 0x1F) * 4u, true, (hi & 0x20) != 0);
            break;
    }
    voice->env_level = (int16_t)level;
    if (voice->phase == SPU_RELEASE && level == 0) voice->active = 0;
}
inline int32_t spu_volume_of(uint16_t reg, const SpuSweep& sweep) {
    return (reg & 0x8000) ? sweep.level : (int16_t)(reg << 1);
}

// Voices (spu_voices.cpp): one frame of the active voices into the dry and
// reverb sums; a voice that ends leaves `active`. The tapping form also
// records for the float shadow the block samples around each play
// position, the fraction, the envelope level and the volumes used; the
// plain mix pays nothing for it.
struct SpuVoiceSums {
    int64_t dry_l, dry_r, wet_l, wet_r;
    int32_t capture_v1, capture_v3;
};
void spu_voice_key_on(int v);
template <bool kTap>
void spu_mix_voices(uint32_t* active, uint32_t noise_mask, uint32_t reverb_mask, SpuShadowTap* tap,
                    SpuVoiceSums* s);

// Float shadow (spu_shadow.cpp): the taps of this render call, zeroed, or
// null while the shadow is off.
SpuShadowTap* spu_shadow_begin_render(int count);

// The noise generator: a 16-bit feedback shift register clocked at a rate
// set by control bits 8-13. Voices with their noise bit play its value.
inline void spu_noise_step(uint16_t ctrl) {
    int32_t step = ((ctrl >> 8) & 3) + 4;
    int32_t reload = 0x20000 >> ((ctrl >> 10) & 0xF);
    // Wrapping arithmetic: a restored timer may sit anywhere in range.
    int32_t timer = (int32_t)((uint32_t)g_spu.noise_timer - (uint32_t)step);
    if (timer < 0) {
        uint32_t l = g_spu.noise_lfsr;
        uint32_t feedback = ~((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1;
        g_spu.noise_lfsr = (uint16_t)(l << 1 | feedback);
        timer += reload;
        if (timer < 0) timer += reload;
    }
    g_spu.noise_timer = timer;
}
// n steps of the generator while no voice reads it: the frames before the
// register next moves are taken at once.
inline void spu_noise_advance(uint16_t ctrl, int n) {
    const int32_t step = ((ctrl >> 8) & 3) + 4;
    while (n > 0) {
        const int32_t timer = g_spu.noise_timer;
        if (timer >= 0) {
            const int32_t quiet = timer / step;
            if (quiet >= n) {
                g_spu.noise_timer = timer - step * n;
                return;
            }
            g_spu.noise_timer = timer - step * quiet;
            n -= quiet;
        }
        spu_noise_step(ctrl);
        n--;
    }
}

// Reverb (spu_reverb.cpp). Its registers hold still through a render call,
// so the call reads them once into a plan: the gains, and every access's
// register address and delay as an offset already inside the work area.
constexpr int SPU_REVERB_TAPS = 28;
struct SpuReverbPlan {
    uint32_t offset[SPU_REVERB_TAPS];
    uint32_t base, size;
    int32_t reflect_gain, wall_gain, in_gain_l, in_gain_r;
    int32_t comb_gain[4];
    int32_t apf1_gain, apf2_gain, out_gain_l, out_gain_r;
    // A run of steps in which no access wraps: each address is the last
    // one + 2. Kept by the steps; a call starts without one.
    uint32_t run_addr[SPU_REVERB_TAPS];
    uint32_t run_left, run_done;
};
void spu_reverb_plan(SpuReverbPlan* plan);
// One output frame's worth of the half-rate unit: the first frame of a
// pair only holds its input, the second steps the unit.
void spu_reverb_second_frame(SpuReverbPlan& plan, int32_t in_l, int32_t in_r, bool enabled,
                             int32_t* out_l, int32_t* out_r);
inline void spu_reverb_frame(SpuReverbPlan& plan, int32_t in_l, int32_t in_r, bool enabled,
                             int32_t* out_l, int32_t* out_r) {
    if (g_spu.rev_phase == 0) {
        g_spu.rev_in_hold_l = in_l;
        g_spu.rev_in_hold_r = in_r;
        g_spu.rev_phase = 1;
        *out_l = g_spu.rev_out_l;
        *out_r = g_spu.rev_out_r;
        return;
    }
    spu_reverb_second_frame(plan, in_l, in_r, enabled, out_l, out_r);
}
void spu_reverb_set_base(uint16_t value);

// CD audio and capture (spu_cd_audio.cpp).
// The next count input frames of the ring, silence past its end; nothing
// else in a render call touches the ring, so a call takes its frames in
// blocks.
void spu_cd_audio_take(uint16_t ctrl, int count, int16_t (*frames)[2]);

// Capture areas at the bottom of sound RAM, 1 KiB each.
enum : uint32_t {
    SPU_CAPTURE_CD_LEFT = 0x000,
    SPU_CAPTURE_CD_RIGHT = 0x400,
    SPU_CAPTURE_VOICE1 = 0x800,
    SPU_CAPTURE_VOICE3 = 0xC00,
};
// The four stores of a frame while the sound-RAM interrupt may fire.
__attribute__((noinline)) void spu_capture_checked(uint32_t pos, int32_t cd_l, int32_t cd_r,
                                                   int32_t voice1, int32_t voice3);
inline void spu_capture_write(int32_t cd_l, int32_t cd_r, int32_t voice1, int32_t voice3) {
    uint32_t pos = g_spu.capture_pos & 0x3FE;
    if ((spu_reg(SPU_REG_CTRL) & SPU_CTRL_IRQ_ENABLE) && !g_spu.irq_flag) {
        spu_capture_checked(pos, cd_l, cd_r, voice1, voice3);
    } else {
        // No interrupt can fire: the stores alone.
        spu_ram_write16(SPU_CAPTURE_CD_LEFT + pos, cd_l);
        spu_ram_write16(SPU_CAPTURE_CD_RIGHT + pos, cd_r);
        spu_ram_write16(SPU_CAPTURE_VOICE1 + pos, voice1);
        spu_ram_write16(SPU_CAPTURE_VOICE3 + pos, voice3);
    }
    g_spu.capture_pos = (pos + 2) & 0x3FF;
}
// The frames the ring holds for the mix, oldest first: their count, a copy
// of the first count of them, and a ring holding exactly the frames given
// (left, right pairs in host order, as sound RAM is stored), as a restore
// sets it.
uint32_t spu_cd_audio_waiting(void);
void spu_cd_audio_copy_waiting(int16_t (*frames)[2], uint32_t count);
void spu_cd_audio_set_waiting(const uint8_t* frames, uint32_t count);
void spu_cd_audio_counters(uint32_t* waiting, uint64_t* pushed, uint64_t* overflow,
                           uint64_t* underflow);

#endif
