// Stand-in for the diagnostics the start-up and the bus call that are not
// built yet (freeze watchdog start, debug server shutdown and bus watches,
// audio taps, card-write checks): all quiet. Delete this file when they are
// built.
#include "host/startup_neighbours.h"
#include "runtime/devices/spu_neighbours.h"

extern "C" {
void freeze_heartbeat_start(const char*) {}
void debug_server_shutdown(void) {}
int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
int card_data_writes_check(uint32_t, uint32_t, uint32_t) { return 0; }
void audio_trace_init(void) {}
void audio_trace_event(uint32_t, uint64_t, uint64_t) {}
void audio_trace_pcm(int, const int16_t*, int) {}
}
