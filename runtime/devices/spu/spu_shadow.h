/* The SPU's float shadow mix: while enabled, spu_render records per voice
 * the samples around its play position, its fraction, envelope and
 * volumes for the first 2,048 frames of each call; afterwards the voices
 * are re-mixed in floating point with cubic interpolation, and the result
 * replaces the canonical frames while the verifier trusts it. Nothing of
 * it is saved in states. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_SPU_SHADOW_H
#define BRANTOVEX_RUNTIME_DEVICES_SPU_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_SHADOW_TAP_FRAMES 2048

typedef struct SpuShadowVoiceTap {
    int16_t samples[4]; /* positions p-1 .. p+2 of the block, clamped to 0-27 */
    float fraction;     /* pitch counter / 4,096 */
    int16_t envelope;   /* the level used for this frame's output */
    int16_t volume_left_half;
    int16_t volume_right_half;
    uint8_t valid; /* the voice was active */
    uint8_t pad;
} SpuShadowVoiceTap;

typedef struct SpuShadowTap {
    SpuShadowVoiceTap voices[24];
    int16_t main_left_half;
    int16_t main_right_half;
    int32_t spu_enabled;
} SpuShadowTap;

typedef struct SpuShadowInfo {
    int32_t enabled_or_processed; /* the decision after a reset, 1 after a processed call */
    uint32_t active;
    uint64_t degrade_count;
    float last_correlation;
    float last_ratio;
    float gain;
    char last_degrade_reason[160];
    uint32_t pad;
} SpuShadowInfo;

/* The spu_hq setting; forgets the cached decision. */
void spu_shadow_set_enabled(int flag);
/* Decided once: PSX_AUDIO_SHADOW when set (on when it starts with 1, o, O,
 * t, T, y or Y), otherwise the setting. */
int spu_shadow_enabled(void);
/* Verifier to its start, info zeroed but for the decision and gain 1. */
void spu_shadow_reset(void);
/* Re-mixes the frames the last render tapped and, while the verifier
 * trusts the shadow, replaces them. spu_render calls it. */
void spu_shadow_process(int16_t* frames, int count);
void spu_shadow_get_info(SpuShadowInfo* out);
const SpuShadowTap* spu_shadow_tap_buffer(void);
int spu_shadow_tap_count(void);

#ifdef __cplusplus
}
#endif

#endif
