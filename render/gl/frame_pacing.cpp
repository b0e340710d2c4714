// The frame pacer. Sleeps in whole milliseconds while two or more remain and
// spins on the counter for the rest, so the frame edge is as exact as the
// counter without burning a core for the whole frame.
#include "render/gl/frame_pacing.h"

#include "platform/host_time.h"
#include "platform/perf_counter.h"

namespace {

uint64_t host_now(void*) { return psx_perf_counter(); }
uint64_t host_frequency(void*) { return psx_perf_frequency(); }
void host_sleep(void*, uint32_t ms) { psx_host_sleep_ms(ms); }

const FramePacerClock kHostClock = {host_now, host_frequency, host_sleep, nullptr};

}  // namespace

extern "C" {

uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency,
                               uint64_t cap_ticks) {
    if (now >= deadline || frequency == 0) return 0;
    uint64_t left = deadline - now;
    if (cap_ticks < left) left = cap_ticks;
    const uint64_t m = left * 1000 / frequency;
    return m > 1 ? m - 1 : 0;
}

void frame_pacer_wait_on(uint64_t* deadline, double period_ms, const FramePacerClock* clock) {
    if (!deadline || !clock) return;
    const uint64_t f = clock->frequency(clock->ctx);
    const double ticks = period_ms > 0.0 ? period_ms / 1000.0 * double(f) : 0.0;
    const uint64_t period = uint64_t(ticks);
    uint64_t now = clock->now(clock->ctx);
    const uint64_t d = *deadline;
    // Not started, or so far behind (a load, a menu, a debugger) that
    // catching up would run a burst of frames unpaced: restart the grid.
    if (d == 0 || now >= d + 12 * period) {
        *deadline = now + period;
        return;
    }
    // Late by less than that: keep the grid so the next frames catch up.
    if (now >= d) {
        *deadline = d + period;
        return;
    }
    for (;;) {
        const uint64_t ms = frame_pacing_sleep_ms(now, d, f, period);
        if (ms == 0) break;
        clock->sleep_ms(clock->ctx, uint32_t(ms));
        now = clock->now(clock->ctx);
    }
    while (now < d) now = clock->now(clock->ctx);
    *deadline = d + period;
}

void frame_pacer_wait(uint64_t* deadline, double period_ms) {
    frame_pacer_wait_on(deadline, period_ms, &kHostClock);
}

}  // extern "C"
