// The automatic UI pre-pass over an ordering table of 2,048 8 x 8 sprites
// (32 nodes of 64 behind one empty node), squeezed to 16:9: grouped (the
// quadratic joins) and dense (every item at the centre); and the anchor
// lookup of the packet being drawn, which scans the items.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "render/widescreen/list_prepass.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

constexpr uint32_t kList = 0x10000, kNodes = 32, kPerNode = 64;

void put(uint32_t address, uint32_t word) { std::memcpy(memory_get_ram_ptr() + address, &word, 4); }

// Sprites in rows of 32, 10 pixels apart; the last node's last sprite is
// the packet the lookup looks for.
uint32_t set_up(bool grouped) {
    gr_set_backend(0);
    gpu_init();
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 3168u << 12 | 608u);
    gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
    gpu_write_gp1(0x03000000u);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_gte_game_mode(grouped ? 1 : 0);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    put(kList, kList + 0x10);
    uint32_t at = kList + 0x10, item = 0;
    for (uint32_t n = 0; n < kNodes; n++) {
        const uint32_t next = n + 1 < kNodes ? at + 4 + 8 * kPerNode : 0xFFFFFF;
        put(at, (2 * kPerNode) << 24 | next);
        for (uint32_t i = 0; i < kPerNode; i++, item++) {
            put(at + 4 + 8 * i, 0x70FFFFFFu);
            put(at + 8 + 8 * i, (item / 32 % 28 * 8) << 16 | (item % 32) * 10);
        }
        at = next;
    }
    return at;
}

void prepass(benchmark::State& state, bool grouped) {
    set_up(grouped);
    for (auto _ : state) {
        gpu_ws_prepass_linked_list(0x80000000u | kList);
        benchmark::DoNotOptimize(g_gpu_ws_tags.ws_ui_prepass_count);
    }
    if (g_gpu_ws_tags.ws_ui_prepass_count != kNodes * kPerNode)
        state.SkipWithError("not every sprite is an item");
    state.counters["items"] = double(g_gpu_ws_tags.ws_ui_prepass_count);
}

void BM_PrepassGrouped(benchmark::State& state) { prepass(state, true); }
void BM_PrepassDense(benchmark::State& state) { prepass(state, false); }

// The last sprite drawn: the whole item table is scanned.
void BM_AnchorOfTheLastItem(benchmark::State& state) {
    set_up(true);
    gpu_ws_prepass_linked_list(0x80000000u | kList);
    const uint32_t last = kList + 0x10 + (kNodes - 1) * (4 + 8 * kPerNode) + 4 + 8 * (kPerNode - 1);
    uint32_t words[2];
    std::memcpy(words, memory_get_ram_ptr() + last, 8);
    gpu_set_gp0_source(0x80000000u | last);
    gpu_write_gp0(words[0]);
    gpu_write_gp0(words[1]);
    int32_t anchor = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ws_auto_ui_anchor(&anchor));
    if (!ws_auto_ui_anchor(&anchor)) state.SkipWithError("no anchor");
}

BENCHMARK(BM_PrepassGrouped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepassDense)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnchorOfTheLastItem);

}  // namespace
