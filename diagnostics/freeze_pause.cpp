// The frontend's modal menus pause the freeze watchdog's judgement. Apart
// from the watchdog's thread so that frontend tests may record the calls,
// and below it so that the frontend calls nothing above itself.
#include <atomic>

#include "diagnostics/freeze_heartbeat.h"

namespace {

std::atomic<int> s_paused{0};

}  // namespace

extern "C" int freeze_heartbeat_set_paused(int paused) {
    const int v = paused ? 1 : 0;
    s_paused.store(v);
    return v;
}

extern "C" int freeze_heartbeat_paused(void) { return s_paused.load(); }
