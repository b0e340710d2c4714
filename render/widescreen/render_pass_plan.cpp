// Render-pass arithmetic kept apart from the renderer: at which phases of
// the coming guest frame generated frames are rendered and how many fit the
// time budget, which two generated frames blend at a present, and the
// measured cost of one pass. No state of its own.
#include <cmath>

#include "render/widescreen/render_pass.h"

namespace {

// Turns present times into phases of one source period, thins them to the pass cap and the budget,
// and writes them in 1/65536 units. Selection takes such a list and a time and gives two entries
// and a blend weight. The cost functions form a loop over the caller's record: three samples make
// an estimate, counted plans eventually discard the samples, and the next estimate is compared
// with the old one to set the following interval.
constexpr int kMaxPhases = 64;
constexpr uint32_t kMaxPlanned = 16;
constexpr uint32_t kDefaultInterval = 30;

bool finite_positive(double v) { return std::isfinite(v) && v > 0; }

// Needs ascending phases. With 16384 and 49152, t 0.5 becomes 32768 and gives entries 0 and 1 at
// blend 0.5. Times outside the list use the nearest end alone.
int select(const uint32_t* phases, uint32_t count, double t, uint32_t* lo, uint32_t* hi,
           float* blend) {
    if (!phases || count == 0) return 0;
    const double at = t * 65536.0;
    *lo = *hi = 0;
    *blend = 0;
    if (at <= phases[0]) return 1;
    uint32_t i = 0;
    while (i + 1 < count && at >= phases[i + 1]) ++i;
    if (i + 1 == count) {
        *lo = *hi = count - 1;
        return 1;
    }
    const double a = phases[i], b = phases[i + 1];
    *lo = *hi = i;
    if (a >= b) return 1;
    const double f = (at - a) / (b - a);
    // Within 1/256 of either neighbour, that entry is used alone and the blend stays 0.
    if (f <= 1.0 / 256) return 1;
    if (f >= 255.0 / 256) {
        *lo = *hi = i + 1;
        return 1;
    }
    *hi = i + 1;
    *blend = float(f);
    return 1;
}

}  // namespace

