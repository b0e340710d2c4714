// The resampling audio buffer. Samples are kept and filtered as 32-bit
// floats; the control loop runs once per pull in doubles.
#include "host/audio/resampling_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Row p holds the taps for the output position p / phases past a frame.
void build_table(float* table, int taps, int phases, int half, double cutoff) {
    for (int p = 0; p < phases; p++) {
        float* row = table + size_t(p) * size_t(taps);
        double sum = 0.0;
        for (int k = 0; k < taps; k++) {
            // Distance in input frames from tap k to the output position. With 32 taps and phase
            // 0, tap 15 lies on the read frame itself and the taps span -15 to 16.
            const double x = double(k + 1 - half) - double(p) / double(phases);
            const double r = x / half;
            // A Blackman window: 1 at the centre (0.42 + 0.5 + 0.08), falling to 0 at half frames
            // to either side.
            double w = 0.0;
            if (r > -1.0 && r < 1.0)
                w = 0.42 - 0.5 * std::cos(kPi * (r + 1.0)) + 0.08 * std::cos(2.0 * kPi * (r + 1.0));
            const double a = kPi * x * cutoff;
            // sin(a) / a is 0 / 0 at the centre, so its limit is used there.
            const double s = std::fabs(x * cutoff) < 1e-9 ? cutoff : cutoff * std::sin(a) / a;
            row[k] = float(w * s);
            sum += row[k];
        }
        // Scales the row to a sum of 1, so a constant level passes unchanged whatever the phase.
        if (sum > 1e-12) {
            const float norm = float(1.0 / sum);
            for (int k = 0; k < taps; k++) row[k] *= norm;
        }
    }
}

// Can be negative: a new 32-tap buffer has nothing written and reads from 15, giving -15. The
// callers clamp it to 0.
double fill_frames(const RabState* s) { return double(s->write_pos) - s->read_pos; }

// A proportional-integral controller: a fill above the target raises the step, so input is used up
// faster, and one below lowers it. The error is smoothed, and both the size and the rate of the
// correction are limited to keep pitch changes small.
void control_step(RabState* s, int n) {
    const RabConfig& c = s->config;
    const double fill_ms = std::max(fill_frames(s), 0.0) * 1000.0 / c.input_rate;
    s->stats.last_fill_ms = fill_ms;
    // Latches: output stays silent until the target is first reached, and a later underrun does
    // not clear it.
    if (!s->primed && fill_ms >= c.target_fill_ms) s->primed = 1;
    const double dt = clampd(double(n) * 1000.0 / c.output_rate, 0.1, 100.0);
    const double dt_s = dt / 1000.0;
    double e = 0.0;
    // Inside the dead band the error counts as 0. Outside it is relative to the target: 200 ms
    // against 180 gives 20 / 180, about 0.11.
    if (!(fill_ms > c.target_fill_ms - c.dead_band_ms &&
          fill_ms < c.target_fill_ms + c.dead_band_ms))
        e = (fill_ms - c.target_fill_ms) / c.target_fill_ms;
    // One-pole smoothing that allows for the pull size: 1024 frames at 48,000 Hz are 21.3 ms, so
    // with a 75 ms constant about 22% of the difference is taken over.
    s->filtered_error += dt / (c.error_tc_ms + dt) * (e - s->filtered_error);
    const double f = s->filtered_error;
    const double m = c.max_deviation;
    const double u = c.kp * f + s->integral;
    // Integrate only while that cannot wind the term up.
    if ((u >= -m && u <= m) || (u > m && f < 0.0) || (u < -m && f > 0.0))
        s->integral = clampd(s->integral + c.ki * dt_s * f, -m, m);
    const double uc = clampd(u, -m, m);
    // The largest change in one pull: 0.75% a second over 21.3 ms allows about 0.00016.
    const double l = c.slew_pct_per_s / 100.0 * dt_s;
    s->ratio_correction += clampd(uc - s->ratio_correction, -l, l);
    s->stats.ratio_correction = s->ratio_correction;
    // 44,100 to 48,000 Hz gives a base step of 0.91875 input frames for an output frame.
    s->step = c.input_rate / c.output_rate * (1.0 + s->ratio_correction);
}

