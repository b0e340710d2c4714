// The fatal stop. The report it writes and the debug server it may wait on
// sit above the recorders and are reached through what they attached.
#include "diagnostics/crash_trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/debug_server_hooks.h"
#include "platform/host_time.h"
#include "platform/take_set_slots.h"

const char* volatile g_psx_fatal_reason;

namespace {

const char* volatile s_exit_origin = "unknown";
std::atomic<int> s_halted{0};

int no_dump(const char*, const PsxFaultInfo*) { return 0; }
void no_fatal_dump(const char*) {}
int no_server(unsigned*) { return 0; }

CrashTraceReports s_reports = {no_dump, no_fatal_dump, no_server};

}  // namespace

extern "C" void psx_crash_trace_set_exit_origin(const char* word) {
    if (word) s_exit_origin = word;
}

extern "C" const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

extern "C" void psx_crash_trace_attach_reports(const CrashTraceReports* part) {
    take_set_slots(s_reports, part);
}

extern "C" int psx_crash_trace_report(const char* reason) {
    return s_reports.dump(reason, nullptr);
}

extern "C" int psx_crash_trace_halting(void) { return s_halted.load(); }

extern "C" void psx_fatal_halt(const char* reason) {
    const char* why = reason ? reason : "(fatal)";
    if (s_halted.exchange(1) != 0) {
        // A second stop, perhaps from inside the first one's exit: end now,
        // keeping the first report.
        _exit(1);
    }
    g_psx_fatal_reason = why;
    s_reports.dump(why, nullptr);
    s_reports.fatal_dump(why);

    unsigned port = 0;
    if (!s_reports.server_listening(&port)) {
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
