/* What the runtime calls of the debug server: the published CPU context,
 * the poll at safe points and the bus's hooks. They live below the server,
 * which sits at the top and attaches its work to them when the program that
 * holds it starts; while nothing is attached a poll only beats the
 * starvation watchdog's heart and the hooks record nothing. Emulation thread
 * only. */
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_SERVER_HOOKS_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_SERVER_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CPUState CPUState;

/* The one guest CPU context, null until the program entry publishes it. */
extern CPUState* debug_cpu_ptr;

/* Runs at most one pending request on the calling (emulation) thread. */
void debug_server_poll(void);
/* The server's own poll; null detaches it. */
void debug_server_attach_poll(void (*run_pending)(void));

/* Stops a started server at the program's exit; nothing while none was
 * started. The server attaches its shutdown when it is started; null
 * detaches it. */
void debug_server_exit(void);
void debug_server_attach_exit(void (*shutdown)(void));

/* The RAM-read watch: the bus calls the hook only while the flag is set,
 * which only the server sets. */
extern int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);
void debug_server_attach_ram_read_watch(void (*record)(uint32_t offset, uint32_t value));

/* Bus, serial port and BIOS dispatcher hooks; they record nothing yet. The
 * bus calls its two port hooks only while the flag is set, so that a port
 * access does not pay a call for nothing. */
extern int g_mmio_trace_active;
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t size);
/* Told the key of every routine a BIOS dispatcher runs from its table. */
void debug_server_trace_dispatch(uint32_t key);

#ifdef __cplusplus
}
#endif

#endif
