// The interpreter on a CPU-bound guest program (integer loops, memory
// traffic, calls), built with the mipsel tool chain: guest instructions per
// host second and guest time per host time (the console runs 33.8688 MHz).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"
#include "runtime/core/gte_services.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/pgxp.h"
#include "runtime/core/timers.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop_widening.h"
#include "render/widescreen/ws_sites.h"

namespace {

constexpr uint32_t kStop = 0x80000100u;

uint32_t ram_read32(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (a & 0x1FFFFFFCu & g_psx_ram_mask), 4);
    return v;
}
void ram_write32(uint32_t a, uint32_t v) {
    std::memcpy(g_psx_ram + (a & 0x1FFFFFFCu & g_psx_ram_mask), &v, 4);
}
void ram_write16(uint32_t a, uint32_t v) {
    const uint16_t h = uint16_t(v);
    std::memcpy(g_psx_ram + (a & 0x1FFFFFFEu & g_psx_ram_mask), &h, 2);
}
void ram_write8(uint32_t a, uint32_t v) {
    g_psx_ram[a & 0x1FFFFFFFu & g_psx_ram_mask] = uint8_t(v);
}

// build/bin/interp_bench finds build/guest/interp_bench.exe.
std::vector<uint8_t> read_program() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, size_t(n)) : std::string();
    path = path.substr(0, path.rfind('/')) + "/../guest/interp_bench.exe";
    std::vector<uint8_t> image;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
            image.insert(image.end(), buf, buf + got);
        std::fclose(f);
    }
    return image;
}

// The clock and interrupts as at boot, and a context over plain RAM. No
// game is translated here: the interpreter may run all RAM above the kernel.
void prepare_interpreter(CPUState& cpu) {
    timers_init();
    psx_cycles_reset_for_boot();
    interrupts_init();
    g_psx_load_delay = 1;
    g_psx_icache_active = 0;
    dirty_ram_set_overlay_region_floor(0x10000u);
    psx_devices_service_to_now();
    cpu = CPUState{};
    cpu.read32 = ram_read32;
    cpu.write32 = ram_write32;
    cpu.write16 = ram_write16;
    cpu.write8 = ram_write8;
}

// Dispatches from pc until the code returns to kStop; false when it does not.
bool run_to_stop(CPUState& cpu, uint32_t pc) {
    for (int guard = 0; guard < 100000 && pc != kStop && pc != 0; ++guard) {
        if (!dirty_ram_dispatch(&cpu, pc, kStop)) break;
        pc = cpu.pc;
    }
    return pc == kStop;
}

void interpret_cpu_bound(benchmark::State& state) {
    const std::vector<uint8_t> image = read_program();
    if (image.size() < 0x800) {
        state.SkipWithError("build/guest/interp_bench.exe is missing");
        return;
    }
    uint32_t pc0, gp, taddr, tsize, sp;
    std::memcpy(&pc0, &image[0x10], 4);
    std::memcpy(&gp, &image[0x14], 4);
    std::memcpy(&taddr, &image[0x18], 4);
    std::memcpy(&tsize, &image[0x1C], 4);
    std::memcpy(&sp, &image[0x30], 4);
    if (image.size() < 0x800u + tsize) {
        state.SkipWithError("truncated program");
        return;
    }
    CPUState cpu;
    prepare_interpreter(cpu);
    uint64_t insns = 0, cycles = 0;
    for (auto _ : state) {
        std::memset(g_psx_ram, 0, PSX_RAM_BYTES_2MB);
        std::memcpy(g_psx_ram + (taddr & g_psx_ram_mask), image.data() + 0x800, tsize);
        std::memset(cpu.gpr, 0, sizeof cpu.gpr);
        cpu.pending_load_reg = PSX_NO_REG;
        cpu.gpr[28] = gp;
        cpu.gpr[29] = sp ? sp : 0x801FFF00u;
        cpu.gpr[31] = kStop;
        const uint64_t i0 = g_dirty_ram.g_dirty_ram_insns_run, c0 = psx_get_cycle_count();
        if (!run_to_stop(cpu, pc0)) {
            state.SkipWithError("the program did not reach its end");
            return;
        }
        insns += g_dirty_ram.g_dirty_ram_insns_run - i0;
        cycles += psx_get_cycle_count() - c0;
    }
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    state.counters["x_console_clock"] =
        benchmark::Counter(double(cycles) / PSX_CPU_HZ, benchmark::Counter::kIsRate);
    state.counters["insns_per_pass"] = double(insns) / double(state.iterations());
}
void BM_InterpretCpuBoundProgram(benchmark::State& state) { interpret_cpu_bound(state); }
BENCHMARK(BM_InterpretCpuBoundProgram)->Unit(benchmark::kMillisecond);

// The same with precision geometry on in CPU mode: every load, store and
// ALU result runs its shadow hook.
void BM_InterpretCpuBoundProgramPrecise(benchmark::State& state) {
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(1);
    interpret_cpu_bound(state);
    pgxp_set_cpu_mode(0);
    pgxp_set_enabled(0);
}
BENCHMARK(BM_InterpretCpuBoundProgramPrecise)->Unit(benchmark::kMillisecond);

