// Opening, fitting, presenting and closing the launcher window.
#include "launcher/platform/launcher_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl_compat.h"

namespace {

// Nonzero lets shut_sdl() end SDL. Failed opens use it as well as launcher_platform_close, so a
// caller that keeps SDL running must set 0 before opening.
int g_quit_sdl = 1;

void shut_sdl() {
    if (g_quit_sdl) sdlc_quit();
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Step 9: fit the window (in logical units) into the usable area.
void fit_window(LauncherPlatform* p, int width, int height) {
    // Turns logical units into window units: 1000 x 720 at ratio 1.5 asks for 1500 x 1080.
    const float s = p->content_ratio > 0 ? p->content_ratio : 1.0f;
    const int W = int(float(width) * s), H = int(float(height) * s);
    int r[4] = {0, 0, 0, 0};
    // Forced bounds fill only the size, so the area's origin stays at 0,0.
    bool have = launcher_platform_forced_bounds(&r[2], &r[3]) != 0;
    if (!have) have = sdlc_window_usable_bounds(p->window, r) == 0;
    if (!have) {
        // With no known area there is nothing to fit to; only a ratio other than 1 needs a new
        // size.
        if (s != 1.0f) {
            sdlc_set_window_geometry(p->window, 0, 0, W, H);
            sdlc_center_window(p->window);
        }
        return;
    }
    int top, left, bottom, right;
    sdlc_window_borders(p->window, &top, &left, &bottom, &right);
    // A margin of 16 logical units on both sides: ratio 1.5 gives 48.
    const int m = 2 * int(16 * s);
    const int avail_w = r[2] - left - right - m, avail_h = r[3] - top - bottom - m;
    int w = W, h = H;
    bool maximise = false;
    // If either side is too large, each is cut to the room left and the window is maximised. If
    // borders and margin leave no room at all, the full size is kept.
    if (!(avail_w <= 0 || avail_h <= 0 || (avail_w >= W && avail_h >= H))) {
        w = W < avail_w ? W : avail_w;
        h = H < avail_h ? H : avail_h;
        maximise = true;
    }
    int x = r[0] + left + (r[2] - w - left - right) / 2;
    int y = r[1] + top + (r[3] - h - top - bottom) / 2;
    // Centring a window larger than the area gives a start before its edge; this keeps the left
    // and top borders inside.
    if (x < r[0] + left) x = r[0] + left;
    if (y < r[1] + top) y = r[1] + top;
    sdlc_set_window_geometry(p->window, x, y, w, h);
    if (maximise) sdlc_maximize_window(p->window);
}

}  // namespace

extern "C" {

void launcher_platform_set_quit_sdl(int quit) { g_quit_sdl = quit; }

// The outputs are written only when it returns 1, so a caller's own values survive a 0.
int launcher_platform_forced_bounds(int* w, int* h) {
    const char* v = std::getenv("ZIR_FORCE_USABLE_BOUNDS");
    int a = 0, b = 0;
    if (!v || std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return 0;
    *w = a;
    *h = b;
    return 1;
}

void launcher_platform_initial_size(int width, int height, int usable_w, int usable_h, int* out_w,
                                    int* out_h) {
    *out_w = width;
    *out_h = height;
    if (usable_w <= 0 || usable_h <= 0) return;
    // Leaves 64 units free on each axis for borders and margins.
    const int uw = usable_w - 64, uh = usable_h - 64;
    if (uw <= 0 || uh <= 0 || (uw >= width && uh >= height)) return;
    // One factor shrinks both sides, then the floors apply: 1280 x 800 in a usable 864 x 768
    // leaves 800 x 704, so f is 0.625, h goes from 500 up to 600 and w stays 800.
    const double fw = double(uw) / width, fh = double(uh) / height;
    const double f = fw < fh ? fw : fh;
    if (f >= 1) return;
    int h = int(height * f);
    // The floors of 600 and 820 hold only where the room allows them, so the result never exceeds
    // uw x uh.
    if (uh >= 600 && h < 600) h = 600;
    if (h > uh) h = uh;
    int w = int(width * f);
    if (w > uw) w = uw;
    if (w < 820 && uw >= 820) w = 820;
    *out_w = w;
    *out_h = h;
}

void launcher_platform_compute_metrics(LauncherPlatform* p, int w, int h, int pixel_w, int pixel_h,
                                       float sdl_scale, const char* force_scale) {
    p->pixel_width = pixel_w;
    p->pixel_height = pixel_h;
    float s = sdl_scale > 0 ? sdl_scale : 1.0f;
    const bool forced = force_scale && *force_scale;
    if (forced) {
        const float f = std::strtof(force_scale, nullptr);
        // Values outside this range, or text that is no number, leave the scale from SDL in use.
        if (f > 1 && f <= 4) s = f;
    }
    p->logical_width = w;
    p->logical_height = h;
    p->content_ratio = 1;
    if (sdl_scale <= 0 && !forced) {
        p->display_scale = 1;
        return;
    }
    p->display_scale = s;
    // Equal window and pixel widths mean window units are raw pixels, so the scaling falls to the
    // interface: 1500 pixels at 1.5 become 1000 logical units. Otherwise the logical size stays
    // the window size, with ratio 1.
    if (w > 0 && s > 1 && w == pixel_w) {
        p->logical_width = int(float(pixel_w) / s);
        p->logical_height = int(float(pixel_h) / s);
        // Taken from the truncated width, so it fits the stored logical size: 1001 at scale 2
        // gives 500 and a ratio of 2.002.
        if (p->logical_width > 0) p->content_ratio = float(w) / float(p->logical_width);
    }
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int x, y, w, h, pw, ph;
    sdlc_window_geometry(p->window, &x, &y, &w, &h);
    sdlc_gl_drawable_size(p->window, &pw, &ph);
    launcher_platform_compute_metrics(p, w, h, pw, ph, sdlc_window_display_scale(p->window),
                                      std::getenv("ZIR_FORCE_SCALE"));
}

// Starts SDL, creates the window and its context, then measures and fits it. Each failure releases
// what was made before it and returns 0.
int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("tui:platform_open:begin");
    sdlc_set_hint("SDL_JOYSTICK_HIDAPI_PS5", "1", 0);
    if (sdlc_init_launcher() != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", sdlc_error());
        return 0;
    }
    int major, minor, micro;
    const char* revision;
    sdlc_runtime_version(&major, &minor, &micro, &revision);
    std::printf("[launcher] SDL runtime %d.%d.%d (%s)\n", major, minor, micro, revision);

    // SDL reads these attributes when it creates the window and context, so they must be set
    // first.
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdlc_gl_set_attribute(SDL_GL_DOUBLEBUFFER, 1);
    sdlc_gl_set_attribute(SDL_GL_DEPTH_SIZE, 0);

    int flags = SDLC_WINDOW_OPENGL | SDLC_WINDOW_RESIZABLE | SDLC_WINDOW_HIGH_DENSITY;
    // Both variables are needed: without a script the window stays visible.
    if (env_set("ZIR_SCRIPT") && env_set("ZIR_TEST_HIDDEN")) flags |= SDLC_WINDOW_HIDDEN;

    int w = width, h = height;
    if (width > 0 && height > 0) {
        int uw = 0, uh = 0;
        // Forced bounds win over the real display. If neither is known, zeros tell
        // launcher_platform_initial_size to keep the requested size.
        if (!launcher_platform_forced_bounds(&uw, &uh) && !sdlc_primary_usable_bounds(&uw, &uh))
            uw = uh = 0;
        launcher_platform_initial_size(width, height, uw, uh, &w, &h);
    }
    p->window = sdlc_create_window(title ? title : "Launcher", w, h, flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", sdlc_error());
        shut_sdl();
        return 0;
    }
    p->gl_context = sdlc_gl_create_context(p->window);
    if (!p->gl_context || sdlc_gl_make_current(p->window, p->gl_context) != 0) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", sdlc_error());
        if (p->gl_context) sdlc_gl_destroy_context(p->gl_context);
        sdlc_destroy_window(p->window);
        // Clears the destroyed pointers, so a later present or refresh finds no window and does
        // nothing.
        std::memset(p, 0, sizeof *p);
        shut_sdl();
        return 0;
    }
    sdlc_gl_set_swap_interval(1);
    // fit_window needs content_ratio, which is known only once the window exists. It may resize
    // the window, hence the second refresh.
    launcher_platform_refresh_metrics(p);

    if (width > 0 && height > 0) fit_window(p, width, height);
    launcher_platform_refresh_metrics(p);
    launcher_boot_timing_mark("tui:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_set_minimum_size(LauncherPlatform* p, int width, int height) {
    if (!p || !p->window) return;
    const float density = p->content_ratio > 0 ? p->content_ratio : 1.0f;
    // Adding 0.5 rounds to the nearest unit instead of cutting the minimum short.
    sdlc_set_window_minimum_size(p->window, int(width * density + 0.5f),
                                 int(height * density + 0.5f));
}

void launcher_platform_present(LauncherPlatform* p) {
    if (p && p->window) sdlc_gl_swap_window(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    // The context goes before its window, and SDL itself last. Nulled pointers keep a second call
    // from destroying either again.
    if (p->gl_context) sdlc_gl_destroy_context(p->gl_context);
    p->gl_context = nullptr;
    if (p->window) sdlc_destroy_window(p->window);
    p->window = nullptr;
    shut_sdl();
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !*path) return;
    int w = 0, h = 0;
    uint8_t* rgba = launcher_image_load_rgba(path, &w, &h);
    // An unreadable picture leaves the window's icon as it was.
    if (!rgba) return;
    // RGBA bytes in memory are SDL's ABGR8888 on a little-endian machine.
    sdlc_set_window_icon_rgba(p->window, rgba, w, h);
    launcher_image_free(rgba);
}

}  // extern "C"
