/* The freeze watchdog: a heartbeat thread that reports when the emulation
 * stops making progress. Not built yet; diagnostics/standin_startup_hooks.cpp
 * and diagnostics/standin_freeze_heartbeat.cpp keep it quiet. */
#ifndef BRANTOVEX_DIAGNOSTICS_FREEZE_HEARTBEAT_H
#define BRANTOVEX_DIAGNOSTICS_FREEZE_HEARTBEAT_H

#ifdef __cplusplus
extern "C" {
#endif

void freeze_heartbeat_start(const char* name);
void freeze_heartbeat_fatal_dump(const char* reason);

#ifdef __cplusplus
}
#endif

#endif
