/* Entry points of the loopback debug server that the rest of the runtime
 * calls. The normal start-up never starts the server: a poll returns at once
 * and the status says it is not listening. */
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_SERVER_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_SERVER_H

#include <stdint.h>

#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The one guest CPU context, null until the program entry publishes it. */
extern CPUState* debug_cpu_ptr;

void debug_server_set_cpu(CPUState* cpu);
/* Fills each pointer given: listening (1 when a listening socket exists),
 * its port, and the last start error. */
void debug_server_get_status(int* listening, unsigned* port, int* last_error);

/* Starts the loopback server on 127.0.0.1:port (4370 when port <= 0): the
 * I/O thread and the phase sampler. Only tools and tests call it. */
void debug_server_init(int port);
/* Runs at most one pending request on the calling (emulation) thread. */
void debug_server_poll(void);
/* Stops the I/O thread and closes the listening socket; safe when never
 * started. */
void debug_server_shutdown(void);
int debug_server_is_connected(void);
uint64_t debug_server_get_tcp_stall_ms(void);
int debug_server_get_tcp_drops(void);
/* Guest ra and sp of the published CPU context, 0 while none. */
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

/* Test seams: the command table the poll searches (null restores the
 * built-in one), the wait for a request line, and the wait for the
 * emulation thread before answering busy. */
struct DebugCommand;
void debug_server_set_commands(const struct DebugCommand* table);
void debug_server_set_timeouts(int recv_ms, int busy_ms);
/* Bus hooks of the server's recorders: empty while the server is not built;
 * the RAM-read watch records only while the server sets the flag. */
extern int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t size);
/* Told the key of every routine a BIOS dispatcher runs from its table. */
void debug_server_trace_dispatch(uint32_t key);

#ifdef __cplusplus
}
#endif

#endif
