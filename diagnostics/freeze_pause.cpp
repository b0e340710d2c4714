// The frontend's modal menus pause the freeze watchdog's judgement. Apart
// from the watchdog's thread so that frontend tests may record the calls.
#include "diagnostics/freeze_heartbeat.h"
#include "diagnostics/freeze_watchdog_internal.h"

extern "C" int freeze_heartbeat_set_paused(int paused) {
    const int v = paused ? 1 : 0;
    g_freeze_watchdog.s_wedge_classification_paused.store(v);
    return v;
}
