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

void debug_server_poll(void);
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
