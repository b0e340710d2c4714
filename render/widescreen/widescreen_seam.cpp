// The backdrop stretch's phase settings, which the OpenGL renderer's
// backdrop gate reads, and the debug stretch filter, which only keeps its
// settings. The stretch diagnostics are the OpenGL renderer's.
#include "render/widescreen/ws_backdrop.h"

extern "C" {
// Classification by the phase of the frame, with 24 columns of tolerance
// for the geometric test.
int32_t g_ws_bd_phase_thresh = 24, g_ws_bd_phase_mode = 1;
int32_t g_dbg_mode = -1;
uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
}
