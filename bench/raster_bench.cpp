// Software rasteriser speed at internal scale 1: fill rate of triangles and
// sprites in pixels per second (items/s) and as a multiple of the console's
// fill rate (x_console), and the scan-out rate. hires_bench measures the
// same primitives at scales 2 to 4.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/raster_fixture.h"
#include "runtime/gpu/sw/sw_renderer.h"

namespace {

using namespace raster_bench;

// With RASTER_BENCH_DUMP set to a folder, each case that calls this draws
// once more from a fresh set-up (configure, then draw) and leaves that VRAM
// there (one file per case, named for it), so that two builds' pictures can
// be compared byte for byte. The timed loop's VRAM would not do: blended
// cases depend on how many iterations the library chose.
template <class Configure, class Draw>
void dump_vram(const char* what, std::initializer_list<int64_t> args, Configure configure,
               Draw draw) {
    const char* folder = std::getenv("RASTER_BENCH_DUMP");
    if (folder == nullptr) return;
    setup(1);
    configure();
    draw();
    std::string path = std::string(folder) + "/" + what;
    for (const int64_t a : args) path += "_" + std::to_string(a);
    if (FILE* f = std::fopen((path + ".vram").c_str(), "wb")) {
        std::fwrite(vram().data(), 2, vram().size(), f);
        std::fclose(f);
    }
}

void BM_TexturedTriangle(benchmark::State& state) {
    setup(1);
    // road 2: AVX2 with the AVX-512 passes off, where the CPU has them.
    const int road = static_cast<int>(state.range(4));
    if (!set_road(state, road != 0)) return;
    const bool avx512_before = raster_set_avx512(road != 2);
    const int page = texpage_of_depth(static_cast<int>(state.range(0)));
    const auto configure = [&] {
        sw_set_texture_filter(static_cast<int>(state.range(1)));
        // Neutral colour (128) or a real modulation, which costs a lookup per channel.
        if (state.range(2))
            sw_set_color_modulation(200, 100, 160, 0);
        else
            sw_set_color_modulation(128, 128, 128, 0);
        // semi: 0 no blending, 1-4 blending modes 0-3.
        const int semi = static_cast<int>(state.range(3));
        sw_set_semi_transparency(semi != 0, semi > 0 ? semi - 1 : 0);
    };
    configure();
    for (auto _ : state) {
        textured_quad(page);
        benchmark::ClobberMemory();
    }
    dump_vram("textured", {state.range(0), state.range(1), state.range(2), state.range(3), road},
              configure, [&] { textured_quad(page); });
    teardown();
    raster_set_avx512(avx512_before);
    report_fill(state, kQuad * kQuad);
}
// Each case on both roads of the span stages (avx2 0: SSE2, 1: AVX2 and
// AVX-512 where the CPU has it); filtered, on AVX2 alone too (avx2 2).
void textured_cases(benchmark::internal::Benchmark* b) {
    const int cases[][4] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 0, 0},
                            {2, 0, 1, 0}, {2, 0, 1, 1}, {2, 0, 1, 2}, {2, 0, 1, 3}, {2, 0, 1, 4},
                            {0, 1, 1, 0}, {1, 1, 1, 0}, {2, 1, 1, 0}, {0, 1, 1, 2}, {2, 1, 1, 2}};
    for (const auto& c : cases)
        for (int avx2 = 0; avx2 < (c[1] ? 3 : 2); ++avx2) b->Args({c[0], c[1], c[2], c[3], avx2});
}
BENCHMARK(BM_TexturedTriangle)
    ->ArgNames({"depth", "bilinear", "modulated", "semi", "avx2"})
    ->Apply(textured_cases);

// Pages with transparent texels (0x0000), as sprite sheets have: in each
// 64 x 64 tile, the first eight texels of its first 32 rows. Half the quad's
// rows meet one at their start, so a filtered row gives up where it finds
// one; the other half read none. At y 256, clear of the opaque pages: 15-bit
// at page 24, 4-bit at 28, 8-bit at 30, their CLUT on row 501 with entry 0
// transparent.
constexpr int kClearTexpages[] = {28, 30 | 1 << 7, 24 | 2 << 7};

bool clear_texel(int u, int v) { return (u & 63) < 8 && (v & 63) < 32; }

void upload_clear_pages() {
    std::vector<uint16_t> img(512 * 256, 0);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            const bool clear = clear_texel(u, v);
            img[v * 512 + u] = clear ? 0 : static_cast<uint16_t>(((u ^ v) * 37) | 1);
            const int i8 = clear ? 0 : ((u * 3 + v) | 1) & 255;
            const int i4 = clear ? 0 : ((u * 7 + v * 3) | 1) & 15;
            img[v * 512 + 384 + u / 2] |= static_cast<uint16_t>(i8 << 8 * (u & 1));
            img[v * 512 + 256 + u / 4] |= static_cast<uint16_t>(i4 << 4 * (u & 3));
        }
    sw_vram_transfer_in(512, 256, 512, 256, img.data());
    std::vector<uint16_t> clut(256);
    for (int i = 1; i < 256; ++i) clut[i] = static_cast<uint16_t>(i * 129 + 1);
    sw_vram_transfer_in(0, 501, 256, 1, clut.data());
}

void clear_quad(int texpage) {
    sw_draw_textured_triangle(0, 0, 0, 0, kQuad, 0, 255, 0, 0, kQuad, 0, 255, 0, 501, texpage);
    sw_draw_textured_triangle(kQuad, 0, 255, 0, kQuad, kQuad, 255, 255, 0, kQuad, 0, 255, 0, 501,
                              texpage);
}

