// The freeze watchdog's fatal dump for tests that link the diagnostics
// without the devices and the frontend it reads: no dump.
#include "diagnostics/freeze_heartbeat.h"

extern "C" void freeze_heartbeat_fatal_dump(const char*) {}
