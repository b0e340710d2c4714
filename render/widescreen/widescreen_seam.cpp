// Seam of the phase-gated backdrop stretch and the debug stretch filter,
// which only keep their settings.
#include "render/widescreen/ws_backdrop.h"

extern "C" {
int32_t g_ws_bd_phase_thresh, g_ws_bd_phase_mode;
int32_t g_dbg_mode = -1;
uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
void psx_ws_bd_stretch_diag(WsStretchDiag* out) {
    if (out) *out = WsStretchDiag{};
}
}
