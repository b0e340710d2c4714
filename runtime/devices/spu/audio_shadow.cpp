// The shadow verifier. Each side of both mixes has an envelope follower;
// every 64 frames the followers go into a history, and a full history
// (65,536 frames) is judged on the level ratio of the two mixes and the
// best correlation of their envelopes over 29 lags.
#include "runtime/devices/spu/audio_shadow.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

// Follows the absolute level of two stereo signals frame by frame and decides from their envelopes
// whether the second may count as active. The judge call fills both histories, and a full pair
// passes to analyse, which picks a verdict; apply then turns that verdict into changes of the good
// count, the strikes and the active flag. All state lives in the caller's ShadowVerifier, so init
// must run before the first frame.
static_assert(sizeof(ShadowVerifier) == 16632, "ShadowVerifier is 16,632 bytes");

namespace {

constexpr float kFollowRate = 0.0075f;
constexpr uint32_t kBlockFrames = 64;
constexpr float kQuietLevel = 0.002f;
constexpr double kSteadyVariance = 1e-10;
constexpr double kFlatVariance = 1e-12;
constexpr int kLags = 29;
constexpr uint32_t kSkip = 56;  // 2 entries per lag: the largest lag reads from entry 0
constexpr uint32_t kSpan = SHADOW_HISTORY_ENTRIES - kSkip;
constexpr uint32_t kMaxGoodRequired = 16;

// Weak and strike weigh the same in apply; calibration leaves the good count and the strikes as
// they are.
enum class Window { good, weak, strike, calibration };

bool within(float t, float lo, float hi) { return t >= lo && t <= hi; }

double mean_of(const float (*h)[2], int side, uint32_t from, uint32_t n) {
    double sum = 0;
    for (uint32_t i = 0; i < n; i++) sum += h[from + i][side];
    return sum / n;
}

// Pearson correlation of two equally long series; false when either is flat.
bool pearson(const float (*a)[2], uint32_t a_from, const float (*b)[2], uint32_t b_from, int side,
             double* out) {
    const double ma = mean_of(a, side, a_from, kSpan), mb = mean_of(b, side, b_from, kSpan);
    double saa = 0, sbb = 0, sab = 0;
    for (uint32_t i = 0; i < kSpan; i++) {
        const double da = a[a_from + i][side] - ma, db = b[b_from + i][side] - mb;
        saa += da * da;
        sbb += db * db;
        sab += da * db;
    }
    // This also keeps the divisor below away from zero.
    if (saa / kSpan <= kFlatVariance || sbb / kSpan <= kFlatVariance) return false;
    *out = sab / sqrt(saa * sbb);
    return true;
}

// The best lag's correlation, the shadow's entries taken 2k entries earlier
// than the canonical ones; false when no lag has a side to correlate.
bool best_correlation(const ShadowVerifier* v, float* c) {
    bool any = false;
    double best = 0;
    for (int k = 0; k < kLags; k++) {
        double sum = 0;
        int sides = 0;
        for (int side = 0; side < 2; side++) {
            double r;
            // Lag k starts the shadow at entry 56 - 2k: 56 for k = 0, 0 for k = 28. Both spans
            // hold 968 entries, so neither read leaves the history.
            if (pearson(v->canon_history, kSkip, v->shadow_history, kSkip - 2 * k, side, &r)) {
                sum += r;
                sides++;
            }
        }
        if (!sides) continue;
        const double lag = sum / sides;
        // The first usable lag is taken whatever its sign; otherwise a set of purely negative
        // correlations would report 0.
        if (!any || lag > best) best = lag;
        any = true;
    }
    *c = (float)best;
    return any;
}

Window calibration_window(ShadowVerifier* v, float t) {
    if (within(t, 0.85f, 1.15f)) return Window::good;
    // Calibration windows are limited to six since init, because the count is not cleared
    // elsewhere. After that a ratio of 2.0 is a strike.
    if (within(t, 0.2f, 5.0f) && v->calibration_count < 6) return Window::calibration;
    return within(t, 0.55f, 1.6f) ? Window::good : Window::strike;
}

// Keeps the last three ratios in a ring and sets the gain once each lies within 10% of their mean.
// Ratios 2.0, 2.1 and 1.9 average 2.0, so a gain of 1.0 becomes 0.5.
void calibration_step(ShadowVerifier* v, float t) {
    v->calibration_ratios[v->calibration_count % 3] = t;
    v->calibration_count++;
    if (v->calibration_count < 3) return;
    const float* r = v->calibration_ratios;
    const float w = (r[0] + r[1] + r[2]) / 3.0f;
    for (int i = 0; i < 3; i++)
        if (!(fabsf(r[i] / w - 1.0f) < 0.1f)) return;
    float gain = v->gain / w;
    v->gain = gain < 0.25f ? 0.25f : (gain > 4.0f ? 4.0f : gain);
    v->calibrated = 1;
    v->strikes = 0;
}

// Gain and calibration survive. The required good windows go 1, 2, 4, 8, 16 and stay at 16.
void degrade(ShadowVerifier* v) {
    snprintf(v->pending_reason, sizeof v->pending_reason,
             "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported "
             "feature)",
             (double)v->last_correlation, (double)v->last_ratio);
    v->active = 0;
    v->good_counted = 0;
    v->strikes = 0;
    v->degrade_count++;
    v->good_required =
        v->good_required * 2 > kMaxGoodRequired ? kMaxGoodRequired : v->good_required * 2;
}

void apply(ShadowVerifier* v, Window w) {
    v->last_window_weak = w == Window::weak || w == Window::strike;
    if (w == Window::good) {
        if (v->active) {
            // A good window cancels one strike, so degrading takes three more bad windows than
            // good ones have cancelled.
            if (v->strikes) v->strikes--;
        } else if (++v->good_counted >= v->good_required) {
            v->active = 1;
            v->strikes = 0;
        }
    } else if (w != Window::calibration) {
        // While inactive, one bad window restarts the count, so the good windows must come without
        // a bad one between them.
        if (!v->active)
            v->good_counted = 0;
        else if (++v->strikes > 2)
            degrade(v);
    }
}

void analyse(ShadowVerifier* v) {
    const uint32_t n = SHADOW_HISTORY_ENTRIES;
    const double cl = mean_of(v->canon_history, 0, 0, n), cr = mean_of(v->canon_history, 1, 0, n);
    const float level = (float)((cl + cr) / 2);
    // Returns before the ratio's division and leaves the last verdict, strikes and counts
    // untouched.
    if (level < kQuietLevel) return;  // quiet: nothing is decided
    const double sl = mean_of(v->shadow_history, 0, 0, n), sr = mean_of(v->shadow_history, 1, 0, n);
    const float t = (float)((sl + sr) / 2) / level;

    double spread = 0;
    for (uint32_t i = 0; i < n; i++) {
        const double dl = v->canon_history[i][0] - cl, dr = v->canon_history[i][1] - cr;
        spread += dl * dl + dr * dr;
    }
    // A constant canonical envelope has no shape to correlate, so c stays 1 and the level ratio
    // alone decides.
    const bool steady = spread / n <= kSteadyVariance;
    float c = 1.0f;
    const bool correlated = steady || best_correlation(v, &c);
    if (!correlated) c = 0.0f;
    v->last_correlation = c;
    v->last_ratio = t;

    Window w;
    if (!correlated)
        w = within(t, 0.55f, 1.6f) ? Window::weak : Window::strike;
    else if (!v->calibrated && (c >= 0.7f || steady))
        w = calibration_window(v, t);
    else if (!within(t, 0.55f, 1.6f))
        w = Window::strike;
    else
        w = c >= 0.5f ? Window::good : Window::weak;
    if (w == Window::calibration) calibration_step(v, t);
    // The last correlation and ratio must be stored by now, since degrade prints them.
    apply(v, w);
}

}  // namespace

