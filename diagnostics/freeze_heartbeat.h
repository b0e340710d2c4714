/* The freeze watchdog: a thread that samples the main thread's progress
 * every 100 ms, rewrites psx_freeze_heartbeat.json, and writes a freeze
 * dump (psx_freeze_dump_<backend>_<epoch>_<seq>.json) when the guest stops
 * making progress. Modal menus pause its judgement while they wait for the
 * player. */
#ifndef BRANTOVEX_DIAGNOSTICS_FREEZE_HEARTBEAT_H
#define BRANTOVEX_DIAGNOSTICS_FREEZE_HEARTBEAT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Once per process, on the thread to watch: 1 when the watchdog runs (or
 * already ran), 0 when its thread could not start. */
int freeze_heartbeat_start(const char* backend);
/* 1 pauses, 0 resumes; returns the stored value. */
int freeze_heartbeat_set_paused(int paused);
/* 1 while paused; the watchdog's thread reads it. */
int freeze_heartbeat_paused(void);
/* Once per process: a dump of kind "fatal" (the reason itself is not
 * written). */
void freeze_heartbeat_fatal_dump(const char* reason);
/* 1 when "psx_freeze_dump_<backend>_<epoch>_<seq>.json" fits in `size`. */
int freeze_dump_format_path(char* buf, size_t size, const char* backend, long long epoch,
                            uint32_t seq);

#ifdef __cplusplus
}
#endif

#endif
