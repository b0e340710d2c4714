// Start-up timing marks on a monotonic clock.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/boot_timing.h"

namespace {

using Clock = std::chrono::steady_clock;

struct BootTiming {
    int state = 0;  // 0 undecided, 1 off, 2 on
    Clock::time_point first, previous;
} g_timing;

// Just the first character counts: "0" and "01" are off, "1" and "yes" are on.
bool on_value(const char* v) { return v && *v && *v != '0'; }

// A non-empty PSX_LAUNCHER_BOOT_TIMING decides alone, so "0" there wins over ZIR_BOOT_TIMING=1.
bool timing_wanted() {
    const char* launcher = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (launcher && *launcher) return on_value(launcher);
    return on_value(std::getenv("ZIR_BOOT_TIMING"));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

extern "C" {

void launcher_boot_timing_mark(const char* label) {
    // The environment is read at the first mark and the answer kept. That mark also starts both
    // clocks, so its own line shows times near zero.
    if (g_timing.state == 0) {
        g_timing.state = timing_wanted() ? 2 : 1;
        g_timing.first = g_timing.previous = Clock::now();
    }
    if (g_timing.state != 2) return;
    const Clock::time_point now = Clock::now();
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n",
                 ms(now - g_timing.previous), ms(now - g_timing.first),
                 label && *label ? label : "?");
    std::fflush(stderr);
    g_timing.previous = now;
}

}  // extern "C"
