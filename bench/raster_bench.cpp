// Software rasteriser speed at internal scale 1: fill rate of triangles and
// sprites in pixels per second (items/s), and scan-out rate.
//
// The console draws at most about 33 million textured pixels per second, so
// the textured-triangle items/s divided by 33M is the margin over it.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/gpu/sw_renderer.h"
#include "runtime/gpu/sw_wide_services.h"

// The wide pass reads the widescreen layer, which this program does not
// have; quiet stand-ins defined weakly (no wide target is ever set here).
extern "C" {
__attribute__((weak)) int32_t g_ws_bd_stretch_on = 1;
__attribute__((weak)) int32_t g_ws_bd_stretch_pct = 0;
__attribute__((weak)) int psx_ws_prim_in_backdrop(void) { return 0; }
}

namespace {

std::vector<uint16_t>& vram() {
  static std::vector<uint16_t> v(1024 * 512, 0);
  return v;
}

// A 256 x 256 texture of each depth at pages 4 (4-bit), 6 (8-bit), 8
// (15-bit), CLUTs on row 500.
void setup_textures() {
  std::vector<uint16_t>& v = vram();
  sw_renderer_init(v.data());
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      v[y * 1024 + 512 + x] = static_cast<uint16_t>(((x ^ y) * 37) | 1);
      if (x < 128) v[y * 1024 + 384 + x] = static_cast<uint16_t>((x * 3 + y) | 0x0101);
      if (x < 64) v[y * 1024 + 256 + x] = static_cast<uint16_t>((x * 7 + y * 3) | 0x1111);
    }
  for (int i = 0; i < 256; ++i) v[500 * 1024 + i] = static_cast<uint16_t>(i * 129 + 1);
}

constexpr int kQuad = 240;  // a 240 x 240 quad as two triangles: 57,600 pixels

void textured_quad(int texpage) {
  sw_draw_textured_triangle(0, 0, 0, 0, kQuad, 0, 255, 0, 0, kQuad, 0, 255, 0, 500, texpage);
  sw_draw_textured_triangle(kQuad, 0, 255, 0, kQuad, kQuad, 255, 255, 0, kQuad, 0, 255, 0, 500,
                            texpage);
}

void BM_TexturedTriangle(benchmark::State& state) {
  setup_textures();
  const int depth = static_cast<int>(state.range(0));
  const int page = (depth == 0 ? 4 : depth == 1 ? 6 : 8) | (depth << 7);
  sw_set_texture_filter(static_cast<int>(state.range(1)));
  // Neutral colour (128) or a real modulation, which costs a multiply per channel.
  if (state.range(2))
    sw_set_color_modulation(200, 100, 160, 0);
  else
    sw_set_color_modulation(128, 128, 128, 0);
  for (auto _ : state) {
    textured_quad(page);
    benchmark::ClobberMemory();
  }
  sw_set_texture_filter(0);
  state.SetItemsProcessed(state.iterations() * kQuad * kQuad);
}
BENCHMARK(BM_TexturedTriangle)
    ->ArgNames({"depth", "bilinear", "modulated"})
    ->Args({0, 0, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({2, 0, 0})
    ->Args({2, 0, 1})
    ->Args({2, 1, 1});

// Game-sized primitives: 16 x 16 quads (256 pixels as two triangles), many
// per frame, so the per-triangle set-up counts too.
void BM_SmallTexturedQuads(benchmark::State& state) {
  setup_textures();
  const int page = 4;
  sw_set_color_modulation(200, 100, 160, 0);
  for (auto _ : state) {
    for (int i = 0; i < 225; ++i) {
      const int x = (i % 15) * 16, y = (i / 15) * 16;
      sw_draw_textured_triangle(x, y, 0, 0, x + 16, y, 16, 0, x, y + 16, 0, 16, 0, 500, page);
      sw_draw_textured_triangle(x + 16, y, 16, 0, x + 16, y + 16, 16, 16, x, y + 16, 0, 16, 0,
                                500, page);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 225 * 256);
}
BENCHMARK(BM_SmallTexturedQuads);

void BM_ShadedTexturedTriangle(benchmark::State& state) {
  setup_textures();
  const int page = 8 | (2 << 7);
  for (auto _ : state) {
    sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0xFFFFFF, kQuad, 0, 255, 0, 0x808080, 0, kQuad,
                                     0, 255, 0x204080, 0, 500, page, 0);
    sw_draw_shaded_textured_triangle(kQuad, 0, 255, 0, 0x808080, kQuad, kQuad, 255, 255, 0x102030,
                                     0, kQuad, 0, 255, 0x204080, 0, 500, page, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kQuad * kQuad);
}
BENCHMARK(BM_ShadedTexturedTriangle);

void BM_FlatAndGouraudTriangle(benchmark::State& state) {
  setup_textures();
  const bool gouraud = state.range(0) != 0;
  const int semi = static_cast<int>(state.range(1));
  sw_set_semi_transparency(semi, 0);
  for (auto _ : state) {
    if (gouraud) {
      sw_draw_gouraud_triangle(0, 0, 0x001F, kQuad, 0, 0x03E0, 0, kQuad, 0x7C00);
      sw_draw_gouraud_triangle(kQuad, 0, 0x03E0, kQuad, kQuad, 0x7FFF, 0, kQuad, 0x7C00);
    } else {
      sw_draw_flat_triangle(0, 0, kQuad, 0, 0, kQuad, 0x1234);
      sw_draw_flat_triangle(kQuad, 0, kQuad, kQuad, 0, kQuad, 0x1234);
    }
    benchmark::ClobberMemory();
  }
  sw_set_semi_transparency(0, 0);
  state.SetItemsProcessed(state.iterations() * kQuad * kQuad);
}
BENCHMARK(BM_FlatAndGouraudTriangle)
    ->ArgNames({"gouraud", "semi"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1});

void BM_Sprite(benchmark::State& state) {
  setup_textures();
  const int page = 4 | (0 << 7);
  for (auto _ : state) {
    for (int i = 0; i < 225; ++i)
      sw_draw_textured_rect((i % 15) * 16, (i / 15) * 16, 16, 16, (i * 16) & 255, 0, 0, 500, page);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kQuad * kQuad);
}
BENCHMARK(BM_Sprite);

void BM_ScanOut(benchmark::State& state) {
  setup_textures();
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
  setup_textures();
  std::vector<uint32_t> out(640 * 480);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sw_render_display24(out.data(), 640 * 4, 0, 0, 640, 480));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_ScanOut24);

}  // namespace
