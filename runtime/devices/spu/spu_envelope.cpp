// Volume sweeps and the ADSR phase machine, both built on the stepping
// rule spu_env_tick (spu_internal.h).
#include "runtime/devices/spu/spu_internal.h"

// Advances a volume sweep or a voice's envelope by one tick. Both hand their level, counter and
// register fields to spu_env_tick, which keeps the level within 0 to 0x7FFF. The sweep therefore
// works on the magnitude and takes the sign from register bit 12, while the envelope chooses its
// fields by phase.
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
            // A level already at its peak takes its first decay tick in this same call.
            voice->phase = SPU_DECAY;
            [[fallthrough]];
        case SPU_DECAY:
            level = spu_env_tick(level, &voice->env_counter, ((lo >> 4) & 0xF) * 4u, true, true);
            // A low nibble of 3 gives 4 * 0x800 = 0x2000; sustain begins once the level is below
            // that.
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
    // Only release ends the voice; a level of 0 in another phase leaves it active.
    if (voice->phase == SPU_RELEASE && level == 0) voice->active = 0;
}
