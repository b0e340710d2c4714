// The OpenGL side of the game window's bring-up.
#include "host/frontend/frontend_gl.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <stb/stb_image.h>

#include "host/frontend/host_osd.h"
#include "host/frontend/present_cadence.h"
#include "host/frontend/present_shot.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_settings.h"
#include "host/frontend/window_modes.h"
#include "platform/host_paths.h"
#include "platform/sdl_compat.h"
#include "render/gl/gl_interpolation.h"
#include "render/gl/gl_renderer.h"
#include "runtime/gpu/gpu_backend.h"

// Sets up the window's OpenGL request, then brings the renderer up on the finished window or hands
// drawing to the software backend. frontend_gl_request_context must run before the window is
// created, because SDL applies the attributes at creation; the bring-up needs the window itself to
// measure its display. The steps share g_settings.video: the display match and the fallback both
// rewrite requested_scale, and the bring-up ends by storing the scale the backend reports. Bezel
// artwork is loaded only once a context is active.
std::string g_bezel_path;

namespace {

// The one switch: on once OpenGL frames reach the window.
constexpr bool kGlPresentsFrames = true;

int gl_must_present(void) {
    return host_osd_needs_present() || psx_present_vsync_owns_cadence() ? 1 : 0;
}

int gl_shot_write(const char* path, const uint8_t* rgb, unsigned w, unsigned h) {
    return present_shot_write_png(path, rgb, w, h);
}

// What the OpenGL presenter asks of the frontend at each present.
const GlPresentHost kGlPresentHost = {gl_must_present, host_osd_draw_gl, present_shot_take,
                                      gl_shot_write, present_shot_done};

}  // namespace

// While kGlPresentsFrames is true the test cannot succeed, so the request comes back unchanged.
// Were it false, 1 would become 0 and other values would still pass through.
int frontend_play_backend(int requested) {
    return requested == 1 && !kGlPresentsFrames ? 0 : requested;
}

int frontend_gl_request_context(void) {
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    sdlc_gl_set_attribute(SDL_GL_DOUBLEBUFFER, 1);
    sdlc_gl_set_attribute(SDL_GL_STENCIL_SIZE, 8);
    int flags = SDLC_WINDOW_OPENGL;
    // Extra pixels are asked for only when a raised scale can show them. Match display (-1) counts
    // as raised here, since its factor is unknown until the window exists. With the scale in use,
    // a requested scale of 1 and a fixed resolution, the flag stays off.
    g_settings.video.hidpi_window =
        g_settings.video.scale_applies &&
        (g_settings.video.requested_scale >= 2 || g_settings.video.internal_res == -1);
    if (g_settings.video.hidpi_window) flags |= SDLC_WINDOW_HIGH_DENSITY;
    return flags;
}

int frontend_load_bezel(const std::string& path, const std::string& exe_dir) {
    const std::string full = BrantovexV4::host_resolve(exe_dir, path).string();
    std::ifstream in(full, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    int w = 0, h = 0, channels = 0;
    // A missing or empty file leaves bytes empty and counts as a failed load. The upper limit
    // keeps the size within the int the decoder takes. The final 4 forces RGBA output, so channels
    // only reports what the file held and goes unused.
    unsigned char* pixels =
        bytes.empty() || bytes.size() > 0x7FFFFFFFu
            ? nullptr
            : stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    // One branch serves a failed decode and a refusal by the renderer; stbi_image_free accepts
    // null. The pixels stay owned here and are freed on both paths.
    if (!pixels || !gl_renderer_set_bezel(pixels, w, h)) {
        stbi_image_free(pixels);
        std::printf("brantovex: bezel artwork not loaded: %s\n", full.c_str());
        return 0;
    }
    stbi_image_free(pixels);
    std::printf("brantovex: bezel artwork %dx%d from %s\n", w, h, full.c_str());
    return 1;
}

// "Match display": the scale that fills the window's display, measured now
// that the window exists.
void frontend_gl_match_display(SDL_Window* window) {
    if (g_settings.video.internal_res != -1 || !g_settings.video.scale_applies) return;
    const int height = int(psx_sdl_display_pixel_height(window));
    const int reference = g_settings.video.ref_lines < 1 ? 240 : g_settings.video.ref_lines;
    // Rounds up so the picture covers the whole height: 1080 px over 240 lines gives (1080 + 239)
    // / 240 = 5, and 2160 px gives 9. A display no taller than the reference gives 1.
    const int factor = reference < height ? std::min((height + reference - 1) / reference, 32) : 1;
    gr_set_scale(std::max(factor, 1));
    g_settings.video.requested_scale = std::max(factor, 1);
    std::printf("brantovex: internal resolution Match display: %d px -> %dx requested\n", height,
                g_settings.video.requested_scale);
}

int frontend_gl_bringup(SDL_Window* window, const std::string& exe_dir) {
    // Runs first because it may raise requested_scale, which the software-driver test below
    // compares with 1.
    frontend_gl_match_display(window);
    gl_renderer_set_swap_interval(int(present_effective_swap_interval()));
    int active = gl_renderer_init_context(window) != 0;
    // A driver that rasterises on the processor cannot hold real time above
    // the console's resolution; unless OpenGL was asked for, the software
    // renderer draws instead.
    if (active && !g_settings.video.renderer_named && g_settings.video.requested_scale > 1 &&
        gl_renderer_software_driver()) {
        gl_renderer_shutdown();
        active = 0;
        // The processor now draws each scaled pixel, so the scale is capped: 9x becomes 4x, while
        // 2x stays.
        const int scale = std::min(g_settings.video.requested_scale, 4);
        std::printf(
            "brantovex: OpenGL draws in software on this machine (no graphics card found); "
            "using the software renderer at %dx\n",
            scale);
        gr_set_backend(0);
        gr_set_scale(scale);
        g_settings.video.requested_scale = scale;
    }
    gl_renderer_set_present_host(&kGlPresentHost);
    if (active && !g_bezel_path.empty()) frontend_load_bezel(g_bezel_path, exe_dir);
    // Reached after a failed context and after the software-driver fallback above, so both leave
    // the same settings behind.
    if (!active) {
        gr_set_backend(0);
        gl_renderer_set_cpu_auth_dual(0);
        g_settings.video.gl_fbo_present = 0;
    }
    // Read back from the backend, so the record holds the scale in force and not merely the one
    // requested.
    g_settings.video.scale = gr_scale();
    // A period of 20 ms gives 50 Hz. A zero or negative period would make the division
    // meaningless, so 59.94 stands in.
    const double guest_hz = g_settings.present.frame_period_ms > 0.0
                                ? 1000.0 / g_settings.present.frame_period_ms
                                : 59.94;
    gl_renderer_set_interpolation(g_settings.present.frame_interpolation,
                                  g_settings.present.host_refresh_hz,
                                  g_settings.present.frame_interpolation_fps, guest_hz,
                                  g_settings.present.frame_interpolation_blend);
    gl_renderer_set_interpolation_source(g_settings.present.frame_interpolation_source);
    return active;
}
