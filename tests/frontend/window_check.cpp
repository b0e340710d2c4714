// Under a virtual X server: opens the game window through the frontend,
// presents a known picture for some ticks, takes a screenshot of the screen
// with xwd and checks the picture and its pillarbox bars, then injects a
// quit event and lets the tick end the process (exit code 0).
// With the argument "wide" the display aspect is 16:9 and the 4:3 picture is
// pillarboxed by the presenter itself inside the wider logical picture.
// Exit codes: 0 pass (from inside the tick), 77 skipped, others fail.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "host/frontend.h"
#include "host/frontend_settings.h"
#include "host/sdl_compat.h"
#include "host/sw_present.h"
#include "runtime/gpu/gpu.h"

extern char** environ;

namespace {

struct Shot {
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB
    uint32_t at(int x, int y) const { return rgb[size_t(y) * w + size_t(x)]; }
};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Reads a ZPixmap XWD file of 24 or 32 bits per pixel (a 24-bit Xvfb screen
// gives either, depending on the visuals in use).
bool read_xwd(const char* path, Shot* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    if (d.size() < 100) return false;
    const uint32_t header = be32(&d[0]), format = be32(&d[8]), w = be32(&d[16]), h = be32(&d[20]);
    const uint32_t byte_order = be32(&d[28]), bpp = be32(&d[44]), bpl = be32(&d[48]);
    const uint32_t rmask = be32(&d[56]), gmask = be32(&d[60]), bmask = be32(&d[64]);
    const uint32_t ncolors = be32(&d[76]);
    if (format != 2 || (bpp != 24 && bpp != 32) || rmask != 0xFF0000 || gmask != 0xFF00 ||
        bmask != 0xFF)
        return false;
    const size_t start = size_t(header) + size_t(ncolors) * 12;
    const uint32_t bytes = bpp / 8;
    if (size_t(w) * bytes > bpl || start + size_t(bpl) * h > d.size()) return false;
    out->w = w;
    out->h = h;
    out->rgb.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const uint8_t* p = &d[start + size_t(y) * bpl + size_t(x) * bytes];
            const uint8_t* q = p + (bytes - 3);  // the colour bytes of a big-endian pixel
            const uint32_t v = byte_order == 0 ? uint32_t(p[0]) | p[1] << 8 | p[2] << 16
                                               : uint32_t(q[0]) << 16 | q[1] << 8 | q[2];
            out->rgb[size_t(y) * w + x] = v & 0xFFFFFF;
        }
    return true;
}

int screenshot(Shot* out) {
    char path[] = "/tmp/bx_window_check_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    char* argv[] = {const_cast<char*>("xwd"),
                    const_cast<char*>("-root"),
                    const_cast<char*>("-silent"),
                    const_cast<char*>("-out"),
                    path,
                    nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xwd", nullptr, nullptr, argv, environ) != 0) {
        unlink(path);
        return 77;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) status = -1;
    const bool ran = status == 0;
    const bool ok = ran && read_xwd(path, out);
    unlink(path);
    if (!ok)
        std::fprintf(stderr, "window_check: screenshot failed (%s)\n",
                     ran ? "unreadable picture" : "xwd failed");
    return ok ? 0 : 1;
}

int g_failures = 0;
void expect_colour(const Shot& s, int x, int y, uint32_t want, const char* what) {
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
void check_window(const Shot& s, int wx, int wy, int w, int h, int bar, const char* what) {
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

    g_video_aa = 0;
    g_video_win_w = 640;
    if (wide) {
        g_video_aspect_num = 16;
        g_video_aspect_den = 9;
    }
    if (frontend_window_open("brantovex window check") != 0) return 3;
    frontend_register_vblank();
    SDL_Window* window = frontend_window();
    if (wide) {
        // Logical picture 853 x 480; the 640-wide picture sits at x = 106.
        SDL_SetWindowSize(window, 853, 480);
        SDL_SetWindowPosition(window, 0, 0);
        present_ticks(8);
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        Shot shot;
        if (const int rc = screenshot(&shot)) return rc;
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
    Shot shot;
    int rc = screenshot(&shot);
    if (rc) return rc;
    if (w != 640 || h != 480 || uint32_t(wx + w) > shot.w || uint32_t(wy + h) > shot.h) return 4;
    check_window(shot, wx, wy, w, h, 0, "640 x 480 window, no bars");

    // A wider window: the 4:3 logical picture is pillarboxed.
    SDL_SetWindowSize(window, 800, 480);
    present_ticks(8);
    SDL_GetWindowSize(window, &w, &h);
    rc = screenshot(&shot);
    if (rc) return rc;
    if (w != 800 || h != 480) return 5;
    check_window(shot, wx, wy, w, h, 80, "800 x 480 window, 80-pixel bars");

    // A short frame (224 rows) keeps its 240-line proportion, centred:
    // 448 of 480 rows, 16 black rows above and below.
    gpu_write_gp1(0x0703C010);  // vertical range 16..240
    gpu_get_display_info(&info);
    if (info.height != 224) return 8;
    present_ticks(4);
    rc = screenshot(&shot);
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
    rc = screenshot(&shot);
    if (rc) return rc;
    expect_colour(shot, wx + 400, wy + 240, 0x000000, "disabled display black");
    if (g_failures) return 6;
    return quit_through_the_tick();
}
