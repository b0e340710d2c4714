/* How a run ends: the process-wide handlers for interrupts, aborts and
 * native faults, the fatal stop every runtime module calls when the guest or
 * a device reaches a state it cannot continue from, and the last-run report
 * (psx_last_run_report.json in the working folder) left by every end. */
#ifndef BRANTOVEX_DIAGNOSTICS_CRASH_TRACE_H
#define BRANTOVEX_DIAGNOSTICS_CRASH_TRACE_H

#include <stdint.h>

#include "platform/crash_signals.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first fatal reason; null until a fatal stop, abort or native fault.
 * Read by the freeze watchdog without a lock. */
extern const char* volatile g_psx_fatal_reason;

/* Installs the signal handlers and the exit handler; returns the result of
 * registering the exit handler (0 on success). Called once, early. */
int psx_crash_trace_install_handlers(void);

/* Names what ended the run ("sdl_window_close", "tcp_quit", ...). The
 * pointer is kept; null is ignored; the last setter wins. */
void psx_crash_trace_set_exit_origin(const char* word);
const char* psx_crash_trace_exit_origin(void);

/* Builds the report and writes it over psx_last_run_report.json. `fault`
 * adds the native fault's section. Returns the report's length, 0 if it
 * could not be written. Safe to call from a signal handler. */
int psx_crash_trace_dump(const char* reason, const PsxFaultInfo* fault);

/* The handlers themselves, for the platform layer and for tests. */
void psx_soft_exit_handler(int sig);
void psx_signal_handler(int sig);
void psx_fault_handler(const PsxFaultInfo* fault);
void psx_atexit_handler(void);

/* Copies up to `len` bytes of guest memory at `guest_addr` without side
 * effects (RAM or scratchpad only); returns the bytes copied. */
uint32_t crash_peek_guest(uint32_t guest_addr, void* dst, uint32_t len);

/* Writes the report once, then ends the process with exit status 1.
 * "(fatal)" stands for a null reason. Never returns. */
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
