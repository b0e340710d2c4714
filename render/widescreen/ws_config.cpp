// The frontend's widescreen configuration, the cull margin by which the site
// decisions widen the game's screen-edge tests, and the hand-over of the
// native-wide canvas to the renderer backend.
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_gpu_hooks.h"
#include "runtime/core/gte_services.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"

namespace {

// Holds the chosen aspect and mode and derives two things from them: the margin in pixels that the
// cull decisions ask for, and the width and target of the wide canvas in the backend. The setters
// store the configuration first and then call ws_nw_sync_target, which reads it back. The margin
// is not cached, while the canvas changes when the sync runs. The last block registers three
// widescreen functions with the GTE.
int gcd(int a, int b) {
    while (b != 0) {
        const int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Without a predicate nothing is vetoed.
bool native_vetoed() { return s_ws_native_scene_predicate && s_ws_native_scene_predicate(); }

}  // namespace

extern "C" {

int ws_wider_than_43(void) {
    // Cross-multiplied in 64 bits to avoid division and overflow: 16:9 gives 36 < 48 and is wider,
    // 4:3 gives 12 < 12 and is not.
    return int64_t(g_gpu_ws.ws_cfg_den) * 4 < int64_t(g_gpu_ws.ws_cfg_num) * 3;
}

void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
    g_gpu_ws.ws_mode = uint32_t(mode);
    // A zero or negative part falls back to its 4:3 value, which keeps both usable as divisors.
    g_gpu_ws.ws_cfg_num = num > 0 ? num : 4;
    g_gpu_ws.ws_cfg_den = den > 0 ? den : 3;
    // The squeeze is 4:3 divided by the aspect, in lowest terms. For 16:9, a is 36, b is 48 and g
    // is 12, so the ratio is 3/4. Other modes store 1/1, meaning no squeeze.
    if (mode == 1) {
        const int a = 4 * g_gpu_ws.ws_cfg_den, b = 3 * g_gpu_ws.ws_cfg_num, g = gcd(a, b);
        g_gpu_ws.ws_xnum = a / g;
        g_gpu_ws.ws_xden = b / g;
    } else {
        g_gpu_ws.ws_xnum = g_gpu_ws.ws_xden = 1;
    }
    g_gpu_ws.ws_anchor_addr = anchor_addr;
    g_gpu_ws.ws_hud_sprt = uint32_t(hud_sprt);
    ws_attach_gpu_hooks();
    ws_nw_sync_target();
}

void gpu_ws_set_netplay_local_viewport(int on, int local_slot) {
    g_gpu_ws.ws_local_viewport_cfg = on != 0;
    // Any slot other than 1 is treated as slot 0.
    g_gpu_ws.ws_local_viewport_slot = local_slot == 1;
    ws_attach_gpu_hooks();
    ws_nw_sync_target();
}

// Evaluated afresh on every call, so a change of mode, aspect, guard or
// predicate applies at the next decision.
int psx_ws_x_margin(void) {
    // A non-negative override wins over mode and vetoes and is returned as it is, without guard
    // pixels.
    if (ws_margin_override >= 0) return ws_margin_override;
    // The native-wide margin comes from the configured offset and does not depend on the vetoes; a
    // configured camera view doubles the offset.
    if (g_gpu_ws.ws_mode == 2 && ws_wider_than_43()) {
        const int32_t offset = ws_nw_configured_offset();
        return (g_gpu_ws.ws_view_camera_addr ? 2 * offset : offset) + ws_cull_guard_pixels;
    }
    if (g_gpu_ws.ws_xnum == g_gpu_ws.ws_xden) return 0;
    if (g_gpu_ws.ws_mode != 0 && (native_vetoed() || gpu_ws_present_native_43())) return 0;
    // The extra pixels on each side of a 320-pixel picture, rounded. A ratio of 3/4 gives (160 +
    // 1) / 3 = 53, plus the guard.
    return ((g_gpu_ws.ws_xden - g_gpu_ws.ws_xnum) * 160 + g_gpu_ws.ws_xnum / 2) / g_gpu_ws.ws_xnum +
           ws_cull_guard_pixels;
}

int psx_ws_activation_margin(void) {
    const int m = psx_ws_x_margin();
    // A zero margin stays zero; the guard must not widen anything by itself.
    return m <= 0 ? 0 : m + ws_activation_guard_pixels;
}

int gpu_ws_precise_nclip_enabled(void) {
    return g_gpu_ws.ws_precise_nclip_cfg && psx_ws_x_margin() > 0;
}

int ws_nw_extra(void) {
    if (g_gpu_ws.ws_mode != 2 || native_vetoed() || gpu_ws_present_native_43()) return 0;
    return 2 * ws_nw_configured_offset();
}

int gpu_ws_netplay_local_viewport_base_x(void) {
    uint32_t x = 0;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? int(x) : 0;
}

void ws_nw_sync_target(void) {
    // Outside a native-wide frame the view is zeroed as well as the target, so no old shift
    // remains.
    if (g_gpu_ws.ws_mode != 2 || native_vetoed() || gpu_ws_present_native_43()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    const int32_t offset = ws_nw_offset();
    uint32_t split_wide = 0;
    // A split layout brings its own width; otherwise the offset is added on both sides, so 320
    // with offset 53 gives 426.
    const int width = ws_local_viewport_layout(nullptr, nullptr, &split_wide, nullptr)
                          ? int(split_wide)
                          : int(ws_disp_w()) + 2 * offset;
    gr_wide_configure(width, offset);
    uint32_t x = 0;
    if (ws_local_viewport_draw_target(&x)) {
        gr_wide_set_target(int(x));
    } else if (g_gpu_ws.ws_local_viewport_cfg) {
        // A configured split viewport without a draw target turns the canvas off and does not fall
        // through to the full-screen choices below.
        gr_wide_disable_target();
    } else if (ws_display_viewport_draw_target(&x)) {
        // Mode 2 and a native-wide frame hold here: checked on entry.
        gr_wide_set_target(int(x));
    } else {
        // Last resort: the drawing counts as a frame buffer when its left edge equals one of up to
        // four known bases.
        for (uint32_t i = 0; i < ws_fb_n && i < 4; i++)
            if (ws_fb_base[i] == bx_gpu::g_gpu.draw.draw_area_left) {
                gr_wide_set_target(int(bx_gpu::g_gpu.draw.draw_area_left));
                return;
            }
        gr_wide_disable_target();
    }
}

}  // extern "C"

namespace {
// The GTE asks the widescreen layer configured here about its projections.
[[maybe_unused]] const bool gte_attached = [] {
    // The hooks start zeroed, so members not set here stay null. The constant's initialiser makes
    // the call, so no start-up code has to.
    GteHostHooks hooks{};
    hooks.note_project = psx_ws_note_gte_project;
    hooks.present_native_43 = gpu_ws_present_native_43;
    hooks.precise_nclip_enabled = gpu_ws_precise_nclip_enabled;
    gte_attach_host_hooks(&hooks);
    return true;
}();
}  // namespace
