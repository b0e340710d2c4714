// A hidden OpenGL window on SDL's offscreen driver for the renderer's
// benchmarks; null when none can be made.
#pragma once

#include <cstdlib>

#include "platform/sdl_compat.h"
#include "render/gl/gl_renderer.h"

inline SDL_Window* gl_bench_window(int width, int height) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (sdlc_init_video() != 0) return nullptr;
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    sdlc_gl_set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    return sdlc_create_window("gl bench", width, height,
                              int(SDLC_WINDOW_OPENGL) | SDLC_WINDOW_HIDDEN);
}

// The renderer on such a window at scale 1 over the given VRAM, brought up
// once per program; with no_vsync the driver is asked not to wait for
// vertical blanks. False when no context exists.
inline bool gl_bench_renderer(int width, int height, uint16_t* vram, bool no_vsync) {
    static int up = -1;
    if (up < 0) {
        up = 0;
        SDL_Window* w = gl_bench_window(width, height);
        if (!w) return false;
        glb_init(vram);
        glb_set_scale(1);
        if (no_vsync) gl_renderer_set_swap_interval(0);
        up = gl_renderer_init_context(w) ? 1 : 0;
    }
    return up == 1;
}
