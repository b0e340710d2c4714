// Save and load of a whole machine through the three sinks: the raw memory
// sink that rewind and the self-check use every few frames (VRAM from the
// dirty-row mirror: no row drawn, ten rows drawn, tracking off), the
// compressed sink of the slots, and loading each back. The machine holds a
// game-like mix: half of RAM and sound RAM noise, the rest zero, VRAM with a
// picture in its first 320 columns.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fakes/state_devices.h"
#include "runtime/core/gte.h"
#include "runtime/core/memory.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/vram_dirty.h"
#include "state/savestate.h"

namespace {

constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

CPUState s_cpu;

void noise(uint8_t* p, size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        p[i] = uint8_t(seed >> 24);
    }
}

void machine() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    std::freopen("/dev/null", "w", stderr);  // one timing line per load
    power_on_state_devices();
    gte_canonicalize_cpu_state(&s_cpu);
    noise(memory_get_ram_ptr(), memory_get_ram_bytes() / 2, 1);
    noise(spu_get_ram_ptr(), spu_get_ram_bytes() / 2, 2);
    uint16_t* vram = gpu_get_vram();
    for (uint32_t y = 0; y < 512; y++)
        for (uint32_t x = 0; x < 320; x++) vram[y * 1024 + x] = uint16_t((x ^ y) * 37);
}

std::vector<uint8_t> save(bool raw) {
    uint8_t* blob = nullptr;
    size_t size = 0;
    const int ok = raw ? boot_state_save_buffer_raw(&s_cpu, kBios, kEntry, &blob, &size)
                       : boot_state_save_buffer(&s_cpu, kBios, kEntry, &blob, &size);
    std::vector<uint8_t> out;
    if (ok) out.assign(blob, blob + size);
    std::free(blob);
    return out;
}

// rows: VRAM rows drawn between saves; -1 with tracking off.
void BM_SaveRaw(benchmark::State& state) {
    machine();
    const int rows = int(state.range(0));
    gpu_vram_dirty_set_tracking(rows >= 0);
    save(true);
    size_t bytes = 0;
    for (auto _ : state) {
        if (rows > 0) gpu_vram_dirty_mark_rows(100, uint32_t(rows));
        uint8_t* blob = nullptr;
        size_t size = 0;
        if (!boot_state_save_buffer_raw(&s_cpu, kBios, kEntry, &blob, &size))
            state.SkipWithError("save failed");
        bytes = size;
        std::free(blob);
    }
    gpu_vram_dirty_set_tracking(0);
    state.counters["state_bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SaveRaw)->Arg(0)->Arg(10)->Arg(-1)->Unit(benchmark::kMicrosecond);

void BM_SaveCompressed(benchmark::State& state) {
    machine();
    size_t bytes = 0;
    for (auto _ : state) {
        uint8_t* blob = nullptr;
        size_t size = 0;
        if (!boot_state_save_buffer(&s_cpu, kBios, kEntry, &blob, &size))
            state.SkipWithError("save failed");
        bytes = size;
        std::free(blob);
    }
    state.counters["state_bytes"] = double(bytes);
}
BENCHMARK(BM_SaveCompressed)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
    machine();
    const std::vector<uint8_t> blob = save(state.range(0) != 0);
    if (blob.empty()) state.SkipWithError("save failed");
    for (auto _ : state)
        if (!boot_state_load_buffer(blob.data(), blob.size(), kBios, kEntry, &s_cpu))
            state.SkipWithError("load failed");
    state.counters["state_bytes"] = double(blob.size());
}
BENCHMARK(BM_Load)->ArgName("raw")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
