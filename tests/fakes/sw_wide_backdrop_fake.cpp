#include "fakes/sw_wide_backdrop_fake.h"

int g_sw_wide_fake_backdrop = 0;
int g_sw_wide_fake_backdrop_calls = 0;

extern "C" {
int32_t g_ws_bd_stretch_on = 1;
int32_t g_ws_bd_stretch_pct = 0;

// The debug gate's per-frame counters stay with the widescreen services.
void psx_ws_dbg_gate_frame_snapshot(void) {}

int psx_ws_prim_in_backdrop(void) {
    ++g_sw_wide_fake_backdrop_calls;
    return g_sw_wide_fake_backdrop;
}
}

void sw_wide_fake_reset() {
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 0;
    g_sw_wide_fake_backdrop = 0;
    g_sw_wide_fake_backdrop_calls = 0;
}
