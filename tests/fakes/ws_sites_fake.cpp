// The widescreen sites and draw-distance clamps as the interpreter sees them
// with none configured: the interpreter's flags stay 0 and every instruction
// keeps its result. The automatic modes answer what the test sets.
#include "tests/fakes/ws_sites_fake.h"

#include "render/widescreen/draw_distance_clamp.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop_widening.h"
#include "render/widescreen/ws_sites.h"

namespace fake_ws {
namespace {
State s_state;
}
State& state() { return s_state; }
void reset() {
    s_state = State{};
    ws_backdrop = WsBackdropState{};
    g_ws_sites_live = 0;
}
}  // namespace fake_ws

using fake_ws::s_state;

extern "C" {

uint32_t g_ws_sites_live;
uint32_t g_ws_site_filter[2048];
WsBackdropState ws_backdrop;

uint32_t psx_ws_site_result(uint32_t, uint32_t, const uint32_t*, uint32_t plain) { return plain; }
int psx_ws_site_branch(uint32_t, uint32_t, const uint32_t*, int taken) { return taken; }
uint32_t psx_ws_site_load(uint32_t, uint32_t, uint32_t loaded) { return loaded; }
uint32_t psx_ws_site_store(uint32_t, uint32_t, uint32_t value) { return value; }
int psx_ws_site_listed(uint32_t) { return 0; }
int psx_ws_is_cull_bltz_site(uint32_t) { return 0; }
int psx_ws_is_cull_w_imm(int32_t value) { return value == 320; }

int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    s_state.cull_windows.emplace_back(words, words + count);
    return s_state.has_screen_cull;
}
int psx_ws_cull_bltz_at(const uint32_t*, int, int index) {
    s_state.bltz_indices.push_back(index);
    return s_state.bltz_cull;
}
int psx_ws_cull_slti(int32_t, int32_t) { return s_state.compare_result; }
int psx_ws_cull_sltiu(int32_t, uint32_t) { return s_state.compare_result; }
int psx_ws_cull_bltz(int32_t) { return s_state.bltz_decision; }

int psx_ws_backdrop_preload(void) { return s_state.preload; }
int psx_ws_backdrop_value(int value, int right, int delta) {
    s_state.values.push_back({value, right, delta, ws_backdrop.g_ws_bd_from_interp});
    return s_state.backdrop_value;
}
void psx_ws_backdrop_ring_note(int pc, int kind, int wc, int o, int fin, int ext, int cam, int cnt,
                               int base, int dl) {
    s_state.ring_notes.push_back({pc, kind, wc, o, fin, ext, cam, cnt, base, dl});
}

int32_t g_psx_draw_distance_clamp_live;
const DrawDistanceClampRecord* psx_draw_distance_clamp_find(uint32_t, uint32_t) { return nullptr; }

}  // extern "C"
