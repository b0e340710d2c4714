#include "diagnostics/debug_server.h"

#include "diagnostics/starvation_ring.h"

// The server itself is not built yet. With it never started, a poll only
// gives the starvation watchdog its heartbeat.
CPUState* debug_cpu_ptr;

extern "C" void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }

extern "C" void debug_server_get_status(int* listening, unsigned* port, int* last_error) {
    if (listening) *listening = 0;
    if (port) *port = 0;
    if (last_error) *last_error = 0;
}

extern "C" void debug_server_poll(void) { starvation_watchdog_heartbeat(); }
extern "C" void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}

extern "C" {
int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_dispatch(uint32_t) {}
}
