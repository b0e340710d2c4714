/* The launcher as the program start-up sees it: the boot-timing marks. */
#ifndef BRANTOVEX_LAUNCHER_LAUNCHER_H
#define BRANTOVEX_LAUNCHER_LAUNCHER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void launcher_boot_timing_mark(const char* name);

#ifdef __cplusplus
}
#endif

#endif