// The filtered, modulated quad of BM_TexturedTriangle from those pages, on
// each road (avx2 as there).
void BM_FilteredTransparentTexels(benchmark::State& state) {
    setup(1);
    const int road = static_cast<int>(state.range(1));
    if (!set_road(state, road != 0)) return;
    const bool avx512_before = raster_set_avx512(road != 2);
    const int page = kClearTexpages[state.range(0)];
    const auto configure = [] {
        upload_clear_pages();
        sw_set_texture_filter(1);
        sw_set_color_modulation(200, 100, 160, 0);
    };
    configure();
    for (auto _ : state) {
        clear_quad(page);
        benchmark::ClobberMemory();
    }
    dump_vram("transparent", {state.range(0), road}, configure, [&] { clear_quad(page); });
    teardown();
    raster_set_avx512(avx512_before);
    report_fill(state, kQuad * kQuad);
}
BENCHMARK(BM_FilteredTransparentTexels)
    ->ArgNames({"depth", "avx2"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

// Game-sized primitives: 16 x 16 quads (256 pixels as two triangles), many
// per frame, so the per-triangle set-up counts too.
// A 240 x 240 field of 16 x 16 quads of a 4-bit page, as two triangles each.
void draw_small_quads() {
    const int page = 4;
    for (int i = 0; i < 225; ++i) {
        const int x = (i % 15) * 16, y = (i / 15) * 16;
        sw_draw_textured_triangle(x, y, 0, 0, x + 16, y, 16, 0, x, y + 16, 0, 16, 0, 500, page);
        sw_draw_textured_triangle(x + 16, y, 16, 0, x + 16, y + 16, 16, 16, x, y + 16, 0, 16, 0,
                                  500, page);
    }
}

void small_textured_quads(benchmark::State& state) {
    sw_set_color_modulation(200, 100, 160, 0);
    for (auto _ : state) {
        draw_small_quads();
        benchmark::ClobberMemory();
    }
    report_fill(state, 225 * 256);
}

void BM_SmallTexturedQuads(benchmark::State& state) {
    setup(1);
    small_textured_quads(state);
    teardown();
}
BENCHMARK(BM_SmallTexturedQuads);

// The same quads filtered.
void BM_SmallFilteredQuads(benchmark::State& state) {
    setup(1);
    sw_set_texture_filter(1);
    small_textured_quads(state);
    dump_vram(
        "small_filtered", {},
        [] {
            sw_set_texture_filter(1);
            sw_set_color_modulation(200, 100, 160, 0);
        },
        draw_small_quads);
    teardown();
}
BENCHMARK(BM_SmallFilteredQuads);

void BM_ShadedTexturedTriangle(benchmark::State& state) {
    setup(1);
    for (auto _ : state) {
        shaded_textured_quad(texpage_of_depth(2));
        benchmark::ClobberMemory();
    }
    teardown();
    report_fill(state, kQuad * kQuad);
}
BENCHMARK(BM_ShadedTexturedTriangle);

void BM_FlatAndGouraudTriangle(benchmark::State& state) {
    setup(1);
    const bool gouraud = state.range(0) != 0;
    sw_set_semi_transparency(static_cast<int>(state.range(1)), 0);
    for (auto _ : state) {
        if (gouraud)
            gouraud_quad();
        else
            flat_quad();
        benchmark::ClobberMemory();
    }
    teardown();
    report_fill(state, kQuad * kQuad);
}
BENCHMARK(BM_FlatAndGouraudTriangle)
    ->ArgNames({"gouraud", "semi"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1});

void BM_Sprite(benchmark::State& state) {
    setup(1);
    sw_set_texture_filter(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        sprites(4);
        benchmark::ClobberMemory();
    }
    dump_vram(
        "sprite", {state.range(0)},
        [&] { sw_set_texture_filter(static_cast<int>(state.range(0))); }, [] { sprites(4); });
    teardown();
    report_fill(state, kQuad * kQuad);
}
BENCHMARK(BM_Sprite)->ArgName("bilinear")->Arg(0)->Arg(1);

// The same sprites blending (mode 1, additive).
void BM_BlendedSprite(benchmark::State& state) {
    setup(1);
    sw_set_texture_filter(static_cast<int>(state.range(0)));
    sw_set_semi_transparency(1, 1);
    for (auto _ : state) {
        sprites(4);
        benchmark::ClobberMemory();
    }
    dump_vram(
        "blended_sprite", {state.range(0)},
        [&] {
            sw_set_texture_filter(static_cast<int>(state.range(0)));
            sw_set_semi_transparency(1, 1);
        },
        [] { sprites(4); });
    teardown();
    report_fill(state, kQuad * kQuad);
}
BENCHMARK(BM_BlendedSprite)->ArgName("bilinear")->Arg(0)->Arg(1);

void BM_ScanOut(benchmark::State& state) {
    setup(1);
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sw_render_display(out.data(), w * 4, 0, 0, w, h));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_ScanOut)->Args({320, 240})->Args({640, 480})->Args({1024, 512});

void BM_ScanOut24(benchmark::State& state) {
    setup(1);
    std::vector<uint32_t> out(640 * 480);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sw_render_display24(out.data(), 640 * 4, 0, 0, 640, 480));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_ScanOut24);

}  // namespace
