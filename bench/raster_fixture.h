// Shared set-up of the rasteriser benchmarks: a VRAM with a 256 x 256
// texture of each depth, the quads they draw, and the fill-rate counters.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/gpu/sw/sw_renderer.h"
#include "runtime/gpu/sw/sw_span_avx2.h"

namespace raster_bench {

// The console's GPU fills about 33 million pixels per second; x_console is
// the fill rate over that.
constexpr double kConsolePixelsPerSecond = 33e6;
constexpr int kQuad = 240;  // a 240 x 240 quad as two triangles: 57,600 pixels

inline std::vector<uint16_t>& vram() {
    static std::vector<uint16_t> v(1024 * 512, 0);
    return v;
}

// Textures at pages 4 (4-bit), 6 (8-bit) and 8 (15-bit), CLUTs on row 500,
// uploaded through the transfer so that a mirror at scale s holds them too.
inline void setup(int scale) {
    sw_renderer_init(vram().data());
    sw_renderer_set_scale(scale);
    std::vector<uint16_t> img(1024 * 512, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            img[y * 1024 + 512 + x] = static_cast<uint16_t>(((x ^ y) * 37) | 1);
            if (x < 128) img[y * 1024 + 384 + x] = static_cast<uint16_t>((x * 3 + y) | 0x0101);
            if (x < 64) img[y * 1024 + 256 + x] = static_cast<uint16_t>((x * 7 + y * 3) | 0x1111);
        }
    for (int i = 0; i < 256; ++i) img[500 * 1024 + i] = static_cast<uint16_t>(i * 129 + 1);
    sw_vram_transfer_in(0, 0, 1024, 512, img.data());
}

inline void teardown() {
    raster_set_avx2(true);
    sw_wide_configure(0, 0);
    sw_renderer_set_scale(1);
    sw_set_texture_filter(0);
    sw_set_semi_transparency(0, 0);
}

// The span stages' road: 0 SSE2, 1 AVX2 (skipped where the CPU lacks it).
inline bool set_road(benchmark::State& state, int avx2) {
    raster_set_avx2(avx2 != 0);
    if (avx2 && !raster_avx2()) {
        state.SkipWithError("the CPU has no AVX2");
        teardown();
        return false;
    }
    return true;
}

inline int texpage_of_depth(int depth) {
    return (depth == 0 ? 4 : depth == 1 ? 6 : 8) | (depth << 7);
}

inline void textured_quad(int texpage) {
    sw_draw_textured_triangle(0, 0, 0, 0, kQuad, 0, 255, 0, 0, kQuad, 0, 255, 0, 500, texpage);
    sw_draw_textured_triangle(kQuad, 0, 255, 0, kQuad, kQuad, 255, 255, 0, kQuad, 0, 255, 0, 500,
                              texpage);
}

inline void shaded_textured_quad(int texpage) {
    sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0xFFFFFF, kQuad, 0, 255, 0, 0x808080, 0, kQuad, 0,
                                     255, 0x204080, 0, 500, texpage, 0);
    sw_draw_shaded_textured_triangle(kQuad, 0, 255, 0, 0x808080, kQuad, kQuad, 255, 255, 0x102030,
                                     0, kQuad, 0, 255, 0x204080, 0, 500, texpage, 0);
}

inline void flat_quad() {
    sw_draw_flat_triangle(0, 0, kQuad, 0, 0, kQuad, 0x1234);
    sw_draw_flat_triangle(kQuad, 0, kQuad, kQuad, 0, kQuad, 0x1234);
}

inline void gouraud_quad() {
    sw_draw_gouraud_triangle(0, 0, 0x001F, kQuad, 0, 0x03E0, 0, kQuad, 0x7C00);
    sw_draw_gouraud_triangle(kQuad, 0, 0x03E0, kQuad, kQuad, 0x7FFF, 0, kQuad, 0x7C00);
}

// 225 sprites of 16 x 16 tiling the quad.
inline void sprites(int texpage) {
    for (int i = 0; i < 225; ++i)
        sw_draw_textured_rect((i % 15) * 16, (i / 15) * 16, 16, 16, (i * 16) & 255, 0, 0, 500,
                              texpage);
}

// Pixels per iteration as items/s, and the same over the console's rate.
inline void report_fill(benchmark::State& state, double pixels) {
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * pixels));
    state.counters["x_console"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * pixels / kConsolePixelsPerSecond,
        benchmark::Counter::kIsRate);
}

}  // namespace raster_bench
