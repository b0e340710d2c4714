// Window modes and display geometry. The windowed geometry is saved only
// when leaving windowed mode, so moving between the two fullscreen modes
// keeps the last windowed state.
#include "host/frontend/window_modes.h"

#include <algorithm>
#include <numeric>

#include "host/settings/runtime_settings_record.h"
#include "render/gl/gl_renderer.h"
#include "render/widescreen/widescreen.h"
#include "runtime/core/gte_services.h"
#include "host/frontend/frontend_settings.h"
#include "platform/sdl_compat.h"
#include "host/frontend/sw_present.h"
#include "runtime/dispatch/fntrace.h"

extern "C" {
// The saved geometry stays all zero until the first switch away from mode 0, when save_windowed
// fills it in.
PsxWindowFullscreen s_window_fullscreen = {0, 0, 0, 0, 0, false, true, true, true};
int g_ws_projection_mode = -1, g_ws_projection_num = 4, g_ws_projection_den = 3;
int g_netplay_local_viewport, g_netplay_local_viewport_projection;
// Width of the letterboxed logical size the window presents into.
int g_logical_w = 640;
}

namespace {

// Reads the window state before anything is restored, since restoring would lose the maximized
// flag that the way back to windowed needs.
void save_windowed(SDL_Window* window) {
    PsxWindowFullscreen& s = s_window_fullscreen;
    int maximized = 0, resizable = 1, bordered = 1;
    sdlc_window_state(window, &maximized, &resizable, &bordered);
    if (maximized) {
        // The geometry to keep is the restored one.
        sdlc_restore_window(window);
        // The geometry is read just below, so the restore has to have taken effect first, or the
        // maximized size would be stored.
        sdlc_sync_window(window);
    }
    s.maximized = maximized != 0;
    s.resizable = resizable != 0;
    s.bordered = bordered != 0;
    sdlc_window_geometry(window, &s.windowed_x, &s.windowed_y, &s.windowed_w, &s.windowed_h);
    s.cursor_visible = sdlc_cursor_visible() != 0;
}

// Restores first, so that decorations and geometry land on a normal window. The maximized flag is
// left to the caller, because the switch to exclusive mode uses this step as well and must not
// maximize.
void put_back_windowed(SDL_Window* window) {
    const PsxWindowFullscreen& s = s_window_fullscreen;
    sdlc_restore_window(window);
    sdlc_sync_window(window);
    sdlc_set_window_decor(window, s.bordered, s.resizable);
    sdlc_set_window_geometry(window, s.windowed_x, s.windowed_y, s.windowed_w, s.windowed_h);
}

}  // namespace

