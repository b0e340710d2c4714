// What the MDEC uses of its neighbours, for tests that link it alone: the
// guest clock, which a test sets by hand, and the fatal stop, which prints
// its reason and ends the process with status 1 as the real one does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/crash_trace.h"

extern "C" {

uint64_t psx_cycle_count = 0;
uint32_t g_psx_clock_events_moved;
uint64_t g_psx_port_lazy_until;
uint64_t g_psx_port_horizon;
uint32_t g_psx_clock_asks;
uint32_t g_psx_port_write_moves_nothing;

void psx_fatal_halt(const char* reason) {
    std::fprintf(stderr, "FATAL: %s\n", reason ? reason : "(fatal)");
    std::fflush(stderr);
    std::exit(1);
}
}
