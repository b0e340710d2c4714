/* The frame pacer: one deadline on the performance counter, advanced by
 * exactly one period per call, so the long-term rate is exact while single
 * frames may be late. Main thread only; the deadline belongs to its caller. */
#ifndef BRANTOVEX_RENDER_GL_FRAME_PACING_H
#define BRANTOVEX_RENDER_GL_FRAME_PACING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Waits until *deadline when it lies ahead, then advances it by one period;
 * a deadline of 0 or one more than twelve periods behind restarts the grid at
 * now + period without waiting. */
void frame_pacer_wait(uint64_t* deadline, double period_ms);

/* Milliseconds to sleep before spinning: 0 when now >= deadline or the
 * frequency is 0; else m = min(cap_ticks, deadline - now) * 1000 / frequency
 * and m - 1 when m > 1, else 0. */
uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency,
                               uint64_t cap_ticks);

/* The clock the pacer reads and sleeps on. The default is the host's
 * performance counter and millisecond sleep; tests put a simulated one in. */
typedef struct FramePacerClock {
    uint64_t (*now)(void* ctx);
    uint64_t (*frequency)(void* ctx);
    void (*sleep_ms)(void* ctx, uint32_t ms);
    void* ctx;
} FramePacerClock;

void frame_pacer_wait_on(uint64_t* deadline, double period_ms, const FramePacerClock* clock);

#ifdef __cplusplus
}
#endif

#endif
