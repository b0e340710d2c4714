/* Boot-timing marks: with PSX_LAUNCHER_BOOT_TIMING (or ZIR_BOOT_TIMING) on,
 * each mark prints its time since the previous mark and since the first to
 * standard error. Start-up and the launcher both mark their steps. */
#ifndef BRANTOVEX_PLATFORM_BOOT_TIMING_H
#define BRANTOVEX_PLATFORM_BOOT_TIMING_H

#ifdef __cplusplus
extern "C" {
#endif

void launcher_boot_timing_mark(const char* name);

#ifdef __cplusplus
}
#endif

#endif
