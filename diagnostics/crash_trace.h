/* The fatal stop every runtime module calls when the guest or a device
 * reaches a state it cannot continue from. */
#ifndef BRANTOVEX_DIAGNOSTICS_CRASH_TRACE_H
#define BRANTOVEX_DIAGNOSTICS_CRASH_TRACE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints the reason ("(fatal)" when null) and ends the process with exit
 * status 1. Never returns. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void psx_fatal_halt(const char* reason);

#ifdef __cplusplus
}
#endif

#endif
