// When each blended present of a source interval goes out, and with what
// weight; and which vertical blanks bring a new guest frame.
#include "render/gl/gl_interp_schedule.h"

#include <algorithm>
#include <cmath>

namespace {

// Lays a grid of present slots over each source interval and turns guest flips into weight
// windows. A begin call places the interval and its window; next hands out the slots inside it one
// by one, while due and consume let another caller take slots from the same grid through
// next_present. The flip tracker counts blanks separately and supplies a window that a begin call
// can take. State lives in the caller's structs, and a reset schedule yields no slots.
bool rates_usable(double frequency, double source_hz, double target_hz) {
    if (!(frequency > 0.0) || !std::isfinite(source_hz) || !std::isfinite(target_hz)) return false;
    if (source_hz < 1.0 || source_hz > target_hz || source_hz > 1000.0 || target_hz > 1000.0)
        return false;
    return frequency / source_hz >= 1.0 && frequency / target_hz >= 1.0;
}

}  // namespace

extern "C" {

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
    *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, double now,
                                             double frequency, double source_hz, double target_hz,
                                             double weight_lo, double weight_hi) {
    if (!rates_usable(frequency, source_hz, target_hz)) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double p = frequency / target_hz, f = frequency / source_hz;
    // A guest that kept its cadence continues the slot grid; a stall of more
    // than four intervals starts afresh.
    if (s->anchor > 0.0 && s->anchor <= now + f && now <= s->anchor + 4.0 * f) {
        // Starting from the anchor rather than from now stops late calls from adding up to drift.
        // At 1,000,000 ticks per second, 50 Hz source and 100 Hz target, a start at 100000 ends at
        // 120000 with slots at 110000 and 120000; a next call at 120300 still starts at 120000.
        s->start = s->anchor;
        s->end = s->anchor + f;
    } else {
        s->start = now;
        s->end = now + f;
        s->next_present = now + p;
    }
    s->anchor = s->end;
    s->present_period = p;
    if (weight_lo > 0.0) {
        s->weight_start = std::min(weight_lo, 1.0);
        s->weight_end =
            weight_hi > 0.0 ? std::max(std::min(weight_hi, 1.0), s->weight_start) : s->weight_start;
    } else {
        s->weight_start = 0.0;
        s->weight_end = weight_hi > 0.0 ? std::min(weight_hi, 1.0) : 0.0;
    }
    // Missed slots are dropped, keeping the grid's phase.
    if (now >= s->next_present + p) s->next_present += std::floor((now - s->next_present) / p) * p;
    return 1;
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, double now, double frequency,
                                       double source_hz, double target_hz) {
    return frame_interpolation_schedule_begin_phase(s, now, frequency, source_hz, target_hz, 0.0,
                                                    1.0);
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, double now,
                                      uint64_t* slot_time, double* weight) {
    // The half tick absorbs rounding from repeated addition, so a slot that should fall exactly on
    // the end isn't lost.
    if (!(s->present_period > 0.0) || s->next_present > s->end + 0.5) return 0;
    const double slot = s->next_present;
    s->next_present += s->present_period;
    // A late slot is weighted by the current time: in an interval from 120000 to 140000 with
    // window 0.5 to 1, the slot at 130000 gives 0.75, but 0.875 if it is already 135000.
    const double t = std::min(std::max(now, slot), s->end);
    const double span = s->end - s->start;
    const double f = span > 0.0 ? std::clamp((t - s->start) / span, 0.0, 1.0) : 1.0;
    if (slot_time) *slot_time = uint64_t(t + 0.5);
    if (weight) *weight = s->weight_start + (s->weight_end - s->weight_start) * f;
    return 1;
}

int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, double now, double limit,
                                     uint64_t* due) {
    const double p = s->present_period;
    if (!(p > 0.0) || !(s->next_present > 0.0)) return 0;
    while (s->next_present + p <= now && s->next_present + p <= limit) s->next_present += p;
    // The slot stays due until it is consumed. With next_present 110000, period 10000, now 135000
    // and a later limit, the skipping above stops at 130000.
    if (s->next_present > now || s->next_present > limit) return 0;
    if (due) *due = uint64_t(s->next_present + 0.5);
    return 1;
}

void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s) {
    if (s->present_period > 0.0) s->next_present += s->present_period;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
    return s->end > 0.0 ? uint64_t(s->end + 0.5) : 0;
}

void frame_flip_tracker_reset(FrameFlipTracker* t) { *t = FrameFlipTracker{0, 1, 0}; }

int frame_flip_is_new_frame(int geometry_changed, int no_capture, int dirty, int x, int y,
                            int last_x, int last_y) {
    return geometry_changed || no_capture || dirty || x != last_x || y != last_y;
}

uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int new_frame, double* weight_lo,
                                   double* weight_hi) {
    if (t->period == 0) t->period = 1;
    // The blanks counted since the last flip become the period: a flip, one repeat and another
    // flip give 2.
    if (new_frame) {
        // The first flip has no blank count behind it to measure.
        if (t->flips != 0) t->period = t->count == 0 ? 1 : std::min(t->count, 4u);
        // Wrapping to 0 would make a later flip look like the first and skip its measurement.
        if (t->flips != UINT32_MAX) t->flips++;
    }
    const double p = double(t->period);
    if (new_frame || t->count == 0) {
        *weight_lo = 0.0;
        *weight_hi = 1.0 / p;
        t->count = 1;
        return 0;
    }
    // With period 2 the first repeat spans 0.5 to 1; blanks beyond the period get 1 to 1, which
    // holds the end of the blend.
    const uint32_t before = t->count;
    *weight_lo = std::min(before / p, 1.0);
    *weight_hi = std::min((before + 1) / p, 1.0);
    if (t->count < 65535) t->count++;
    return before;
}

}  // extern "C"
