// The degraded-state reason of background compilation, its own object so
// that the crash report reads it without pulling in the compile machinery.
// The first reason recorded stays for the rest of the process.
#include <cstdarg>
#include <cstdio>

#include "overlays/autocompile_internal.h"

namespace {
struct DegradedState {
    char s_degraded[600];
};
DegradedState s;
}  // namespace

void autocompile_set_degraded(const char* format, ...) {
    if (s.s_degraded[0] != 0) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(s.s_degraded, sizeof s.s_degraded, format, ap);
    va_end(ap);
}

void autocompile_degraded_clear() { s.s_degraded[0] = 0; }

extern "C" const char* autocompile_degraded_reason(void) {
    return s.s_degraded[0] ? s.s_degraded : nullptr;
}
