// Seam of the GTE's projection squeeze and dome expansion, which arrive
// with the precision-geometry hooks: until then every aspect projects as
// 4:3, the settings are kept and read back, no depth is counted and the
// probe finds nothing. The phase-gated backdrop stretch and the debug
// stretch filter likewise only keep their settings.
#include "render/widescreen/ws_backdrop.h"
#include "runtime/core/gte_services.h"

namespace {
struct GteWideSettings {
    int threshold = 0;
};
GteWideSettings s_gte_wide;
}  // namespace

extern "C" {
void gte_set_display_aspect(int, int) {}
void gte_ws_set_dome_expand(int, int, int) {}
void gte_ws_set_far_threshold(int threshold) { s_gte_wide.threshold = threshold; }
int gte_ws_get_far_threshold(void) { return s_gte_wide.threshold; }
void gte_ws_get_sz_stats(int* sz_min, int* sz_max, uint32_t* sz_n, uint32_t* sz_far) {
    if (sz_min) *sz_min = 0;
    if (sz_max) *sz_max = 0;
    if (sz_n) *sz_n = 0;
    if (sz_far) *sz_far = 0;
}
void gte_dome_probe(int, int) {}
int gte_dome_probe_dump(GteDomeProbeSlot*, int) { return 0; }

int32_t g_ws_bd_phase_thresh, g_ws_bd_phase_mode;
int32_t g_dbg_mode = -1;
uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
void psx_ws_bd_stretch_diag(WsStretchDiag* out) {
    if (out) *out = WsStretchDiag{};
}
}
