/* The pure timing of temporal blending: the present schedule of one source
 * interval and the flip tracker that turns guest frame flips into blend
 * weight windows. No GL, no clock: times are passed in counter ticks. */
#ifndef BRANTOVEX_RENDER_GL_GL_INTERP_SCHEDULE_H
#define BRANTOVEX_RENDER_GL_GL_INTERP_SCHEDULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Times in performance-counter ticks. */
typedef struct FrameInterpolationSchedule {
    double anchor;         /* end of the last interval begun */
    double next_present;   /* the next present slot */
    double start, end;     /* the current source interval */
    double present_period; /* ticks between slots */
    double weight_start, weight_end;
} FrameInterpolationSchedule;

typedef struct FrameFlipTracker {
    uint32_t count;  /* vertical blanks since the last flip, its own counting 1 */
    uint32_t period; /* vertical blanks per guest frame, 1..4 */
    uint32_t flips;  /* flips seen, saturating */
} FrameFlipTracker;

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
/* 1 when the interval begun at `now` is scheduled; 0 (and a reset) when the
 * frequency or a rate cannot make one. */
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, double now,
                                             double frequency, double source_hz, double target_hz,
                                             double weight_lo, double weight_hi);
int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, double now, double frequency,
                                       double source_hz, double target_hz);
/* 1 with the next slot's time and weight; 0 when the interval has none left. */
int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, double now,
                                      uint64_t* slot_time, double* weight);
/* 1 with the slot due at `now` (not later than `limit`), late ones skipped. */
int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, double now, double limit,
                                     uint64_t* due);
void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s);
/* The interval's end in whole ticks; 0 when none. */
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

void frame_flip_tracker_reset(FrameFlipTracker* t);
int frame_flip_is_new_frame(int geometry_changed, int no_capture, int dirty, int x, int y,
                            int last_x, int last_y);
/* Advances one vertical blank and writes its weight window; returns the
 * blanks counted since the flip before this one (0 on a flip). */
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int new_frame, double* weight_lo,
                                   double* weight_hi);

#ifdef __cplusplus
}
#endif

#endif
