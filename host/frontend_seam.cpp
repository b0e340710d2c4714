// Seam of the host's audio output, which is not in this tree yet: no sound is
// pumped mid-frame. Delete this file when the audio output arrives.
#include "host/startup_neighbours.h"
#include "runtime/core/clock_neighbours.h"

extern "C" {
uint32_t g_plp_cycle_diag;
void sdl_audio_pump_midframe(void) {}
}
