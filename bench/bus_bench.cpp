// Cost of one guest access through the bus chains: RAM, scratchpad and an
// I/O register kept by the dispatch, and an instruction fetch that hits.
// Everything the bus calls is the real runtime's, the console table installed.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/core/bus.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/timers.h"
#include "runtime/devices/console.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/gpu/gpu.h"

namespace {

constexpr uint32_t kSpan = 0xFFFCu;  // 64 KiB of RAM words

void BM_ReadWordRam(benchmark::State& state) {
    uint32_t i = 0, sum = 0;
    for (auto _ : state) {
        sum += psx_read_word(0x80010000u + (i & kSpan));
        i += 4;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadWordRam);

void BM_WriteWordRam(benchmark::State& state) {
    uint32_t i = 0;
    for (auto _ : state) {
        psx_write_word(0x80010000u + (i & kSpan), i);
        i += 4;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_WriteWordRam);

void BM_ReadWordScratchpad(benchmark::State& state) {
    uint32_t i = 0, sum = 0;
    for (auto _ : state) {
        sum += psx_read_word(0x1F800000u + (i & 0x3FCu));
        i += 4;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadWordScratchpad);

// The I/O registers answer once the console table is installed.
void BM_ReadWordIoImask(benchmark::State& state) {
    console_install();
    uint32_t sum = 0;
    for (auto _ : state) sum += psx_read_word(0x1F801074u);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadWordIoImask);

void BM_WriteWordIoImask(benchmark::State& state) {
    console_install();
    uint32_t i = 0;
    for (auto _ : state) psx_write_word(0x1F801074u, i++ & 0x7FFu);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_WriteWordIoImask);

void BM_IcacheFetchHit(benchmark::State& state) {
    CPUState cpu{};
    psx_icache_reset();
    for (uint32_t pc = 0x80010000u; pc < 0x80011000u; pc += 16) psx_icache_fetch(&cpu, pc);
    uint32_t i = 0;
    for (auto _ : state) {
        psx_icache_fetch(&cpu, 0x80010000u + (i & 0xFF0u));
        i += 16;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_IcacheFetchHit);

}  // namespace
