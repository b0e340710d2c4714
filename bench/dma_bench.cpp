// Words per second through the DMA controller, on the real runtime: a
// frame's ordering table walked into a counting callback (the walker alone)
// and into the GPU (channel 2 started by a guest store with the CPU stalled),
// an ordering-table clear, a GPU block transfer, and a decoded picture
// drained by the MDEC output channel in the small steps a polling guest
// makes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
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
    psx_render_pass_set(1);  // completes at once, no scheduler between
    for (auto _ : state) {
        dma_write(0x1F8010A0, 0x10000u);
        dma_write(0x1F8010A4, 0x00400040u);  // 64 x 64 words
        dma_write(0x1F8010A8, 0x01000201u);
    }
    psx_render_pass_set(0);
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_GpuBlockTransfer);

// A 15-bit picture of 280 macroblocks (35,840 words) waiting in the MDEC,
// drained by channel 1 with the clock stepping the controller `step` cycles
// at a time, as the port reads of a guest polling the channel do.
void BM_MdecOutputPolled(benchmark::State& state) {
    const uint32_t step = uint32_t(state.range(0));
    constexpr uint32_t kMacroblocks = 280, kWords = kMacroblocks * 128;
    std::memset(memory_get_ram_ptr(), 0, g_psx_ram_size);
    dma_init();
    dma_write(0x1F8010F0, 0x08888888u);
    mdec_init();
    std::vector<uint32_t> in{0x38000000u};
    for (uint32_t m = 0; m < kMacroblocks; m++)
        for (uint32_t b = 0; b < 6; b++) in.push_back(0xFE000000u | (m + b) % 64);
    in[0] |= uint32_t(in.size() - 1);
    uint64_t words = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mdec_dma_write_words(in.data(), uint32_t(in.size()));
        dma_write(0x1F801090, 0x40000u);
        dma_write(0x1F801094, (kWords / 32) << 16 | 32u);
        dma_write(0x1F801098, 0x01000200u);
        state.ResumeTiming();
        while (dma_read(0x1F801098) & 0x01000000u) dma_advance(step);
        words += kWords;
    }
    state.SetItemsProcessed(int64_t(words));
}
BENCHMARK(BM_MdecOutputPolled)->Arg(1)->Arg(9)->Arg(14)->Arg(100)->ArgName("step");

}  // namespace
