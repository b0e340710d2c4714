// Stand-in for the diagnostics the start-up calls that are not built yet
// (freeze watchdog start, debug server shutdown): all
// quiet. Delete this file when they are built.
#include "host/startup_neighbours.h"

extern "C" {
void freeze_heartbeat_start(const char*) {}
void debug_server_shutdown(void) {}
}
