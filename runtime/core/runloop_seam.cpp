// Seam of the run loop, the guest thread scheduler, the safe point and
// code-write watching (runtime/core), with the inactive network-play answer
// that comes with them, which are not in this tree yet: the run loop returns
// at once, nothing is watched. Delete this file when they arrive.
#include "host/startup_neighbours.h"
#include "runtime/core/clock_neighbours.h"

extern "C" {
uint32_t g_psx_call_bail;
int g_precise_mode;
static uint32_t s_hle_scheduler_default = 1;
void psx_scheduler_run(CPUState*) {}
void psx_hle_scheduler_set_default(uint32_t on) { s_hle_scheduler_default = on; }
int psx_hle_scheduler_enabled(void) { return s_hle_scheduler_default != 0; }
uint32_t psx_return_to_lobby_requested(void) { return 0; }
uint32_t psx_get_in_exception(void) { return 0; }
int psx_netplay_active(void) { return 0; }
void dirty_ram_note_store(uint32_t, uint32_t, uint32_t) {}
void dirty_ram_mark_executable_range(uint32_t, uint32_t) {}
void dirty_ram_register_text_image(uint32_t, uint8_t*, uint32_t) {}
}
