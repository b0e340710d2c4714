// Software rasteriser at internal scale 2: fill rate of the mirror pass in
// output (mirror) pixels per second (items/s), with the VRAM pass included,
// the scaled scan-out, and the native-wide pass on top.
//
// Compare BM_HiresTexturedTriangle with raster_bench's BM_TexturedTriangle:
// the same quad, four times the pixels.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/gpu/sw_renderer.h"
#include "runtime/gpu/sw_wide_services.h"

extern "C" {
__attribute__((weak)) int32_t g_ws_bd_stretch_on = 1;
__attribute__((weak)) int32_t g_ws_bd_stretch_pct = 0;
__attribute__((weak)) int psx_ws_prim_in_backdrop(void) { return 0; }
}

namespace {

constexpr int kQuad = 240;

std::vector<uint16_t>& vram() {
  static std::vector<uint16_t> v(1024 * 512, 0);
  return v;
}

// Textures at pages 4 (4-bit) and 8 (15-bit), CLUT on row 500, as in
// raster_bench; the mirror is rebuilt from them by a whole-VRAM upload.
void setup(int scale) {
  std::vector<uint16_t>& v = vram();
  sw_renderer_init(v.data());
  sw_renderer_set_scale(scale);
  std::vector<uint16_t> img(1024 * 512, 0);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      img[y * 1024 + 512 + x] = static_cast<uint16_t>(((x ^ y) * 37) | 1);
      if (x < 64) img[y * 1024 + 256 + x] = static_cast<uint16_t>((x * 7 + y * 3) | 0x1111);
    }
  for (int i = 0; i < 256; ++i) img[500 * 1024 + i] = static_cast<uint16_t>(i * 129 + 1);
  sw_vram_transfer_in(0, 0, 1024, 512, img.data());
}

void teardown() {
  sw_wide_configure(0, 0);
  sw_renderer_set_scale(1);
  sw_set_texture_filter(0);
}

void textured_quad(int texpage) {
  sw_draw_textured_triangle(0, 0, 0, 0, kQuad, 0, 255, 0, 0, kQuad, 0, 255, 0, 500, texpage);
  sw_draw_textured_triangle(kQuad, 0, 255, 0, kQuad, kQuad, 255, 255, 0, kQuad, 0, 255, 0, 500,
                            texpage);
}

void BM_HiresTexturedTriangle(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  setup(scale);
  const int depth = static_cast<int>(state.range(1));
  const int page = (depth == 0 ? 4 : 8) | (depth << 7);
  sw_set_texture_filter(static_cast<int>(state.range(2)));
  sw_set_color_modulation(200, 100, 160, 0);
  for (auto _ : state) {
    textured_quad(page);
    benchmark::ClobberMemory();
  }
  teardown();
  state.SetItemsProcessed(state.iterations() * kQuad * kQuad * scale * scale);
}
BENCHMARK(BM_HiresTexturedTriangle)
    ->ArgNames({"scale", "depth", "bilinear"})
    ->Args({2, 0, 0})
    ->Args({2, 2, 0})
    ->Args({2, 2, 1})
    ->Args({3, 2, 0})
    ->Args({4, 2, 0});

// The same quad with a native-wide target as well: three passes.
void BM_HiresWideTexturedTriangle(benchmark::State& state) {
  setup(2);
  sw_wide_configure(368, 24);
  sw_wide_set_target(0);
  sw_set_color_modulation(200, 100, 160, 0);
  for (auto _ : state) {
    textured_quad(8 | (2 << 7));
    benchmark::ClobberMemory();
  }
  teardown();
  state.SetItemsProcessed(state.iterations() * kQuad * kQuad * 4);
}
BENCHMARK(BM_HiresWideTexturedTriangle);

void BM_HiresScanOut(benchmark::State& state) {
  setup(2);
  std::vector<uint32_t> out(640 * 480);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sw_render_display_hires(out.data(), 640 * 4, 0, 0, 320, 240));
    benchmark::ClobberMemory();
  }
  teardown();
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_HiresScanOut);

}  // namespace
