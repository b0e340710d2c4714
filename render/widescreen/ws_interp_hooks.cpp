// The widescreen decisions the interpreter asks at guest instructions: the
// sites, the automatic screen cull and backdrop, and the draw-distance
// clamps, attached to the interpreter's record.
#include "render/widescreen/ws_interp_hooks.h"

#include "render/widescreen/draw_distance_clamp.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop_widening.h"
#include "render/widescreen/ws_sites.h"
#include "runtime/dispatch/interp_ws_hooks.h"

namespace {

// A value the interpreter widens at a classified add is marked as its own.
int backdrop_value_from_interp(int value, int right, int delta) {
    ws_backdrop.g_ws_bd_from_interp = 1;
    return psx_ws_backdrop_value(value, right, delta);
}

void backdrop_span(uint32_t lo, uint32_t hi) {
    ws_backdrop.g_ws_backdrop_lo = lo;
    ws_backdrop.g_ws_backdrop_hi = hi;
}

[[maybe_unused]] const bool s_attached = (ws_attach_interp_hooks(), true);

}  // namespace

extern "C" void ws_attach_interp_hooks(void) {
    static const InterpWsHooks hooks = {
        psx_ws_site_result,
        psx_ws_site_branch,
        psx_ws_site_load,
        psx_ws_site_store,
        psx_ws_site_listed,
        psx_ws_is_cull_bltz_site,
        psx_ws_is_cull_w_imm,
        psx_ws_func_has_screen_cull,
        psx_ws_cull_bltz_at,
        psx_ws_cull_slti,
        psx_ws_cull_sltiu,
        psx_ws_cull_bltz,
        psx_ws_backdrop_preload,
        backdrop_value_from_interp,
        psx_ws_backdrop_ring_note,
        backdrop_span,
        psx_draw_distance_clamp_find,
    };
    interp_ws_attach_hooks(&hooks);
}
