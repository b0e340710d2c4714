// The float shadow mix. The canonical mix taps each voice while the shadow
// is enabled; afterwards the tapped frames are re-mixed in floating point
// with Catmull-Rom interpolation and, while the verifier trusts the result,
// written over the canonical frames. Reverb, noise, CD audio and clamping
// are left out on purpose: the verifier is what keeps the shadow from
// replacing output that depends on them.
#include "runtime/devices/spu/spu_shadow.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/devices/spu/audio_shadow.h"
#include "runtime/devices/spu/spu_internal.h"

static_assert(sizeof(SpuShadowVoiceTap) == 20, "a voice tap is 20 bytes");
static_assert(sizeof(SpuShadowTap) == 488, "a frame's tap is 488 bytes");
static_assert(sizeof(SpuShadowInfo) == 192, "SpuShadowInfo is 192 bytes");

namespace {

struct SpuShadowEnable {
    bool s_cfg;     // the spu_hq setting
    int s_enabled;  // cached decision: -1 not yet decided, 0 off, 1 on
};

// Apart from the enable state, so that the megabyte of buffers stays in
// zero-filled storage instead of the program file.
struct SpuShadowMix {
    SpuShadowTap taps[SPU_SHADOW_TAP_FRAMES];
    int tap_count;
    float shadow_l[SPU_SHADOW_TAP_FRAMES];
    float shadow_r[SPU_SHADOW_TAP_FRAMES];
};

SpuShadowEnable s_enable = {false, -1};
SpuShadowMix s_shadow;
ShadowVerifier s_verifier;
SpuShadowInfo s_info;

float catmull_rom(float a, float b, float c, float d, float f) {
    return b + f * (0.5f * c - 0.5f * a) + f * f * (a - 2.5f * b + 2.0f * c - 0.5f * d) +
           f * f * f * (1.5f * b - 0.5f * a - 1.5f * c + 0.5f * d);
}

// One frame of the shadow mix, in the units of the canonical output / 32,768.
void mix_frame(const SpuShadowTap& tap, float* left, float* right) {
    *left = *right = 0.0f;
    if (!tap.spu_enabled) return;
    float sum_l = 0.0f, sum_r = 0.0f;
    for (const SpuShadowVoiceTap& v : tap.voices) {
        if (!v.valid) continue;
        const float k = 1.0f / 32768.0f;
        const float y = catmull_rom(v.samples[0] * k, v.samples[1] * k, v.samples[2] * k,
                                    v.samples[3] * k, v.fraction) *
                        v.envelope / 32768.0f;
        sum_l += y * v.volume_left_half / 16384.0f;
        sum_r += y * v.volume_right_half / 16384.0f;
    }
    *left = tap.main_left_half / 16384.0f * sum_l;
    *right = tap.main_right_half / 16384.0f * sum_r;
}

// "1", "on", "true", "yes" and the like by their first character; "off"
// shares its first letter with "on" and is read as off.
bool switch_on(const char* value) {
    if (!*value || !strchr("1oOtTyY", *value)) return false;
    return !((value[0] == 'o' || value[0] == 'O') && (value[1] == 'f' || value[1] == 'F'));
}

int16_t to_sample(float shadow) {
    const float v = shadow * 32768.0f;
    if (!(v > -32768.0f)) return -32768;  // also catches NaN
    if (v > 32767.0f) return 32767;
    return (int16_t)v;
}

}  // namespace

SpuShadowTap* spu_shadow_begin_render(int count) {
    if (!spu_shadow_enabled()) return nullptr;
    const int n = count < SPU_SHADOW_TAP_FRAMES ? count : SPU_SHADOW_TAP_FRAMES;
    memset(s_shadow.taps, 0, sizeof(SpuShadowTap) * (size_t)n);
    s_shadow.tap_count = n;
    return s_shadow.taps;
}

extern "C" {

void spu_shadow_set_enabled(int flag) {
    s_enable.s_cfg = flag != 0;
    s_enable.s_enabled = -1;
}

int spu_shadow_enabled(void) {
    if (s_enable.s_enabled < 0) {
        const char* env = getenv("PSX_AUDIO_SHADOW");
        if (env)
            s_enable.s_enabled = switch_on(env) ? 1 : 0;
        else
            s_enable.s_enabled = s_enable.s_cfg ? 1 : 0;
    }
    return s_enable.s_enabled;
}

void spu_shadow_reset(void) {
    shadow_verifier_init(&s_verifier);
    s_info = SpuShadowInfo{};
    s_info.enabled_or_processed = spu_shadow_enabled();
    s_info.gain = 1.0f;
    s_shadow.tap_count = 0;
}

void spu_shadow_process(int16_t* frames, int count) {
    if (!spu_shadow_enabled() || !frames || count <= 0 || s_shadow.tap_count <= 0) return;
    const int n = s_shadow.tap_count < count ? s_shadow.tap_count : count;
    const bool was_active = s_verifier.active != 0;
    for (int i = 0; i < n; i++) {
        float left, right;
        mix_frame(s_shadow.taps[i], &left, &right);
        s_shadow.shadow_l[i] = left * s_verifier.gain;
        s_shadow.shadow_r[i] = right * s_verifier.gain;
        shadow_verifier_judge(&s_verifier, frames[2 * i] / 32768.0f, frames[2 * i + 1] / 32768.0f,
                              s_shadow.shadow_l[i], s_shadow.shadow_r[i]);
    }
    s_info.enabled_or_processed = 1;
    s_info.active = s_verifier.active;
    s_info.degrade_count = s_verifier.degrade_count;
    s_info.last_correlation = s_verifier.last_correlation;
    s_info.last_ratio = s_verifier.last_ratio;
    s_info.gain = s_verifier.gain;
    if (was_active && !s_verifier.active && s_verifier.pending_reason[0]) {
        snprintf(s_info.last_degrade_reason, sizeof s_info.last_degrade_reason, "%s",
                 s_verifier.pending_reason);
        fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix — %s\n",
                s_info.last_degrade_reason);
        s_verifier.pending_reason[0] = 0;
    }
    if (!s_verifier.active) return;
    for (int i = 0; i < n; i++) {
        frames[2 * i] = to_sample(s_shadow.shadow_l[i]);
        frames[2 * i + 1] = to_sample(s_shadow.shadow_r[i]);
    }
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_info;
}

const SpuShadowTap* spu_shadow_tap_buffer(void) { return s_shadow.taps; }

int spu_shadow_tap_count(void) { return s_shadow.tap_count; }

}  // extern "C"