extern "C" {

void psx_window_fullscreen_reset(void) {
    s_window_fullscreen = PsxWindowFullscreen{0, 0, 0, 0, 0, false, true, true, true};
}

int psx_window_fullscreen_set(SDL_Window* window, unsigned mode) {
    // A negative mode arrives here as a large unsigned value and is refused too.
    if (mode > 2 || !window) return -1;
    PsxWindowFullscreen& s = s_window_fullscreen;
    // Asking for the current mode must not reach save_windowed or touch the window.
    if (int(mode) == s.mode) return 0;
    // In modes 1 and 2 the window has fullscreen geometry, which would overwrite the windowed one.
    // A failed switch leaves the mode at 0, so the next attempt saves afresh.
    if (s.mode == 0) save_windowed(window);
    const int display = sdlc_window_display(window);
    if (mode == 1) {
        int b[4];
        if (display == 0 || sdlc_display_bounds(display, b) != 0) return -1;
        // Coming from mode 2, fullscreen has to end and its display mode be dropped before the
        // window can be sized by hand.
        if (sdlc_set_fullscreen(window, 0) != 0 || sdlc_set_fullscreen_mode(window, nullptr) != 0)
            return -1;
        sdlc_restore_window(window);
        sdlc_sync_window(window);
        // Borderless desktop by hand: no border, the display's bounds.
        sdlc_set_window_decor(window, 0, 0);
        sdlc_set_window_geometry(window, b[0], b[1], b[2], b[3]);
        sdlc_sync_window(window);
        s.mode = 1;
        sdlc_show_cursor(0);
        return 0;
    }
    if (mode == 2) {
        SDL_DisplayMode dm;
        if (display == 0 || sdlc_closest_desktop_mode(display, &dm) != 0) return -1;
        if (sdlc_set_fullscreen(window, 0) != 0 || sdlc_set_fullscreen_mode(window, &dm) != 0)
            return -1;
        // The window gets its windowed shape back while it is still out of fullscreen, so coming
        // from mode 1 it does not carry the borderless desktop bounds along.
        put_back_windowed(window);
        if (sdlc_set_fullscreen(window, 1) != 0) return -1;
        s.mode = 2;
        sdlc_show_cursor(0);
        return 0;
    }
    if (sdlc_set_fullscreen(window, 0) != 0 || sdlc_set_fullscreen_mode(window, nullptr) != 0)
        return -1;
    put_back_windowed(window);
    // Maximizing comes after the geometry, so that un-maximizing later returns to the saved size.
    if (s.maximized) sdlc_maximize_window(window);
    s.mode = 0;
    sdlc_show_cursor(s.cursor_visible);
    return 0;
}

// Yields 4:3 for an empty or narrow window, the configured maximum for a very wide one, and the
// window's own reduced ratio in between.
void adaptive_view_aspect(int w, int h, int* num, int* den) {
    *num = 4;
    *den = 3;
    if (w <= 0 || h <= 0) return;
    // One pixel of extra width still counts as 4:3: at height 480, width 641 gives 640 * 3 = 1920
    // <= 1920 and stays, while 642 gives 1923 and goes wide.
    if (int64_t(w - 1) * 3 <= int64_t(4) * h) return;
    const int mn = g_settings.ws.adaptive_max_num, md = g_settings.ws.adaptive_max_den;
    // Cross-multiplied to avoid fractions. With a 16:9 maximum, 2560x1080 gives 23040 >= 17280 and
    // is capped at 16:9. A maximum with a part below 1 means no cap.
    if (mn >= 1 && md >= 1 && int64_t(w) * md >= int64_t(h) * mn) {
        *num = mn;
        *den = md;
    } else {
        // 1920x1080 has the divisor 120 and becomes 16:9; 1366x768 has 2 and becomes 683:384.
        const int g = std::gcd(w, h);
        *num = w / g;
        *den = h / g;
    }
    if (g_settings.ws.native_wide && int64_t(*num) * 3 > int64_t(*den) * 4)
        gl_renderer_fit_wide_aspect(gpu_ws_display_width(), num, den);
}

void display_aspect_apply(int num, int den) {
    g_settings.video.aspect_num = num;
    g_settings.video.aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    if (SDL_Renderer* r = sw_present_renderer()) {
        const int scale = std::max(g_settings.video.scale, 1);
        // Multiplies before dividing to keep precision: scale 2 at 16:9 gives 15360 / 9 = 1706.
        // `den` must not be zero.
        g_logical_w = scale * num * 480 / den;
        sdlc_set_logical_letterbox(r, g_logical_w, scale * 480);
    }
    refresh_widescreen_projection();
}

void adaptive_view_update(SDL_Window* window) {
    if (!g_settings.ws.adaptive_view || !window) return;
    int x = 0, y = 0, w = 0, h = 0;
    sdlc_window_geometry(window, &x, &y, &w, &h);
    if (w <= 0 || h <= 0) return;
    int num = 4, den = 3;
    adaptive_view_aspect(w, h, &num, &den);
    // The stored aspect serves as the last applied one, so an unchanged window shape costs no
    // reconfiguration on each tick.
    if (num != g_settings.video.aspect_num || den != g_settings.video.aspect_den)
        display_aspect_apply(num, den);
}

void refresh_widescreen_projection(void) {
    if (!g_settings.ws.engaged) return;
    if (!fntrace_is_game_started()) {
        g_settings.ws.engaged = 0;
        // -1 equals none of the modes 0 to 2 computed below, so the next engaged refresh cannot be
        // skipped as unchanged.
        g_ws_projection_mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, g_settings.ws.anchor_addr, 0, 0);
        return;
    }
    const int num = g_settings.video.aspect_num, den = g_settings.video.aspect_den;
    const bool is43 = num * 3 == den * 4;
    int mode;
    // The local viewport of network play takes mode 1 even when native_wide is set.
    if (g_netplay_local_viewport && !is43)
        mode = 1;
    else
        mode = is43 ? 0 : (g_settings.ws.native_wide ? 2 : 1);
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den)
        return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    // Only mode 1 widens through the GTE. Mode 2 leaves it at 4:3 and passes the wide aspect to
    // the GPU side alone.
    if (mode == 1)
        gte_set_display_aspect(num, den);
    else
        gte_set_display_aspect(4, 3);
    gpu_ws_configure(num, den, g_settings.ws.anchor_addr, g_settings.ws.hud_sprt, mode);
}

// Picks the first listed height whose rounded-up multiple of the base equals the factor. With base
// 240, factor 5 gives 1080, as (1080 + 239) / 240 = 5; factor 7 matches none and gives 7 * 240 =
// 1680, with 8640 as the ceiling.
int psx_ir_from_supersampling(int factor, int base) {
    if (factor < 2) return 1;
    if (base <= 0) base = 240;
    static const int targets[] = {720, 1080, 1440, 2160, 2880, 4320};
    for (const int t : targets)
        if (t > base && factor == (t + base - 1) / base) return t;
    return int(std::min<int64_t>(int64_t(factor) * base, 8640));
}

}  // extern "C"
