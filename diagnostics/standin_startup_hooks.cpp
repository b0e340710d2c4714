// Stand-in for the freeze watchdog start the start-up calls, which is not
// built yet: quiet. Delete this file when it is built.
#include "diagnostics/freeze_heartbeat.h"

extern "C" {
void freeze_heartbeat_start(const char*) {}
}
