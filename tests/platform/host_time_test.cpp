#include <gtest/gtest.h>

#include "platform/host_time.h"

namespace {

// Lower bounds only: a loaded machine may oversleep, never undersleep.
TEST(HostTime, SleepsAtLeastTheAskedTimeOnAMonotonicClock) {
    uint64_t start = psx_host_mono_ms();
    psx_host_sleep_ms(0);
    psx_host_sleep_ms(5);
    uint64_t after_ms = psx_host_mono_ms();
    EXPECT_GE(after_ms - start, 5u);
    psx_host_sleep_micros(3000);
    EXPECT_GE(psx_host_mono_ms() - after_ms, 3u);
}

}  // namespace
