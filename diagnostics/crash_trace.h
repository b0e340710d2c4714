/* How a run ends, as every runtime module sees it: the fatal stop called when
 * the guest or a device reaches a state it cannot continue from, the first
 * fatal reason and the word naming what ended the run. The reports that a
 * stop writes sit at the top (reports/crash_handlers.h) and are
 * attached when the crash handlers are installed. */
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

/* Names what ended the run ("sdl_window_close", "tcp_quit", ...). The
 * pointer is kept; null is ignored; the last setter wins. */
void psx_crash_trace_set_exit_origin(const char* word);
const char* psx_crash_trace_exit_origin(void);

/* What a fatal stop asks of the reports above it. Fields left NULL keep what
 * they hold; until the reports attach, a stop writes nothing and finds no
 * debug server listening. */
typedef struct CrashTraceReports {
    /* Writes the last-run report; its length, 0 if not written. */
    int (*dump)(const char* reason, const PsxFaultInfo* fault);
    /* The freeze watchdog's dump of kind "fatal". */
    void (*fatal_dump)(const char* reason);
    /* 1 when the debug server listens, with its port. */
    int (*server_listening)(unsigned* port);
} CrashTraceReports;
void psx_crash_trace_attach_reports(const CrashTraceReports* part);

/* Writes the last-run report through the attached reports; its length, 0
 * when none is attached or it could not be written. */
int psx_crash_trace_report(const char* reason);

/* 1 once a fatal stop is on its way out. */
int psx_crash_trace_halting(void);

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
