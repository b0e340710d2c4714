/* The freeze watchdog: a thread that reports a runtime that stopped making
 * progress. Modal menus pause its judgement while they wait for the
 * player. */
#ifndef BRANTOVEX_DIAGNOSTICS_FREEZE_HEARTBEAT_H
#define BRANTOVEX_DIAGNOSTICS_FREEZE_HEARTBEAT_H

#ifdef __cplusplus
extern "C" {
#endif

void freeze_heartbeat_start(const char* name);
/* 1 pauses, 0 resumes. */
void freeze_heartbeat_set_paused(int paused);
void freeze_heartbeat_fatal_dump(const char* reason);

#ifdef __cplusplus
}
#endif

#endif
