// Under a virtual X server: the game window at scale 2 (logical 1280 x 960)
// with a message on screen; frame captures through the software presenter,
// or with "gl <png>" through the OpenGL presenter, whose capture must show
// the same pixels (its 5-bit colours widen without the low bits) and is kept
// at <png> for pngcheck.
// Checks the PNG: the message at (16, 16) drawn twice its size over the
// picture, two requests before one present write only the second path, a
// capture to /dev/full reports failure and still counts.
// Exit codes: 0 pass (from inside the tick), 77 skipped, others fail.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>
#include <stb/stb_image.h>

#include "fakes/gpu_neighbours_fake.h"
#include "tests/support/program_folder.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/frontend/present_shot.h"
#include "host/settings/runtime_settings_record.h"
#include "platform/sdl_compat.h"
#include "render/gl/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

int g_failures = 0;

void expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "capture_check: %s\n", what);
        g_failures++;
    }
}

// Ticks until the capture counter moves (a skipped present keeps the
// request); false when it never does.
bool tick_until_captured(uint32_t seq) {
    for (int i = 0; i < 30 && present_shot_seq() == seq; i++) sdl_vblank_present();
    return present_shot_seq() == seq + 1;
}

struct Png {
    stbi_uc* px = nullptr;
    int w = 0, h = 0;
    ~Png() { stbi_image_free(px); }
    uint32_t at(int x, int y) const {
        const stbi_uc* p = px + (size_t(y) * size_t(w) + size_t(x)) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

void expect_at(const Png& s, int x, int y, uint32_t want, const char* what) {
    const uint32_t got = s.at(x, y);
    if (got != want) {
        std::fprintf(stderr, "capture_check: %s at (%d,%d): got %06X want %06X\n", what, x, y, got,
                     want);
        g_failures++;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) return 77;
    const ScratchProgramFolder folder("/tmp/bx_capture_program_" + std::to_string(getpid()));
    if (!folder.ok) return 2;
    const bool gl = argc >= 3 && std::string(argv[1]) == "gl";
    // Full red or blue as each presenter widens 31.
    const uint32_t red = gl ? 0xF80000 : 0xFF0000, blue = gl ? 0x0000F8 : 0x0000FF;
    if (gl) g_gpu_fake_gl = &GL_BACKEND;  // the real renderer behind the GPU's question
    gr_set_backend(gl ? 1 : 0);
    gpu_init();
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x06C60260);
    gpu_write_gp1(0x07040010);
    gpu_write_gp1(0x08000001);  // 320 x 240, 15-bit, NTSC
    uint16_t* vram = gpu_get_vram();
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) vram[y * 1024 + x] = x < 160 ? 0x001F : 0x7C00;

    g_settings.video.aa = 0;
    g_settings.video.scale = 2;
    g_settings.video.win_w = 1280;
    if (frontend_window_open("brantovex capture check", argv[0]) != 0) return 3;
    if (gl && gr_backend() != 1) return 77;  // no OpenGL context here
    frontend_register_vblank();
    SDL_SetWindowSize(frontend_window(), 1280, 960);
    SDL_SetWindowPosition(frontend_window(), 0, 0);
    for (int i = 0; i < 6; i++) sdl_vblank_present();
    SDL_Delay(100);
    SDL_PumpEvents();

    const std::string dir = "/tmp/bx_capture_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    const std::string first = dir + "/first.png", second = dir + "/second.png";
    host_osd_push("AB", 60000);
    uint32_t seq = present_shot_seq();
    if (present_shot_request(first.c_str()) != 1 || present_shot_request(second.c_str()) != 1)
        return 4;
    expect(tick_until_captured(seq), "one capture for two requests");
    expect(present_shot_ok() == 1, "the capture was written");
    struct stat st;
    expect(stat(first.c_str(), &st) != 0, "the replaced request wrote nothing");
    Png shot;
    shot.px = stbi_load(second.c_str(), &shot.w, &shot.h, nullptr, 3);
    if (!shot.px) {
        std::fprintf(stderr, "capture_check: %s not readable\n", second.c_str());
        return 5;
    }
    std::fprintf(stderr, "capture_check: captured %dx%d\n", shot.w, shot.h);
    if (shot.w != 1280 || shot.h != 960) return 6;
    // The scale-2 picture widens 5-bit colour to 8 bits (31 -> 255).
    // k = 2, m = 16: the 40 x 24 image of "AB" covers (16,16)..(95,63).
    expect_at(shot, 15, 40, red, "picture left of the message");
    expect_at(shot, 16, 16, 0x202020, "message background at (16,16)");
    expect_at(shot, 95, 63, 0x202020, "message background at its far corner");
    expect_at(shot, 96, 40, red, "picture right of the message");
    expect_at(shot, 40, 64, red, "picture below the message");
    // 'A' row 0 is 0x0C: glyph columns 2 and 3 -> image x 8..11, y 4..5.
    expect_at(shot, 16 + 2 * 8, 16 + 2 * 4, 0xFFFFFF, "'A' top row, first pixel");
    expect_at(shot, 16 + 2 * 11 + 1, 16 + 2 * 5 + 1, 0xFFFFFF, "'A' top row, last pixel");
    expect_at(shot, 16 + 2 * 7 + 1, 16 + 2 * 4, 0x202020, "left of 'A' top row");
    // 'B' row 0 is 0x3F: columns 0..5 -> image x 20..31.
    expect_at(shot, 16 + 2 * 20, 16 + 2 * 4, 0xFFFFFF, "'B' top row");
    expect_at(shot, 960, 480, blue, "picture right half");

    // A full disk: the attempt fails, still counts, and /dev/full stays.
    seq = present_shot_seq();
    present_shot_request("/dev/full");
    expect(tick_until_captured(seq), "a failed capture counts");
    expect(present_shot_ok() == 0, "a capture to /dev/full reports failure");
    expect(stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode), "/dev/full still a device");

    if (gl) std::rename(second.c_str(), argv[2]);
    std::remove(second.c_str());
    rmdir(dir.c_str());
    if (g_failures) return 7;
    sdlc_push_quit();
    sdl_vblank_present();
    return 8;
}
