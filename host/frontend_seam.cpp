// Seam of the host frontend (the per-vertical-blank tick, audio output and
// present cadence), which is not in this tree yet: a vertical blank shows
// nothing and no sound is pumped. Delete this file when the frontend arrives.
#include "host/startup_neighbours.h"
#include "runtime/core/clock_neighbours.h"

extern "C" {
uint32_t g_plp_cycle_diag;
void sdl_vblank_present(void) {}
void sdl_audio_pump_midframe(void) {}
void sync_guest_cadence_to_video_standard(void) {}
}
