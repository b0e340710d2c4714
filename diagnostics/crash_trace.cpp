#include "diagnostics/crash_trace.h"

#include <cstdio>
#include <cstdlib>

extern "C" void psx_fatal_halt(const char* reason) {
    std::fprintf(stderr, "FATAL: %s\n", reason && *reason ? reason : "(fatal)");
    std::fflush(stderr);
    std::exit(1);
}
