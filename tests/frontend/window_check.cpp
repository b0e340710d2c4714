// Under a virtual X server: opens the game window through the frontend,
// presents a known picture for some ticks, takes a screenshot of the screen
// with xwd and checks the picture and its pillarbox bars, then injects a
// quit event and lets the tick end the process (exit code 0). On the way it
// turns the display off and checks the black frames a disabled display and
// a reload during a movie present.
// With the argument "wide" the display aspect is 16:9 and the 4:3 picture is
// pillarboxed by the presenter itself inside the wider logical picture.
// Exit codes: 0 pass (from inside the tick), 77 skipped, others fail.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>

#include "fakes/frontend_neighbours_fake.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_services.h"
#include "host/frontend/frontend_settings.h"
#include "host/settings/runtime_settings_record.h"
#include "platform/sdl_compat.h"
#include "host/frontend/sw_present.h"
#include "tests/support/program_folder.h"
#include "runtime/gpu/gpu.h"
#include "xwd_shot.h"

namespace {

int g_failures = 0;
void expect_colour(const XwdShot& s, int x, int y, uint32_t want, const char* what) {
    const uint32_t got = s.at(x, y);
    if (got != want) {
        std::fprintf(stderr, "window_check: %s at (%d,%d): got %06X want %06X\n", what, x, y, got,
                     want);
        g_failures++;
    }
}

void present_ticks(int n) {
    for (int i = 0; i < n; i++) sdl_vblank_present();
    SDL_Delay(150);
    SDL_PumpEvents();
}

// The picture: the left half of a 320 x 240 display red, the right half blue.
void fill_vram() {
    uint16_t* vram = gpu_get_vram();
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) vram[y * 1024 + x] = x < 160 ? 0x001F : 0x7C00;
}

// Checks the window's client area at (wx, wy), size w x h, showing the
// picture pillarboxed at 4:3: bars of `bar` pixels at each side.
void check_window(const XwdShot& s, int wx, int wy, int w, int h, int bar, const char* what) {
    std::fprintf(stderr, "window_check: %s\n", what);
    const int pic = w - 2 * bar;
    expect_colour(s, wx + bar + pic / 4, wy + h / 2, 0xF80000, "left half red");
    expect_colour(s, wx + bar + 3 * pic / 4, wy + h / 2, 0x0000F8, "right half blue");
    expect_colour(s, wx + bar + 4, wy + 4, 0xF80000, "top-left corner of the picture");
    expect_colour(s, wx + w - bar - 5, wy + h - 5, 0x0000F8, "bottom-right corner of the picture");
    if (bar > 4) {
        expect_colour(s, wx + bar / 2, wy + h / 2, 0x000000, "left bar black");
        expect_colour(s, wx + w - bar / 2, wy + h / 2, 0x000000, "right bar black");
    }
}

}  // namespace

