// Envelopes: the one stepping rule shared by the ADSR phases and the volume
// sweeps, and the ADSR phase machine built on it.
#include "runtime/devices/spu_internal.h"

// Advances a level by one tick and returns it within 0 .. 0x7FFF. The upper five bits of the rate
// set the speed, the lower two the step size: rate 40 gives shift 10, so +14 or -16 per tick.
int32_t spu_env_tick(int32_t level, uint32_t* counter, uint32_t rate, bool decrease,
                     bool exponential) {
    rate &= 0x7F;
    int32_t shift = (int32_t)(rate >> 2);
    int32_t sub = (int32_t)(rate & 3);
    int32_t scale = shift < 11 ? 11 - shift : 0;
    int32_t step = decrease ? (-8 + sub) * (1 << scale) : (7 - sub) << scale;
    // The step shrinks with the level, but the shift rounds down, so it stays at -1 or below until
    // the level reaches 0.
    if (decrease && exponential) step = (step * level) >> 15;

    // Past shift 11 the counter spaces the steps out: shift 12 adds 0x4000, a step every second
    // tick.
    uint32_t inc = shift <= 11 ? 0x8000u : 0x8000u >> (shift - 11);
    // An exponential rise slows to a quarter of its speed past 0x6000.
    if (!decrease && exponential && level >= 0x6000) {
        // The quarter is split between step and counter so that small steps lose no precision: at
        // shift 10 a step of 14 becomes 7 at half the pace.
        if (shift <= 9) {
            step >>= 2;
        } else if (shift == 10) {
            step >>= 1;
            inc = 0x4000;
        } else if (shift == 11) {
            inc = 0x2000;
        } else {
            inc >>= 2;
        }
    }
    // Very slow rates would shift down to 0 and stall; they still creep on, and rate 127 alone
    // holds the level.
    if (inc == 0 && rate != 127) inc = 1;

    if ((*counter + inc) & 0x8000) {
        *counter = 0;
        level += step;
        if (level < 0) level = 0;
        if (level > 0x7FFF) level = 0x7FFF;
    } else {
        *counter += inc;
    }
    return level;
}

// Steps the magnitude and takes the sign from bit 12 of the register.
void spu_sweep_tick(SpuSweep* sweep, uint16_t reg) {
    int32_t magnitude = sweep->level < 0 ? -sweep->level : sweep->level;
    if (magnitude > 0x7FFF) magnitude = 0x7FFF;
    magnitude = spu_env_tick(magnitude, &sweep->counter, reg & 0x7F, (reg & 0x2000) != 0,
                             (reg & 0x4000) != 0);
    sweep->level = (int16_t)((reg & 0x1000) ? -magnitude : magnitude);
}

void spu_adsr_tick(SpuVoice* voice, uint16_t lo, uint16_t hi) {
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
            // A sustain field of 3 ends the decay below 0x2000. Field 15 gives 0x8000, above any
            // level, so decay lasts one tick.
            if (level < (int32_t)((lo & 0xF) + 1) * 0x800) voice->phase = SPU_SUSTAIN;
            break;
        case SPU_SUSTAIN:
            level = spu_env_tick(level, &voice->env_counter, (hi >> 6) & 0x7F,
                                 (hi & 0x4000) != 0, (hi & 0x8000) != 0);
            break;
        default:
            level = spu_env_tick(level, &voice->env_counter, (hi & 0x1F) * 4u, true,
                                 (hi & 0x20) != 0);
            break;
    }
    voice->env_level = (int16_t)level;
    // Level 0 in another phase keeps the voice active.
    if (voice->phase == SPU_RELEASE && level == 0) voice->active = 0;
}
