/* The process-wide handlers for interrupts, aborts and native faults, and
 * the last-run report (psx_last_run_report.json in the working folder) left
 * by every end of a run. */
#ifndef BRANTOVEX_REPORTS_CRASH_HANDLERS_H
#define BRANTOVEX_REPORTS_CRASH_HANDLERS_H

#include <stdint.h>

#include "diagnostics/crash_trace.h"
#include "platform/crash_signals.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the signal handlers and the exit handler and attaches the reports
 * to the fatal stop; returns the result of registering the exit handler (0
 * on success). Called once, early. */
int psx_crash_trace_install_handlers(void);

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

#ifdef __cplusplus
}
#endif

#endif
