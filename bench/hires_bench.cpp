// Software rasteriser at internal scales 2 to 4: fill rate in output
// (mirror) pixels per second (items/s) and as a multiple of the console's
// fill rate (x_console), with the VRAM pass included; the scaled scan-out,
// and the native-wide pass on top. raster_bench has the same primitives at
// scale 1.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/raster_fixture.h"
#include "runtime/gpu/sw/sw_renderer.h"

namespace {

using namespace raster_bench;

enum Kind {
    kTextured4,
    kTextured15,
    kTexturedBilinear,
    kShadedTextured,
    kFlat,
    kGouraud,
    kSprite,
    kSpriteBilinear
};

void BM_HiresFill(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    setup(scale);
    if (!set_road(state, static_cast<int>(state.range(2)))) return;
    sw_set_color_modulation(200, 100, 160, 0);
    sw_set_texture_filter(kind == kTexturedBilinear || kind == kSpriteBilinear);
    for (auto _ : state) {
        switch (kind) {
            case kTextured4:
                textured_quad(texpage_of_depth(0));
                break;
            case kTextured15:
            case kTexturedBilinear:
                textured_quad(texpage_of_depth(2));
                break;
            case kShadedTextured:
                shaded_textured_quad(texpage_of_depth(2));
                break;
            case kFlat:
                flat_quad();
                break;
            case kGouraud:
                gouraud_quad();
                break;
            default:
                sprites(4);
                break;
        }
        benchmark::ClobberMemory();
    }
    teardown();
    report_fill(state, double(kQuad) * kQuad * scale * scale);
}
// kind: 0 textured 4-bit, 1 textured 15-bit, 2 bilinear 15-bit, 3 shaded
// textured, 4 flat, 5 Gouraud, 6 sprites, 7 filtered sprites; avx2 0 takes the
// SSE2 span stages.
BENCHMARK(BM_HiresFill)
    ->ArgNames({"kind", "scale", "avx2"})
    ->ArgsProduct({{kTextured4, kTextured15, kTexturedBilinear, kShadedTextured, kFlat, kGouraud,
                    kSprite, kSpriteBilinear},
                   {2, 3, 4},
                   {0, 1}});

// The same quad with a native-wide target as well: three passes.
void BM_HiresWideTexturedTriangle(benchmark::State& state) {
    setup(2);
    sw_wide_configure(368, 24);
    sw_wide_set_target(0);
    sw_set_color_modulation(200, 100, 160, 0);
    for (auto _ : state) {
        textured_quad(texpage_of_depth(2));
        benchmark::ClobberMemory();
    }
    teardown();
    report_fill(state, kQuad * kQuad * 4);
}
BENCHMARK(BM_HiresWideTexturedTriangle);

void BM_HiresScanOut(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    setup(scale);
    const int w = 320 * scale, h = 240 * scale;
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sw_render_display_hires(out.data(), w * 4, 0, 0, 320, 240));
        benchmark::ClobberMemory();
    }
    teardown();
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_HiresScanOut)->Arg(2)->Arg(4);

}  // namespace
