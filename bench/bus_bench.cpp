// Cost of one guest access through the bus chains: RAM, scratchpad and an
// I/O register kept by the dispatch, and an instruction fetch that hits.
// Everything the bus calls is the real runtime's, the console table installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>

#include "generated/psx_runtime.h"
#include "runtime/core/bus.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/timed_load.h"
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

// A CPU-to-VRAM upload as the guest's store loop makes it: a few cycles of
// loop, then a word store to GP0, each through the write queue.
void BM_WriteWordGp0Upload(benchmark::State& state) {
    console_power_on(nullptr);
    psx_cycles_reset_for_boot();
    constexpr uint32_t kGp0 = 0x1F801810u, kWords = 1024u * 512u / 2u;
    uint32_t left = 0, i = 0;
    for (auto _ : state) {
        if (left == 0) {
            for (uint32_t w : {0xA0000000u, 0u, 0x02000400u}) psx_write_word(kGp0, w);
            left = kWords;
        }
        psx_cyc_charge(4);
        psx_write_word(kGp0, 0x12345678u + i++);
        left--;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_WriteWordGp0Upload);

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

// The device registers the guest polls, read as translated code reads them
// (a static load: the instruction's cycle owed, the wait and the read),
// on a powered-on console with an empty drive. Run under callgrind for the
// host instructions per read: the inclusive cost of the static load by its
// calls.
// `own_load`: the register's own load, the one translated code calls where
// it knew the address.
// `moving`: the DMA polled while a transfer runs, which the bench starts
// anew (outside the load) whenever the last one has ended.
using PortLoad = uint32_t (*)(CPUState*, uint32_t, uint32_t, uint32_t);
struct PolledRegister {
    const char* name;
    uint32_t address;
    uint32_t width;
    PortLoad own_load;
    bool moving = false;
};
constexpr PolledRegister kPolled[] = {
    {"GPUSTAT", 0x1F801814u, 4, psx_cyc_port_gpustat},
    {"timer1 count", 0x1F801110u, 4, psx_cyc_port_timer1_count},
    {"timer1 mode", 0x1F801114u, 4, psx_cyc_port_timer1_mode},
    {"timer1 target", 0x1F801118u, 4, psx_cyc_port_timer1_target},
    {"I_STAT", 0x1F801070u, 4, psx_cyc_port_i_stat},
    {"I_MASK", 0x1F801074u, 4, psx_cyc_port_i_mask},
    {"CD-ROM status", 0x1F801800u, 1, psx_cyc_port_cdrom_status},
    {"CD-ROM flags", 0x1F801803u, 1, psx_cyc_port_cdrom_flags},
    {"SPUSTAT", 0x1F801DAEu, 2, psx_cyc_port_spustat},
    {"DMA2 CHCR", 0x1F8010A8u, 4, psx_cyc_port_dma2_chcr},
    {"DMA4 CHCR, block running", 0x1F8010C8u, 4, psx_cyc_port_dma4_chcr, true},
    {"DICR", 0x1F8010F4u, 4, psx_cyc_port_dicr},
};

// A block written to sound RAM by channel 4, which takes the SPU's time
// per word while the CPU runs on and polls.
static void start_sound_block() {
    psx_write_half(0x1F801DAAu, 0xC020u);  // SPUCNT: on, DMA write
    psx_write_half(0x1F801DA6u, 0x0200u);
    psx_write_word(0x1F8010F0u, 0x08888888u);
    psx_write_word(0x1F8010C0u, 0x00100000u);
    psx_write_word(0x1F8010C4u, 16u << 16 | 16u);
    psx_write_word(0x1F8010C8u, 0x01000201u);
}

// A powered-on console and a CPU with no load before.
static CPUState polling_cpu() {
    console_power_on(nullptr);
    psx_cycles_reset_for_boot();
    CPUState cpu{};
    cpu.pending_load_reg = PSX_NO_REG;
    cpu.last_load_slot = PSX_NO_REG;
    return cpu;
}

void BM_StaticLoadPolledRegister(benchmark::State& state) {
    const PolledRegister& r = kPolled[state.range(0)];
    CPUState cpu = polling_cpu();
    uint32_t sum = 0;
    for (auto _ : state) {
        if (r.width == 4)
            sum += psx_cyc_static_load_word(&cpu, r.address, 2, 1);
        else if (r.width == 2)
            sum += psx_cyc_static_load_half(&cpu, r.address, 2, 1);
        else
            sum += psx_cyc_static_load_byte(&cpu, r.address, 2, 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetLabel(r.name);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StaticLoadPolledRegister)->DenseRange(0, int(std::size(kPolled)) - 1);

// The same registers read as translated code reads them where it knew the
// address: each register's own load, which takes the general road itself
// whenever its usual case does not hold. Under callgrind: the inclusive
// cost of psx_cyc_port_<name> by its calls.
void BM_KnownPortLoadPolledRegister(benchmark::State& state) {
    const PolledRegister& r = kPolled[state.range(0)];
    CPUState cpu = polling_cpu();
    uint32_t sum = 0;
    uint32_t blocks = 0;
    for (auto _ : state) {
        if (r.moving && (psx_read_word(r.address) & 0x01000000u) == 0) {
            start_sound_block();
            blocks++;
        }
        sum += r.own_load(&cpu, r.address, 2, 1);
    }
    benchmark::DoNotOptimize(sum);
    if (r.moving) state.counters["blocks"] = blocks;
    state.SetLabel(r.name);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_KnownPortLoadPolledRegister)->DenseRange(0, int(std::size(kPolled)) - 1);