// Runs the loop at entry once per iteration from fresh RAM and registers;
// returns the guest instructions run.
uint64_t run_loop(benchmark::State& state, uint32_t entry, const uint32_t* loop, size_t bytes) {
    CPUState cpu;
    prepare_interpreter(cpu);
    uint64_t insns = 0;
    for (auto _ : state) {
        std::memset(g_psx_ram, 0, PSX_RAM_BYTES_2MB);
        std::memcpy(g_psx_ram + (entry & g_psx_ram_mask), loop, bytes);
        std::memset(cpu.gpr, 0, sizeof cpu.gpr);
        cpu.pending_load_reg = PSX_NO_REG;
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = kStop;
        const uint64_t i0 = g_dirty_ram.g_dirty_ram_insns_run;
        if (!run_to_stop(cpu, entry)) {
            state.SkipWithError("the loop did not reach its end");
            break;
        }
        insns += g_dirty_ram.g_dirty_ram_insns_run - i0;
    }
    return insns;
}

// A screen-cull loop of SLTI and ADDIU, 20,000 passes, with no widescreen
// site configured (argument 0) or with 256 sites in each SLTI, bias and
// bias-lower list (argument 256), the loop's own instructions among them and
// the widening live (16:9 squeeze in a gameplay frame).
void BM_InterpretCullSiteLoop(benchmark::State& state) {
    constexpr uint32_t kEntry = 0x80010000u;
    const uint32_t loop[] = {
        0x24044E20u,  // addiu a0, zero, 20000
        0x28A80140u,  // loop: slti t0, a1, 320
        0x24A50001u,  // addiu a1, a1, 1
        0x28C900F0u,  // slti t1, a2, 240
        0x24C6FFFFu,  // addiu a2, a2, -1
        0x2484FFFFu,  // addiu a0, a0, -1
        0x1480FFFAu,  // bne a0, zero, loop
        0x00000000u,  // nop
        0x03E00008u,  // jr ra
        0x00000000u,  // nop
    };
    const int per_list = int(state.range(0));
    std::vector<uint32_t> slti, bias, lower;
    if (per_list) {
        for (int i = 0; i < per_list - 2; i++) {
            slti.push_back(0x80100000u + 8 * uint32_t(i));
            bias.push_back(0x80100004u + 8 * uint32_t(i));
            lower.push_back(0x80180004u + 8 * uint32_t(i));
        }
        slti.insert(slti.end(), {kEntry + 4, kEntry + 12});
        bias.insert(bias.end(), {kEntry + 8, kEntry + 16});
        lower.insert(lower.end(), {0x80180000u, 0x80180008u});
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1);
    }
    gpu_ws_set_explicit_cull_sites(bias.data(), int(bias.size()), slti.data(), int(slti.size()),
                                   nullptr, 0);
    gpu_ws_set_bias_lower_cull_sites(lower.data(), int(lower.size()));
    const uint64_t insns = run_loop(state, kEntry, loop, sizeof loop);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretCullSiteLoop)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond);

// A loop over two backdrop adds, 20,000 passes, with the pattern that makes
// them backdrop adds just before it: plain (argument 0), or classified
// (argument 1: automatic backdrop handling on in a native-wide frame), where
// every pass after the first is answered by the memo.
void BM_InterpretBackdropAddLoop(benchmark::State& state) {
    constexpr uint32_t kEntry = 0x80010000u;
    const uint32_t loop[] = {
        0x24064E20u,  // addiu a2, zero, 20000
        0x0800400Au,  // j loop
        0x00000000u,  // nop
        0x3C011F80u,  // lui at, 0x1F80
        0x84240176u,  // lh a0, 0x176(at)
        0x3C026666u,  // lui v0, 0x6666
        0x34426667u,  // ori v0, v0, 0x6667
        0x00820018u,  // mult a0, v0
        0x00004010u,  // mfhi t0
        0x00084143u,  // sra t0, t0, 5
        0x2505000Au,  // loop: addiu a1, t0, 10
        0x2509014Au,  // addiu t1, t0, 330
        0x24C6FFFFu,  // addiu a2, a2, -1
        0x14C0FFFCu,  // bne a2, zero, loop
        0x00000000u,  // nop
        0x03E00008u,  // jr ra
        0x00000000u,  // nop
    };
    const bool classified = state.range(0) != 0;
    if (classified) {
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_auto_hooks(0, 1);
    }
    const uint64_t insns = run_loop(state, kEntry, loop, sizeof loop);
    const bool took = classified && psx_ws_backdrop_preload() && ws_backdrop.s_bd_ring_seq != 0;
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    if (classified && !took) state.SkipWithError("the adds were not classified");
    state.counters["ns_per_pass"] =
        benchmark::Counter(double(state.iterations()) * 20000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretBackdropAddLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
