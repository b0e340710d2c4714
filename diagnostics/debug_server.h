/* Entry points the devices call into the debug server. The server is not
 * started by the normal start-up; these then only give the heartbeat. */
#ifndef BRANTOVEX_DIAGNOSTICS_DEBUG_SERVER_H
#define BRANTOVEX_DIAGNOSTICS_DEBUG_SERVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_poll(void);
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
