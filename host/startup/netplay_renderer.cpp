// Renderer forcing for a network-play set-up: both peers must rasterise
// into a VRAM the CPU owns, so the software rasteriser stays the authority
// and OpenGL, when it runs, only presents (dual raster).
#include <algorithm>
#include <cstdio>

#include "diagnostics/latency_ring.h"
#include "host/frontend/sw_present.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/netplay_glue.h"
#include "host/startup/runtime_settings.h"
#include "render/gl/gl_renderer.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

// Kept within 1..32 whatever the settings hold: a stored 0 gives 1 and a stored 40 gives 32.
int present_scale() { return std::clamp(g_settings.video.scale, 1, 32); }

void choose_dual_raster(NetplayGlue& g) {
    // Has to run before the dual flag is set below: the test reads that flag, so afterwards the
    // sync would be skipped. A run already in dual mode, or on a backend other than 1, goes on
    // without it.
    if (gr_backend() == 1 && !gl_renderer_cpu_auth_dual()) gl_renderer_sync_cpu();
    gr_set_backend(1);
    gl_renderer_set_cpu_auth_dual(1);
    gr_set_scale(present_scale());
    g_settings.video.gl_fbo_present = 1;
    g.s_netplay_gl_present = 1;
    g.s_netplay_sim_native_scale = 1;
    g.s_netplay_sw_gpu_locked = 1;
    gl_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    latency_ring_set_backend("opengl");
    std::fprintf(stderr,
                 "brantovex: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO "
                 "readback)\n",
                 present_scale());
}

void choose_software(NetplayGlue& g) {
    g_settings.video.gl_fbo_present = 0;
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(0);
    gr_set_scale(1);
    g.s_netplay_sim_native_scale = 1;
    g.s_netplay_gl_present = 0;
    // A failed present path leaves the lock at 0, so the next psx_frontend_netplay_force_sw_gpu
    // call goes through the whole choice again instead of taking the locked shortcut.
    if (ensure_sw_sdl_present() != 0) {
        g.s_netplay_sw_gpu_locked = 0;
        std::fprintf(stderr,
                     "brantovex: netplay SW GPU forced but present path failed (expect "
                     "black/empty window \u2014 will retry)\n");
        return;
    }
    g.s_netplay_sw_gpu_locked = 1;
    latency_ring_set_backend("software");
    std::fprintf(stderr, "brantovex: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
}

}  // namespace

void psx_frontend_netplay_force_sw_gpu(void) {
    NetplayGlue& g = g_netplay_glue;
    // Once locked, a repeated call only sets the scale again: the clamped present scale while dual
    // raster is on, otherwise 1.
    if (g.s_netplay_sw_gpu_locked) {
        if (g.s_netplay_gl_present && gl_renderer_cpu_auth_dual()) {
            gr_set_scale(present_scale());
        } else {
            gr_set_scale(1);
            g.s_netplay_sim_native_scale = 1;
        }
        return;
    }
    // The CPU sync comes before the shutdown because it needs the Vulkan renderer still running.
    if (gr_backend() == 2) {
        vk_renderer_sync_cpu();
        vk_renderer_shutdown();
        g.s_netplay_gl_present = 0;
    }
    if (gl_renderer_active())
        choose_dual_raster(g);
    else
        choose_software(g);
}
