#include "diagnostics/debug_server.h"

// The server itself is not built yet; with it never started, a poll returns
// at once.
extern "C" void debug_server_poll(void) {}
extern "C" void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}
