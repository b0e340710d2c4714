/* Whether a C compiler is on the search path: the overlay compile command
 * and the BIOS module build fall back on it when no compiler is named. */
#ifndef BRANTOVEX_PLATFORM_COMPILER_PROBE_H
#define BRANTOVEX_PLATFORM_COMPILER_PROBE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when gcc, cc or clang can be opened in a folder of PATH. Probed once;
 * the answer is kept until the probe is reset. */
int host_compiler_on_path(void);
void host_compiler_probe_reset(void);

#ifdef __cplusplus
}
#endif

#endif
