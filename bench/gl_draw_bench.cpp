// Primitives through the OpenGL renderer's batches, in a hidden window on
// SDL's offscreen driver, at internal scales 1 and 2: small flat and Gouraud
// triangles, rectangles and lines (drawn at once at scale 1, batched as
// quads above it), and textured sprites and triangles from a 15-bit page
// whose texels carry no mask bit. Each iteration draws 4,096 primitives and
// waits for the GPU. On llvmpipe the figures serve to catch regressions and
// to compare with bench/raster_bench.cpp's software figures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/sdl_compat.h"
#include "render/gl/gl_renderer.h"

namespace {

std::vector<uint16_t> g_vram(1024 * 512);
constexpr int kPrims = 4096;
constexpr int kPage = 15 | 2 << 7;  // 15-bit, (960, 0)

// The renderer at the given scale, brought up again when the scale
// changes; false when no context exists.
bool renderer_at(int scale) {
    static SDL_Window* window = nullptr;
    static int current = 0;
    if (!window) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (sdlc_init_video() != 0) return false;
        sdlc_gl_set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        sdlc_gl_set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        sdlc_gl_set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window =
            sdlc_create_window("gl bench", 64, 64, int(SDLC_WINDOW_OPENGL) | SDLC_WINDOW_HIDDEN);
        if (!window) return false;
        glb_init(g_vram.data());
    }
    if (current != scale) {
        gl_renderer_shutdown();
        glb_set_scale(scale);
        current = gl_renderer_init_context(window) ? scale : -1;
        glb_set_draw_area(0, 0, 1023, 511);
        glb_set_mask_bits(0, 0);
        // A 64 x 64 texture at page 15 (960, 0).
        std::vector<uint16_t> page(64 * 64);
        for (size_t i = 0; i < page.size(); ++i) page[i] = uint16_t((i * 40503u & 0x7FFF) | 1);
        glb_vram_transfer_in(960, 0, 64, 64, page.data());
    }
    return current == scale;
}

// Draws the batch and waits for the GPU by reading one word back.
void finish() {
    uint16_t w = 0;
    gl_renderer_fbo_peek(0, 0, 1, 1, &w);
    benchmark::DoNotOptimize(w);
}

void draw(int kind, int i) {
    // Clear of the texture page, so no pack interrupts a batch.
    const int x = (i * 37) % 900, y = (i * 11) & 495;
    const uint16_t c = uint16_t(i * 40503u) & 0x7FFF;
    switch (kind) {
        case 0:
            glb_draw_flat_triangle(x, y, x + 16, y + 3, x + 5, y + 14, c);
            break;
        case 1:
            glb_draw_gouraud_triangle(x, y, c, x + 16, y + 3, uint16_t(c ^ 0x1234), x + 5, y + 14,
                                      uint16_t(c ^ 0x4321));
            break;
        case 2:
            glb_draw_flat_rect(x, y, 16, 16, c);
            break;
        case 3:
            glb_draw_line(x, y, x + 15, y + 9, c);
            break;
        case 4:
            glb_draw_textured_rect(x, y, 16, 16, i & 31, (i >> 5) & 31, 0, 0, kPage);
            break;
        default:
            glb_draw_textured_triangle(x, y, 0, 0, x + 16, y + 3, 40, 5, x + 5, y + 14, 8, 50, 0, 0,
                                       kPage);
            break;
    }
}

// Arguments: scale, kind (0 flat triangle, 1 Gouraud triangle, 2
// rectangle, 3 line, 4 textured 16 x 16 sprite, 5 textured triangle),
// semi-transparent (mode 1; textured ones are then drawn one batch each).
void BM_Primitives(benchmark::State& state) {
    const int scale = int(state.range(0)), kind = int(state.range(1));
    if (!renderer_at(scale)) return state.SkipWithError("no OpenGL context");
    glb_set_semi_transparency(int(state.range(2)), 1);
    for (auto _ : state) {
        for (int i = 0; i < kPrims; ++i) draw(kind, i);
        finish();
    }
    state.counters["prims/s"] = benchmark::Counter(double(kPrims) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Primitives)
    ->ArgsProduct({{1, 2}, {0, 1, 2, 3, 4, 5}, {0, 1}})
    ->ArgNames({"scale", "kind", "semi"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
