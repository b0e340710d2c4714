// Words per second through the DMA controller, on the real runtime: a
// frame's ordering table walked into a counting callback (the walker alone)
// and into the GPU (channel 2 started by a guest store with the CPU stalled),
// an ordering-table clear, and a GPU block transfer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"

namespace {
uint64_t g_gp0_words;  // words the walker handed to the counting callback
}  // namespace

namespace {

constexpr uint32_t kOtBase = 0x100000u;  // ordering table, 2,048 entries
constexpr uint32_t kOtEntries = 2048u;
constexpr uint32_t kPackets = 0x40000u;  // packets, 1,024 of 7 words
constexpr uint32_t kPacketCount = 1024u;
constexpr uint32_t kPacketWords = 7u;

void put(uint32_t offset, uint32_t value) { std::memcpy(memory_get_ram_ptr() + offset, &value, 4); }

// A frame: an ordering table cleared by channel 6, with one textured-quad
// sized packet linked in at every other entry.
uint32_t build_frame() {
    std::memset(memory_get_ram_ptr(), 0, g_psx_ram_size);
    dma_init();
    dma_write(0x1F8010F0, 0x08888888u);
    const uint32_t top = kOtBase + 4 * (kOtEntries - 1);
    dma_write(0x1F8010E0, top);
    dma_write(0x1F8010E4, kOtEntries);
    dma_write(0x1F8010E8, 0x11000002u);
    for (uint32_t i = 0; i < kPacketCount; i++) {
        const uint32_t entry = top - 8 * i;
        const uint32_t packet = kPackets + 4 * (kPacketWords + 1) * i;
        uint32_t next;
        std::memcpy(&next, memory_get_ram_ptr() + entry, 4);
        put(packet, kPacketWords << 24 | (next & 0xFFFFFFu));
        for (uint32_t w = 1; w <= kPacketWords; w++) put(packet + 4 * w, 0x2C000000u | w);
        put(entry, packet);
    }
    return top;
}

// The walker alone: every node resolved and read through the bus, every
// payload word handed to a counting callback.
void BM_WalkerIntoCountingOps(benchmark::State& state) {
    const uint32_t top = build_frame();
    GpuListOps ops = gpu_ll_ops;
    ops.emit_word = [](void*, uint32_t, uint32_t) { g_gp0_words++; };
    ops.observe_header = nullptr;
    ops.begin_node = nullptr;
    ops.complete = nullptr;
    GpuListWalker w;
    uint64_t words = 0;
    for (auto _ : state) {
        dma_gpu_ll_start(&w, top, DMA_GPU_LL_NODE_BUDGET);
        dma_gpu_ll_advance(&w, 0xFFFFFFFFu, &ops, nullptr);
        words += w.words_walked;
    }
    state.SetItemsProcessed(int64_t(words));
    state.counters["gp0_words"] = double(g_gp0_words);
}
BENCHMARK(BM_WalkerIntoCountingOps);

// Channel 2 started by a guest store: the walk runs to its end with the
// clock stepping and the devices serviced between steps.
void BM_Channel2LinkedListStalled(benchmark::State& state) {
    const uint32_t top = build_frame();
    uint64_t words = 0;
    for (auto _ : state) {
        dma_write(0x1F8010A0, top);
        dma_write(0x1F8010A8, 0x01000401u);
        words += kOtEntries + kPacketCount * (kPacketWords + 1);
    }
    state.SetItemsProcessed(int64_t(words));
}
BENCHMARK(BM_Channel2LinkedListStalled);

void BM_OrderingTableClear(benchmark::State& state) {
    build_frame();
    for (auto _ : state) {
        dma_write(0x1F8010E0, 0x1FFFFCu);
        dma_write(0x1F8010E4, 0);
        dma_write(0x1F8010E8, 0x11000002u);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_OrderingTableClear);

void BM_GpuBlockTransfer(benchmark::State& state) {
    build_frame();
    g_psx_render_pass_active = 1;  // completes at once, no scheduler between
    for (auto _ : state) {
        dma_write(0x1F8010A0, 0x10000u);
        dma_write(0x1F8010A4, 0x00400040u);  // 64 x 64 words
        dma_write(0x1F8010A8, 0x01000201u);
    }
    g_psx_render_pass_active = 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_GpuBlockTransfer);

}  // namespace