// Closing the window ends the process from inside the tick.
int quit_through_the_tick() {
    sdlc_push_quit();
    sdl_vblank_present();
    std::fprintf(stderr, "window_check: the tick returned after a quit event\n");
    return 7;
}

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) return 77;
    const ScratchProgramFolder folder("/tmp/bx_window_program_" + std::to_string(getpid()));
    if (!folder.ok) return 2;
    const bool wide = argc > 1 && std::strcmp(argv[1], "wide") == 0;
    gpu_init();
    // Display on, 320 x 240 NTSC picture at the VRAM origin.
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x06C60260);  // horizontal range 608..3168
    gpu_write_gp1(0x07040010);  // vertical range 16..256
    gpu_write_gp1(0x08000001);  // 320 wide, 15-bit, NTSC
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    std::fprintf(stderr, "window_check: display %ux%u at (%u,%u) disabled=%u\n", info.width,
                 info.height, info.display_x, info.display_y, info.display_disabled);
    if (info.width != 320 || info.height != 240 || info.display_disabled) return 2;
    fill_vram();

    g_settings.video.aa = 0;
    g_settings.video.win_w = 640;
    if (wide) {
        g_settings.video.aspect_num = 16;
        g_settings.video.aspect_den = 9;
    }
    if (frontend_window_open("brantovex window check", argv[0]) != 0) return 3;
    frontend_register_vblank();
    SDL_Window* window = frontend_window();
    if (wide) {
        // Logical picture 853 x 480; the 640-wide picture sits at x = 106.
        SDL_SetWindowSize(window, 853, 480);
        SDL_SetWindowPosition(window, 0, 0);
        present_ticks(8);
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        XwdShot shot;
        if (const int rc = xwd_screenshot(&shot)) return rc;
        check_window(shot, wx, wy, 853, 480, 106, "16:9 window, picture pillarboxed at 4:3");
        if (g_failures) return 6;
        return quit_through_the_tick();
    }
    SDL_SetWindowSize(window, 640, 480);
    SDL_SetWindowPosition(window, 0, 0);
    present_ticks(8);

    int wx = 0, wy = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    SDL_GetWindowSize(window, &w, &h);
    XwdShot shot;
    int rc = xwd_screenshot(&shot);
    if (rc) return rc;
    if (w != 640 || h != 480 || uint32_t(wx + w) > shot.w || uint32_t(wy + h) > shot.h) return 4;
    check_window(shot, wx, wy, w, h, 0, "640 x 480 window, no bars");

    // A wider window: the 4:3 logical picture is pillarboxed.
    SDL_SetWindowSize(window, 800, 480);
    present_ticks(8);
    SDL_GetWindowSize(window, &w, &h);
    rc = xwd_screenshot(&shot);
    if (rc) return rc;
    if (w != 800 || h != 480) return 5;
    check_window(shot, wx, wy, w, h, 80, "800 x 480 window, 80-pixel bars");

    // A short frame (224 rows) keeps its 240-line proportion, centred:
    // 448 of 480 rows, 16 black rows above and below.
    gpu_write_gp1(0x0703C010);  // vertical range 16..240
    gpu_get_display_info(&info);
    if (info.height != 224) return 8;
    present_ticks(4);
    rc = xwd_screenshot(&shot);
    if (rc) return rc;
    std::fprintf(stderr, "window_check: 224-row frame\n");
    expect_colour(shot, wx + 200, wy + 8, 0x000000, "black above a short frame");
    expect_colour(shot, wx + 200, wy + 20, 0xF80000, "top of a short frame");
    expect_colour(shot, wx + 600, wy + 459, 0x0000F8, "bottom of a short frame");
    expect_colour(shot, wx + 600, wy + 472, 0x000000, "black below a short frame");

    // A display turned off shows one black frame, then nothing more.
    gpu_write_gp1(0x03000001);
    const uint64_t before = sw_present_count();
    present_ticks(3);
    if (sw_present_count() != before + 1) {
        std::fprintf(stderr, "window_check: %llu presents of a disabled display\n",
                     static_cast<unsigned long long>(sw_present_count() - before));
        g_failures++;
    }
    rc = xwd_screenshot(&shot);
    if (rc) return rc;
    expect_colour(shot, wx + 400, wy + 240, 0x000000, "disabled display black");

    // A self-check reload presents that black frame once more only while a
    // movie plays; here its sound streams from the disc as XA audio.
    for (const int xa : {0, 1}) {
        g_frontend_fake_xa = xa;
        const uint64_t at_load = sw_present_count();
        psx_frontend_on_rb_snap_loaded();
        present_ticks(2);
        if (sw_present_count() != at_load + uint64_t(xa)) {
            std::fprintf(stderr, "window_check: %llu presents after a reload (XA %s)\n",
                         static_cast<unsigned long long>(sw_present_count() - at_load),
                         xa ? "streaming" : "idle");
            g_failures++;
        }
    }
    g_frontend_fake_xa = 0;
    if (g_failures) return 6;
    return quit_through_the_tick();
}
