// The game window: its size at start-up, its creation with the OpenGL
// renderer or the software presenter and the panel probe, and its release at
// shutdown.
#include <cstdio>

#include "diagnostics/latency_ring.h"
#include "host/audio/audio_output.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_gl.h"
#include "host/frontend/frontend_settings.h"
#include "host/input/pad_input.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/psx_window_icon.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_paths.h"
#include "render/gl/gl_renderer.h"
#include "runtime/gpu/gpu_backend.h"
#include "platform/sdl_compat.h"
#include "host/frontend/sw_present.h"
#include "host/frontend/window_modes.h"

namespace {

// Keeps one SDL window and its creation flags in file-level variables that the open, close and
// metrics functions share. Opening follows a strict order: hints, video start, input and audio,
// size calculation, window creation, fullscreen, then the presenter. OpenGL is tried when the
// selected backend asks for it, and the software presenter takes over if its bring-up fails.
// Closing releases the renderers before the window they draw to, then shuts SDL down.
SDL_Window* s_window;
int s_window_flags;  // the flags the window was created with

}  // namespace

extern "C" {

SDL_Window* frontend_window(void) { return s_window; }

// Each output pointer may be null. Without a window every value is 0. On a high-density display
// the drawable size in pixels can exceed the window size.
void frontend_window_metrics(int* hidpi, int* window_w, int* window_h, int* drawable_w,
                             int* drawable_h) {
    int x = 0, y = 0, ww = 0, wh = 0, dw = 0, dh = 0;
    if (s_window) {
        sdlc_window_geometry(s_window, &x, &y, &ww, &wh);
        sdlc_gl_drawable_size(s_window, &dw, &dh);
    }
    if (hidpi) *hidpi = s_window && (s_window_flags & SDLC_WINDOW_HIGH_DENSITY) ? 1 : 0;
    if (window_w) *window_w = ww;
    if (window_h) *window_h = wh;
    if (drawable_w) *drawable_w = dw;
    if (drawable_h) *drawable_h = dh;
}

// Settles the width first and derives the height from it, so the aspect holds up to integer
// rounding. An invalid aspect falls back to 4:3. With no requested width, 4:3 and bounds of 1920 x
// 1080, f is 3, the width 4 * 3 * 240 / 3 = 960 and the height 720.
void frontend_window_size(int win_w, int num, int den, int have_bounds, int bw, int bh, int* w,
                          int* h) {
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    int width;
    if (have_bounds && bw >= 1 && bh >= 1) {
        if (win_w >= 1) {
            width = win_w > 640 ? win_w : 640;
        } else {
            const int f = bh >= 720 ? bh / 360 : 2;
            width = num * f * 240 / den;
            if (width < 640) width = 640;
        }
        // The bounds win over the 640 minimum. The height test comes second and can only shrink
        // the width, so the first limit still holds: 2000 at 4:3 in 1920 x 1080 becomes 1920, then
        // 1440, giving 1440 x 1080.
        if (width > bw) width = bw;
        if (bh < width * den / num) width = num * bh / den;
    } else if (win_w >= 1) {
        width = win_w > 640 ? win_w : 640;
    } else {
        // With no usable bounds the window aims at 480 lines: 640 wide for 4:3, 853 for 16:9.
        width = num * 480 / den;
        if (width < 640) width = 640;
    }
    *w = width;
    *h = width * den / num;
}

// Returns 0 on success and 1 when video, the window or the software presenter cannot start. A
// fullscreen failure is only reported.
int frontend_window_open(const char* title, const char* argv0) {
    // The hints come before SDL and the input code start, so the drivers find them in place.
    sdlc_set_hint("SDL_RENDER_SCALE_QUALITY", g_settings.video.aa ? "1" : "0", 0);
    sdlc_set_hint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 0);
    sdlc_set_hint("SDL_JOYSTICK_HIDAPI", "1", 0);
    sdlc_set_hint("SDL_JOYSTICK_RAWINPUT", "0", 0);
    sdlc_set_hint("SDL_JOYSTICK_ENHANCED_REPORTS", "1", 1);
    sdlc_set_hint("SDL_JOYSTICK_HIDAPI_XBOX", "1", 0);
    if (sdlc_init_video() != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", sdlc_error());
        return 1;
    }
    input_bringup();
    sdl_audio_bringup();
    int flags = SDLC_WINDOW_RESIZABLE;
    const bool want_gl = gr_backend() == 1;
    // SDL needs the OpenGL flag and context attributes before the window is created.
    if (want_gl) {
        flags |= frontend_gl_request_context();
    }
    // Clearing the setting here also makes the later fullscreen call receive 0.
    if (g_settings.window.hidden_window) {
        g_settings.window.fullscreen = 0;
        flags |= SDLC_WINDOW_HIDDEN;
    }
    int bw = 0, bh = 0, w = 0, h = 0;
    const int have = sdlc_primary_usable_bounds(&bw, &bh);
    frontend_window_size(g_settings.video.win_w, g_settings.video.aspect_num,
                         g_settings.video.aspect_den, have, bw, bh, &w, &h);
    s_window = sdlc_create_window(title ? title : "", w, h, flags);
    s_window_flags = flags;
    if (!s_window) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", sdlc_error());
        return 1;
    }
    psx_apply_window_icon(s_window, argv0);
    psx_window_fullscreen_reset();
    if (psx_window_fullscreen_set(s_window, unsigned(g_settings.window.fullscreen)) != 0)
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", sdlc_error());
    refresh_host_display_cadence(1, 1);
    const bool gl_active =
        want_gl && frontend_gl_bringup(s_window, exe_dir_from_argv(nullptr).string());
    latency_ring_set_backend(gl_active ? "opengl" : "software");
    latency_ring_set_present_mode(int(present_effective_swap_interval()));
    // The software side is brought up in both cases, as staging only when OpenGL is active.
    if ((gl_active ? sw_present_staging_bringup() : sw_present_bringup()) != 0) return 1;
    present_cadence_print_summary();
    return 0;
}

void frontend_window_close(void) {
    close_player(pad_input_state().g_players[0]);
    gl_renderer_shutdown();
    sw_present_release();
    sdlc_destroy_window(s_window);
    // From here on frontend_window returns null and the metrics report zeros.
    s_window = nullptr;
    sdlc_quit();
}

}  // extern "C"
