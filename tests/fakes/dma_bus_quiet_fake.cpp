// Quiet stand-ins for the neighbours of the memory bus and the I/O dispatch
// that the DMA tests do not look at, so the real bus carries the DMA's
// loads and stores to the real RAM.
#include <cstdint>

#include "diagnostics/parity_trace.h"
#include "overlays/overlay_loader.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timed_load.h"
#include "runtime/dispatch/fntrace.h"

extern "C" {

uint32_t g_ls_mode;
int32_t g_ls_suppress_record;
uint32_t g_ls_replay_active;
uint32_t g_ds_recording;
uint32_t g_psx_load_attention;
uint32_t psx_get_in_exception(void) { return 0; }
int fntrace_is_game_started(void) { return 0; }
int g_parity_trace_armed;
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
uint32_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint32_t) {}
uint32_t timers_read(uint32_t) { return 0; }
uint32_t timers_read_left(uint32_t, uint32_t) { return 0; }
void timers_write(uint32_t, uint32_t) {}

}  // extern "C"
