// Stand-in for the freeze watchdog's start and pause, which are not built
// yet: quiet. Delete this file when the watchdog is built.
#include "diagnostics/freeze_heartbeat.h"

extern "C" {
void freeze_heartbeat_start(const char*) {}
void freeze_heartbeat_set_paused(int) {}
}