// One channel: the taps from ring slot start on, wrapping after first.
void mono_tap(RabState* s, const float* row, uint64_t start, int first) {
    const float* src = s->ring + start;
    float y = 0.0f;
    for (int k = 0; k < first; k++) y += src[k] * row[k];
    for (int k = first; k < s->config.taps; k++) y += s->ring[k - first] * row[k];
    s->last_output[0] = y;
}

// Full scale 1.0 would become 32768, so the clamp comes before the narrowing.
int16_t to_s16(double v) { return int16_t(std::lrint(clampd(v * 32768.0, -32768.0, 32767.0))); }

}  // namespace

extern "C" {

void rab_config_defaults(RabConfig* c) {
    if (!c) return;
    c->channels = 2;
    c->input_rate = 48000.0;
    c->output_rate = 48000.0;
    c->taps = 32;
    c->phases = 512;
    c->target_fill_ms = 180.0;
    c->max_fill_ms = 280.0;
    c->kp = 0.02;
    c->ki = 0.0;
    c->max_deviation = 0.005;
    c->error_tc_ms = 75.0;
    c->slew_pct_per_s = 0.75;
    c->dead_band_ms = 1.0;
    c->reserved_a = 12.0;
    c->reserved_b = 235.0;
}

int rab_init(RabState* s, const RabConfig* c) {
    if (!s || !c) return 1;
    if (c->channels != 1 && c->channels != 2) return 2;
    // The count must be even so that half the taps lie on each side of the read position.
    if (c->taps < 4 || (c->taps & 1)) return 3;
    if (c->phases < 16) return 4;
    if (!(c->input_rate > 0.0) || !(c->output_rate > 0.0)) return 5;
    // Zeroing also leaves the gain at 0 and primed unset, so output begins silent and fades in.
    std::memset(s, 0, sizeof *s);
    s->config = *c;
    s->half = c->taps / 2;
    // When the output rate is lower, the cutoff shrinks with it to keep out frequencies the output
    // cannot carry: 48,000 to 44,100 Hz gives 0.845.
    const double cutoff =
        c->input_rate > c->output_rate ? 0.92 * c->output_rate / c->input_rate : 0.92;
    s->coeffs =
        static_cast<float*>(std::malloc(sizeof(float) * size_t(c->phases) * size_t(c->taps)));
    if (!s->coeffs) return 6;
    build_table(s->coeffs, c->taps, c->phases, s->half, cutoff);
    // At 44,100 Hz the default fill limits give 280 ms, or 12,348 frames, plus 32 taps and 2
    // spare: 12,382.
    s->capacity = int64_t(std::floor(std::max(c->target_fill_ms + 40.0, c->max_fill_ms) *
                                     c->input_rate / 1000.0)) +
                  c->taps + 2;
    s->ring =
        static_cast<float*>(std::calloc(size_t(s->capacity) * size_t(c->channels), sizeof(float)));
    if (!s->ring) {
        std::free(s->coeffs);
        s->coeffs = nullptr;
        return 7;
    }
    // The filter reaches half - 1 frames back, so from here its first tap falls on frame 0.
    s->read_pos = double(s->half - 1);
    s->step = c->input_rate / c->output_rate;
    return 0;
}

void rab_free(RabState* s) {
    if (!s) return;
    std::free(s->coeffs);
    std::free(s->ring);
    s->coeffs = nullptr;
    s->ring = nullptr;
}

void rab_push(RabState* s, const int16_t* samples, int frames) {
    if (!s || !s->ring || !samples || frames <= 0) return;
    const int ch = s->config.channels;
    const uint64_t cap = uint64_t(s->capacity);
    for (int i = 0; i < frames; i++) {
        // The filter still reads half - 1 frames behind the read position:
        // count from the oldest of them so no unread slot is overwritten.
        const double oldest = std::floor(s->read_pos) - s->half + 1;
        // A full ring gives up its oldest frame: the read position moves on by one and the new
        // frame is still stored.
        if (double(s->write_pos) - oldest >= double(s->capacity - 1)) {
            s->read_pos += 1.0;
            s->stats.overflow_drops++;
        }
        // The positions keep growing, and only the slot index wraps.
        float* slot = s->ring + (s->write_pos % cap) * uint64_t(ch);
        for (int c = 0; c < ch; c++) slot[c] = float(samples[i * ch + c]) * (1.0f / 32768.0f);
        s->write_pos++;
    }
    s->stats.frames_pushed += uint64_t(frames);
}

int rab_pull(RabState* s, int16_t* out, int frames) {
    // Without an output buffer nothing is consumed and the control loop does not run.
    if (!out || frames <= 0) return frames > 0 ? frames : 0;
    const int ch = s && s->ring ? s->config.channels : 2;
    if (!s || !s->ring) {
        std::memset(out, 0, sizeof(int16_t) * size_t(frames) * size_t(ch));
        return frames;
    }
    control_step(s, frames);
    const int taps = s->config.taps, phases = s->config.phases, half = s->half;
    const uint64_t cap = uint64_t(s->capacity);
    const int primed = s->primed;
    // The gain takes 3 ms to cross its full range, 144 frames at 48,000 Hz.
    const double g_step = 1.0 / (0.003 * s->config.output_rate);
    for (int i = 0; i < frames; i++) {
        const double base_d = std::floor(s->read_pos);
        const int64_t base = int64_t(base_d);
        double target_gain = 0.0;
        // Every tap must land on a written frame: the newest is base + half, the oldest base -
        // half + 1, which may not be below 0.
        if (primed && int64_t(s->write_pos) > base + half && base - half >= -1) {
            // The fraction of the read position picks the row: 0.25 with 512 phases gives row 128.
            // The min guards the table's end.
            const int phase = std::min(int((s->read_pos - base_d) * phases), phases - 1);
            const float* row = s->coeffs + size_t(phase) * size_t(taps);
            const uint64_t start = uint64_t(base - half + 1) % cap;
            // The taps may wrap once around the end of the ring.
            const int first = int(std::min<uint64_t>(uint64_t(taps), cap - start));
            if (ch == 2) {
                // Both channels in one pass; each still sums its taps in order.
                const float* src = s->ring + start * 2;
                float y0 = 0.0f, y1 = 0.0f;
                for (int k = 0; k < first; k++) {
                    y0 += src[2 * k] * row[k];
                    y1 += src[2 * k + 1] * row[k];
                }
                for (int k = first; k < taps; k++) {
                    const float* f = s->ring + 2 * (k - first);
                    y0 += f[0] * row[k];
                    y1 += f[1] * row[k];
                }
                s->last_output[0] = y0;
                s->last_output[1] = y1;
            } else {
                mono_tap(s, row, start, first);
            }
            // Advances only when a frame was filtered, so an underrun holds the position until
            // more input arrives.
            s->read_pos += s->step;
            target_gain = 1.0;
        } else if (primed && int64_t(s->write_pos) <= base + half) {
            s->stats.underrun_frames++;
        }
        // During an underrun last_output keeps its value while the gain sinks, so the sound fades
        // out instead of clicking, and fades back in afterwards.
        if (s->output_gain < target_gain)
            s->output_gain = std::min(s->output_gain + g_step, target_gain);
        else if (s->output_gain > target_gain)
            s->output_gain = std::max(s->output_gain - g_step, target_gain);
        for (int c = 0; c < ch; c++)
            out[i * ch + c] = to_s16(double(s->last_output[c]) * s->output_gain);
    }
    s->stats.frames_pulled += uint64_t(frames);
    return frames;
}

// Measures the fill at the time of the call, whereas stats.last_fill_ms is from the start of the
// last pull.
double rab_fill_ms(const RabState* s) {
    if (!s || !(s->config.input_rate > 0.0)) return 0.0;
    return std::max(fill_frames(s), 0.0) * 1000.0 / s->config.input_rate;
}

void rab_get_stats(const RabState* s, RabStats* stats) {
    if (s && stats) *stats = s->stats;
}

}  // extern "C"
