/* Entry points of the loopback debug server that the rest of the runtime
 * calls. The normal start-up never starts the server: a poll returns at once
 * and the status says it is not listening. */
#ifndef BRANTOVEX_REPORTS_DEBUG_SERVER_H
#define BRANTOVEX_REPORTS_DEBUG_SERVER_H

#include <stdint.h>

#include "diagnostics/debug_server_hooks.h"
#include "runtime/core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_set_cpu(CPUState* cpu);
/* Fills each pointer given: listening (1 when a listening socket exists),
 * its port, and the last start error. */
void debug_server_get_status(int* listening, unsigned* port, int* last_error);

/* Starts the loopback server on 127.0.0.1:port (4370 when port <= 0): the
 * I/O thread and the phase sampler. Only tools and tests call it. */
void debug_server_init(int port);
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

#ifdef __cplusplus
}
#endif

#endif
