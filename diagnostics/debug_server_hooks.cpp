/*
 * Forwards the poll and the exit call through two function pointers that hold an empty function
 * while nothing is attached, so neither call needs a null test before it jumps.
 */
#include "diagnostics/debug_server_hooks.h"

#include "diagnostics/starvation_ring.h"

namespace {

void nothing_pending() {}

void (*s_run_pending)() = nothing_pending;
void (*s_shutdown)() = nothing_pending;

}  // namespace

extern "C" {

CPUState* debug_cpu_ptr;

void debug_server_poll(void) {
    starvation_watchdog_heartbeat();
    s_run_pending();
}

void debug_server_attach_poll(void (*run_pending)(void)) {
    s_run_pending = run_pending ? run_pending : nothing_pending;
}

void debug_server_exit(void) { s_shutdown(); }

void debug_server_attach_exit(void (*shutdown)(void)) {
    s_shutdown = shutdown ? shutdown : nothing_pending;
}

}  // extern "C"
