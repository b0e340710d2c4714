// The render passes' session: whether a pass may run now, the statistics
// the debug command set reads, the shown flip and the reset at start-up.
// Apart from the pass itself so that the start-up's reset links nothing of
// the guest machinery.
#include <cstring>

#include "netplay/netplay_inactive.h"
#include "render/widescreen/wide_renderer_hooks.h"
#include "render/widescreen/render_pass_services.h"
#include "render/widescreen/render_pass_state.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timed_load.h"
#include "runtime/devices/dma/dma.h"

RenderPassState rp;

extern "C" {

uint32_t psx_mod_render_pass_status(void) {
    if (rp.s_stats.disabled) return 3;
    if (psx_netplay_active() || psx_netplay_is_resimulating() ||
        g_render_pass_services.selfcheck_resim_active() ||
        g_render_pass_services.rewind_is_open() || g_ls_replay_active || g_ls_mode)
        return 4;
    if (g_render_pass_services.presentation_fast_forward()) return 5;
    if (const int code = g_wide_renderer.pass_unavailable()) return uint32_t(code);
    if (rp.s_nesting || g_psx_render_pass_active || psx_get_in_exception() ||
        dma_gpu_linked_list_active())
        return 6;
    return 0;
}

int render_pass_note_span(int ok) {
    if (!rp.s_nesting) return 0;
    if (ok)
        rp.s_stats.spans++;
    else
        rp.s_stats.span_failures++;
    return ok ? 1 : 0;
}

int render_pass_running(void) { return rp.s_nesting; }

int psx_mod_set_render_pass_flip(uint32_t flip) {
    if (flip > 1) return 0;
    g_wide_renderer.pass_set_flip_shown(int(flip));
    return 1;
}

void render_pass_reset_session(void) {
    rp.s_stats = RenderPassStats{};
    rp.s_open_generation = 0;
    rp.s_restored_valid = 0;
    rp.s_restored_plan = rp.s_restored_stores = rp.s_restored_cycle = 0;
    std::memset(g_render_pass_dropped_writes, 0, sizeof g_render_pass_dropped_writes);
    g_wide_renderer.pass_set_flip_shown(0);
}

void render_pass_get_stats(RenderPassStats* out) {
    if (!out) return;
    *out = rp.s_stats;
    std::memcpy(out->dropped, g_render_pass_dropped_writes, sizeof out->dropped);
}

}  // extern "C"
