// The handlers that decide how a run ends. Handlers that run on a signal do
// only what is safe there: the report is written with pre-allocated buffers
// and plain write(2), then the process ends with _exit or with the signal's
// default action.
#include "reports/crash_handlers.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "diagnostics/freeze_heartbeat.h"
#include "reports/crash_report_internal.h"
#include "reports/debug_server.h"
#include "platform/proc_maps.h"
#include "runtime/devices/sio/memcard.h"

namespace {

std::atomic<int> s_installed{0};
char s_signal_reason[64];

void set_fatal_reason_once(const char* reason) {
    if (!g_psx_fatal_reason) g_psx_fatal_reason = reason;
}

int server_listening(unsigned* port) {
    int listening = 0;
    debug_server_get_status(&listening, port, nullptr);
    return listening;
}

}  // namespace

extern "C" void psx_soft_exit_handler(int sig) {
    // A closed terminal and the quit key are this platform's console close
    // and break events.
    psx_crash_trace_set_exit_origin(sig == SIGINT    ? "signal_sigint"
                                    : sig == SIGTERM ? "signal_sigterm"
                                    : sig == SIGHUP  ? "console_close"
                                    : sig == SIGQUIT ? "console_ctrl_break"
                                                     : "signal_soft");
    // A report being written when the signal came finishes first; the run
    // ends on its own path then.
    if (crash_report_busy()) return;
    // A fatal stop already on its way out keeps its exit status.
    if (psx_crash_trace_halting()) _exit(1);
    if (!g_psx_fatal_reason) {
        crash_report_set_in_signal(true);
        psx_crash_trace_dump("atexit", nullptr);
    }
    // Cards wait in memory until the guest's writes stop; an interrupted
    // run still leaves them on disk, as every exit does.
    memcard_flush_all();
    _exit(0);
}

extern "C" void psx_signal_handler(int sig) {
    // "signal_%d" without stdio.
    char digits[12];
    int n = 0;
    unsigned v = sig < 0 ? 0u : unsigned(sig);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 11);
    int k = 0;
    for (const char* p = "signal_"; *p; ++p) s_signal_reason[k++] = *p;
    while (n) s_signal_reason[k++] = digits[--n];
    s_signal_reason[k] = 0;

    crash_report_set_in_signal(true);
    psx_crash_trace_dump(s_signal_reason, nullptr);
    set_fatal_reason_once(s_signal_reason);
    psx_crash_signals_reraise(sig);
}

extern "C" void psx_fault_handler(const PsxFaultInfo* fault) {
    crash_report_set_in_signal(true);
    psx_crash_trace_dump("seh", fault);
    set_fatal_reason_once("seh");
}

extern "C" void psx_atexit_handler(void) {
    // A fatal path has written its report already.
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
}

extern "C" int psx_crash_trace_install_handlers(void) {
    if (s_installed.exchange(1) != 0) return 0;
    // From now on a fatal stop writes the report and the freeze watchdog's
    // dump, and stays on a listening debug server.
    const CrashTraceReports reports = {psx_crash_trace_dump, freeze_heartbeat_fatal_dump,
                                       server_listening};
    psx_crash_trace_attach_reports(&reports);
    // Found now, outside any handler: the program's own code bounds.
    psx_own_image_prepare();
    psx_crash_signals_install(psx_soft_exit_handler, psx_signal_handler, psx_fault_handler);
    return std::atexit(psx_atexit_handler);
}
