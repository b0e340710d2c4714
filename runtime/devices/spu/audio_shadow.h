/* The verifier that decides whether a higher-quality re-mix may stand in
 * for the canonical output: it follows the loudness of both, compares their
 * envelopes over windows of 65,536 frames (about 1.5 s), calibrates a gain
 * while they agree, and becomes active after the required number of good
 * windows; repeated disagreement degrades it and doubles that number. */
#ifndef BRANTOVEX_RUNTIME_DEVICES_AUDIO_SHADOW_H
#define BRANTOVEX_RUNTIME_DEVICES_AUDIO_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHADOW_HISTORY_ENTRIES 1024u
#define SHADOW_REASON_CHARS 160u

typedef struct ShadowVerifier {
    float follow_canon_l, follow_canon_r, follow_shadow_l, follow_shadow_r;
    float canon_history[SHADOW_HISTORY_ENTRIES][2];
    float shadow_history[SHADOW_HISTORY_ENTRIES][2];
    uint32_t history_count;
    uint32_t block_frames; /* frames into the current 64-frame block */
    uint32_t strikes;
    float gain;
    uint8_t calibrated;
    uint8_t pad0[3];
    float calibration_ratios[3];
    uint32_t calibration_count;
    uint8_t active;
    uint8_t pad1[3];
    uint32_t good_required;
    uint32_t good_counted;
    uint64_t degrade_count;
    char pending_reason[SHADOW_REASON_CHARS];
    float last_correlation;
    float last_ratio;
    uint8_t last_window_weak;
} ShadowVerifier;

void shadow_verifier_init(ShadowVerifier* verifier);
/* One frame; the canonical values are the output samples / 32,768. */
void shadow_verifier_judge(ShadowVerifier* verifier, float canon_l, float canon_r, float shadow_l,
                           float shadow_r);

#ifdef __cplusplus
}
#endif

#endif
