#include "platform/host_time.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr uint32_t kMaxSleepMs = 1000000;

// Sleeps until an absolute monotonic deadline, so an interrupted sleep
// resumes for the remaining time rather than starting over.
void sleep_ns(uint64_t ns) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    uint64_t total = uint64_t(deadline.tv_nsec) + ns;
    deadline.tv_sec += time_t(total / 1000000000ull);
    deadline.tv_nsec = long(total % 1000000000ull);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

extern "C" uint64_t psx_host_mono_ms(void) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

extern "C" void psx_host_sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    if (ms > kMaxSleepMs) ms = kMaxSleepMs;
    sleep_ns(uint64_t(ms) * 1000000ull);
}

extern "C" void psx_host_sleep_micros(uint32_t us) {
    if (us == 0) return;
    sleep_ns(uint64_t(us) * 1000ull);
}