extern "C" {

uint32_t render_pass_plan_phases(const RenderPassPlanInput* in, int32_t* phases, uint32_t* wanted) {
    if (wanted) *wanted = 0;
    if (!in || !phases || in->max_passes == 0 || !finite_positive(in->source_period) ||
        !finite_positive(in->present_period) || !std::isfinite(in->next_present) ||
        !std::isfinite(in->source_start))
        return 0;
    const double start = in->source_start, end = start + in->source_period;
    double next = in->next_present;
    // Moves to the first present strictly after start: start 10, next 3, period 4 adds two periods
    // and gives 11.
    if (next <= start)
        next += (std::floor((start - next) / in->present_period) + 1) * in->present_period;
    if (next >= end) return 0;
    double found[kMaxPhases];
    uint32_t n = 0;
    while (n < kMaxPhases) {
        const double phase = (next - start) / in->source_period;
        next += in->present_period;
        if (phase >= 1) break;
        if (phase >= 1.0 / 64) found[n++] = phase;
        if (!(next < end)) break;
    }
    if (n == 0) return 0;
    // Set before the limits apply, so psx_mod_render_pass_plan can count a refusal when presents
    // were wanted but none fit.
    if (wanted) *wanted = n;
    uint32_t limit = in->max_passes < n ? in->max_passes : n;
    limit = limit < kMaxPlanned ? limit : kMaxPlanned;
    // A negative budget sets no time limit. Without a known cost, a positive budget allows one
    // pass and a zero budget none.
    if (in->budget >= 0) {
        if (in->cost_per_pass > 0) {
            const double fit = std::floor(in->budget / in->cost_per_pass);
            if (fit < limit) limit = fit > 0 ? uint32_t(fit) : 0;
        } else if (in->budget > 0) {
            limit = limit < 1 ? limit : 1;
        } else {
            return 0;
        }
    }
    if (limit == 0) return 0;
    uint32_t written = 0;
    int64_t previous = -1;
    for (uint32_t k = 0; k < limit; ++k) {
        // Picks the middle of equal shares: 5 phases cut to 2 give indices 1 and 3.
        int64_t index = limit == n ? k : int64_t((k + 0.5) * n / limit);
        if (index > int64_t(n) - 1) index = n - 1;
        if (index == previous) continue;
        previous = index;
        double units = std::floor(65536.0 * found[index] + 0.5);
        // psx_mod_render_pass rejects phases outside 1..65535, so rounding must not reach either
        // edge.
        units = units < 1 ? 1 : (units > 65535 ? 65535 : units);
        phases[written++] = int32_t(units);
    }
    return written;
}

int render_pass_gen_select(const uint32_t* phases, uint32_t count, double t, uint32_t* lo,
                           uint32_t* hi, float* blend) {
    // Negated so that NaN is refused too.
    if (!(t <= 4)) return 0;
    return select(phases, count, t, lo, hi, blend);
}

int render_pass_select(const uint32_t* phases, uint32_t count, double t, uint32_t* lo, uint32_t* hi,
                       float* blend) {
    return select(phases, count, t, lo, hi, blend);
}

int render_pass_gen_flip_matches(int flip, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                 uint32_t a4, uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3,
                                 uint32_t b4) {
    if (a2 != b2 || a3 != b3 || a4 != b4) return 0;
    // Without flip the first two pairs must both match; with flip at least one must differ.
    return ((a0 == b0 && a1 == b1) != (flip != 0)) ? 1 : 0;
}

double render_pass_ema(double average, double sample) {
    if (!std::isfinite(sample) || sample < 0) return average;
    // An average of 0 or less counts as empty, so the first sample is taken whole.
    if (average <= 0) return sample;
    return 0.75 * average + 0.25 * sample;
}

void render_pass_cost_add(RenderPassCost* cost, double ticks, int probe) {
    if (!cost || !std::isfinite(ticks) || ticks < 0) return;
    // Eight probe samples in a row are dropped before one is accepted.
    if (probe && cost->skipped < 8) {
        ++cost->skipped;
        return;
    }
    cost->skipped = 0;
    cost->plans_since_probe = 0;
    if (cost->sample_count >= 3) {
        cost->estimate = cost->estimate > 0 ? 0.75 * cost->estimate + 0.25 * ticks : ticks;
        return;
    }
    cost->samples[cost->sample_count++] = ticks;
    if (cost->sample_count < 3) return;
    const double a = cost->samples[0], b = cost->samples[1], c = cost->samples[2];
    // Median of three, so one outlier cannot set the estimate: 9, 2, 4 gives 4.
    cost->estimate = std::fmax(std::fmin(a, b), std::fmin(std::fmax(a, b), c));
    if (cost->reference > 0) {
        // A drop to 75% of the old estimate or less restores the default interval of 30 plans.
        // Otherwise the wait grows 60, 120, 240, 480, 960 and stays there.
        if (cost->estimate <= 0.75 * cost->reference)
            cost->reprobe_interval = 0;
        else if (cost->reprobe_interval == 0)
            cost->reprobe_interval = 60;
        else
            cost->reprobe_interval =
                cost->reprobe_interval < 480 ? cost->reprobe_interval * 2 : 960;
        cost->reference = 0;
    }
}

double render_pass_cost_estimate(const RenderPassCost* cost) {
    return cost && cost->sample_count >= 3 ? cost->estimate : 0;
}

int render_pass_cost_note_plan(RenderPassCost* cost) {
    if (!cost || cost->sample_count < 3) return 0;
    const uint32_t interval = cost->reprobe_interval ? cost->reprobe_interval : kDefaultInterval;
    if (++cost->plans_since_probe < interval) return 0;
    cost->sample_count = 0;
    cost->skipped = 0;
    cost->plans_since_probe = 0;
    // Kept for the comparison after the next three samples; until then the estimate reads as 0.
    cost->reference = cost->estimate;
    return 1;
}

double render_pass_budget(double slack, double extra, double period, double share) {
    if (!(period > 0) || !(share > 0)) return 0;
    share = share > 1 ? 1 : share;
    // With neither slack nor extra time, the budget is a share of the whole period.
    if (!(slack > 0) && !(extra > 0)) return share * period;
    const double t = ((extra > 0 ? extra : 0) + (slack > 0 ? slack : 0)) * share;
    return t < period ? t : period;
}

}  // extern "C"