extern "C" {

void shadow_verifier_init(ShadowVerifier* verifier) {
    if (!verifier) return;
    memset(verifier, 0, sizeof *verifier);
    verifier->gain = 1.0f;
    // The first good window can activate; doubling also needs a nonzero start.
    verifier->good_required = 1;
}

void shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l,
                           float shadow_r) {
    if (!v) return;
    v->follow_canon_l += (fabsf(canon_l) - v->follow_canon_l) * kFollowRate;
    v->follow_canon_r += (fabsf(canon_r) - v->follow_canon_r) * kFollowRate;
    v->follow_shadow_l += (fabsf(shadow_l) - v->follow_shadow_l) * kFollowRate;
    v->follow_shadow_r += (fabsf(shadow_r) - v->follow_shadow_r) * kFollowRate;
    if (++v->block_frames < kBlockFrames) return;
    v->block_frames = 0;
    const uint32_t i = v->history_count;
    v->canon_history[i][0] = v->follow_canon_l;
    v->canon_history[i][1] = v->follow_canon_r;
    v->shadow_history[i][0] = v->follow_shadow_l;
    v->shadow_history[i][1] = v->follow_shadow_r;
    if (++v->history_count < SHADOW_HISTORY_ENTRIES) return;
    analyse(v);
    // Only the history restarts; the followers carry their levels into the next window.
    v->history_count = 0;
}

}  // extern "C"
