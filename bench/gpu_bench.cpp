// GP0 words per second through the port, the command decoder and the
// software rasteriser: a stream of small textured triangles and one of
// 16x16 sprites.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/timers.h"
#include "runtime/gpu/display_colour.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/sw/sw_renderer.h"

namespace {

uint32_t vertex(int x, int y) { return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF); }

void set_up() {
    gr_set_backend(0);
    gpu_init();
    gpu_ws_census_set(0);  // the census is a tuning aid, off in play
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
    gpu_write_gp0(0xE5000000u);
    // A 4-bit texture page with its CLUT.
    for (int i = 0; i < 64 * 256; i++)
        gpu_get_vram()[(i / 64) * 1024 + 512 + i % 64] = uint16_t(i * 37);
    for (int i = 0; i < 16; i++) gpu_get_vram()[480 * 1024 + i] = uint16_t(0x1000 + i * 0x111);
}

void run(benchmark::State& state, const std::vector<uint32_t>& stream) {
    set_up();
    for (auto _ : state) {
        for (uint32_t w : stream) gpu_write_gp0(w);
    }
    state.counters["words/s"] = benchmark::Counter(
        double(stream.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// 16-pixel textured triangles across the screen, 7 words each.
void BM_Gp0TexturedTriangles(benchmark::State& state) {
    std::vector<uint32_t> s;
    const uint32_t clut = (480u << 6) << 16, page = (8u | 0u << 7) << 16;
    for (int i = 0; i < 512; i++) {
        const int x = (i * 37) % 300, y = (i * 53) % 220;
        s.insert(s.end(), {0x24808080u, vertex(x, y), clut | 0x0000u, vertex(x + 16, y),
                           page | 0x000Fu, vertex(x, y + 16), 0x0F00u});
    }
    run(state, s);
}
BENCHMARK(BM_Gp0TexturedTriangles);

// 16x16 textured sprites, 3 words each.
void BM_Gp0Sprites(benchmark::State& state) {
    std::vector<uint32_t> s = {0xE1000008u};
    const uint32_t clut = (480u << 6) << 16;
    for (int i = 0; i < 512; i++) {
        const int x = (i * 37) % 300, y = (i * 53) % 220;
        s.insert(s.end(), {0x7D808080u, vertex(x, y), clut | uint32_t((i & 7) << 4)});
    }
    run(state, s);
}
BENCHMARK(BM_Gp0Sprites);

// Words that only pass through the port: a CPU-to-VRAM upload.
void BM_Gp0Upload(benchmark::State& state) {
    std::vector<uint32_t> s = {0xA0000000u, vertex(0, 256), 0x00400100u};  // 256 x 64
    for (int i = 0; i < 256 * 64 / 2; i++) s.push_back(0x12345678u + uint32_t(i));
    run(state, s);
}
BENCHMARK(BM_Gp0Upload);

}  // namespace
