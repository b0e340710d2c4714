// Stand-in for the freeze watchdog (diagnostics, freeze_heartbeat), which
// is not built yet: no fatal freeze dump is written. Delete this file when
// the watchdog provides it.
#include "diagnostics/freeze_heartbeat.h"

extern "C" void freeze_heartbeat_fatal_dump(const char*) {}
