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
#include "runtime/core/timers.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"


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

void BM_InterpretCpuBoundProgram(benchmark::State& state) {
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
    timers_init();
    psx_cycles_reset_for_boot();
    interrupts_init();
    g_psx_load_delay = 1;
    g_psx_icache_active = 0;
    // No game is translated here: the interpreter may run all RAM above the
    // kernel.
    g_overlay_region_floor = 0x10000u;
    psx_devices_service_to_now();

    CPUState cpu{};
    cpu.read32 = ram_read32;
    cpu.write32 = ram_write32;
    cpu.write16 = ram_write16;
    cpu.write8 = ram_write8;
    uint64_t insns = 0, cycles = 0;
    for (auto _ : state) {
        std::memset(g_psx_ram, 0, PSX_RAM_BYTES_2MB);
        std::memcpy(g_psx_ram + (taddr & g_psx_ram_mask), image.data() + 0x800, tsize);
        std::memset(cpu.gpr, 0, sizeof cpu.gpr);
        cpu.pending_load_reg = PSX_NO_REG;
        cpu.gpr[28] = gp;
        cpu.gpr[29] = sp ? sp : 0x801FFF00u;
        cpu.gpr[31] = kStop;
        const uint64_t i0 = g_dirty_ram_insns_run, c0 = psx_get_cycle_count();
        uint32_t pc = pc0;
        for (int guard = 0; guard < 100000 && pc != kStop && pc != 0; ++guard) {
            if (!dirty_ram_dispatch(&cpu, pc, kStop)) break;
            pc = cpu.pc;
        }
        if (pc != kStop) {
            state.SkipWithError("the program did not reach its end");
            return;
        }
        insns += g_dirty_ram_insns_run - i0;
        cycles += psx_get_cycle_count() - c0;
    }
    state.counters["guest_insns_per_s"] =
        benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    state.counters["x_console_clock"] =
        benchmark::Counter(double(cycles) / PSX_CPU_HZ, benchmark::Counter::kIsRate);
    state.counters["insns_per_pass"] = double(insns) / double(state.iterations());
}
BENCHMARK(BM_InterpretCpuBoundProgram)->Unit(benchmark::kMillisecond);

}  // namespace
