// The handlers that decide how a run ends, and the fatal stop. Handlers
// that run on a signal do only what is safe there: the report is written
// with pre-allocated buffers and plain write(2), then the process ends with
// _exit or with the signal's default action.
#include "diagnostics/crash_trace.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/crash_report_internal.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/freeze_heartbeat.h"
#include "platform/host_time.h"
#include "platform/proc_maps.h"

const char* volatile g_psx_fatal_reason;

namespace {

const char* volatile s_exit_origin = "unknown";
std::atomic<int> s_halted{0};
std::atomic<int> s_installed{0};
char s_signal_reason[64];

void set_fatal_reason_once(const char* reason) {
    if (!g_psx_fatal_reason) g_psx_fatal_reason = reason;
}

}  // namespace

extern "C" void psx_crash_trace_set_exit_origin(const char* word) {
    if (word) s_exit_origin = word;
}

extern "C" const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

extern "C" void psx_soft_exit_handler(int sig) {
    psx_crash_trace_set_exit_origin(sig == SIGINT    ? "signal_sigint"
                                    : sig == SIGTERM ? "signal_sigterm"
                                                     : "signal_soft");
    // A report being written when the signal came finishes first; the run
    // ends on its own path then.
    if (crash_report_busy()) return;
    // A fatal stop already on its way out keeps its exit status.
    if (s_halted.load()) _exit(1);
    if (!g_psx_fatal_reason) {
        crash_report_set_in_signal(true);
        psx_crash_trace_dump("atexit", nullptr);
    }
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
    // Found now, outside any handler: the program's own code bounds.
    psx_own_image_prepare();
    psx_crash_signals_install(psx_soft_exit_handler, psx_signal_handler, psx_fault_handler);
    return std::atexit(psx_atexit_handler);
}

extern "C" void psx_fatal_halt(const char* reason) {
    const char* why = reason ? reason : "(fatal)";
    if (s_halted.exchange(1) != 0) {
        // A second stop, perhaps from inside the first one's exit: end now,
        // keeping the first report.
        _exit(1);
    }
    g_psx_fatal_reason = why;
    psx_crash_trace_dump(why, nullptr);
    freeze_heartbeat_fatal_dump(why);

    int listening = 0;
    unsigned port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    if (!listening) {
        // The reason also goes to standard error, where a player or a test
        // runner sees it without opening the report.
        std::fprintf(stderr, "FATAL: %s\n", why);
        std::fflush(stderr);
        std::exit(1);
    }

    std::fprintf(
        stderr,
        "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for "
        "post-mortem ring queries.\n",
        why, int(port));
    std::fflush(stderr);
    for (;;) {
        debug_server_poll();
        psx_host_sleep_ms(1);
    }
}
