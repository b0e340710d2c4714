// What the overlay library interface costs: the sample game's level-2
// memset run as the routine compiled into the program and as the same
// routine in its overlay library (translated by bx-translate --overlay,
// built by gcc), called under the native-call protocol. Both run the same
// guest code from the same state; the library reaches the clock, loads and
// interrupt checks through the callback table and has no static-timing
// copies. Reports guest cycles per host second and the multiple of the
// console's clock; and what one dispatch decision costs.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "overlays/overlay_cache.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_manifest.h"
#include "platform/shared_library.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/devices/console.h"
#include "runtime/dispatch/interp.h"
#include "runtime/gpu/gpu_backend.h"

extern "C" void func_8010097C(CPUState* ctx);  // compiled in (bx_translated_sample_level2)

namespace {

constexpr uint32_t kStop = 0x80010040u, kBytes = 4096;

struct Level2 {
    CPUState cpu{};
    OverlayLibrary lib;
    OverlayFunctionFn memset_fn = nullptr;

    bool setup() {
        gr_set_backend(0);
        console_power_on(nullptr);
        psx_cycles_reset_for_boot();
        psx_cpu_attach_bus(&cpu);
        cpu.pending_load_reg = PSX_NO_REG;
        cpu.last_load_slot = PSX_NO_REG;
        std::ifstream in(OVERLAY_LEVEL2_IMAGE, std::ios::binary);
        std::stringstream image;
        image << in.rdbuf();
        const std::string bytes = image.str();
        if (bytes.empty()) return false;
        std::memcpy(memory_get_ram_ptr() + 0x100000, bytes.data(), bytes.size());
        const std::string dir = OVERLAY_LEVEL2_DIR;
        OverlayManifest m;
        if (!parse_manifest((dir + "/sample_level2.ranges").c_str(), m) ||
            !overlay_library_open((dir + "/sample_level2_gcc.so").c_str(), dir.c_str(), m, lib))
            return false;
        overlay_library_init(lib, 0);
        memset_fn =
            reinterpret_cast<OverlayFunctionFn>(psx_library_symbol(lib.handle, "func_8010097C"));
        return memset_fn != nullptr;
    }
    void arguments() {
        cpu.gpr[4] = 0x80180000u;
        cpu.gpr[5] = 0x5A;
        cpu.gpr[6] = kBytes;
        cpu.gpr[31] = kStop;
        cpu.pc = 0;
    }
};

void report(benchmark::State& state, uint64_t cycles) {
    state.counters["guest_cycles_per_s"] =
        benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["x_console"] =
        benchmark::Counter(double(cycles) / double(PSX_CPU_HZ), benchmark::Counter::kIsRate);
}

void BM_Level2Memset(benchmark::State& state) {
    static Level2 machine;
    static const bool ready = machine.setup();
    if (!ready) {
        state.SkipWithError("the level-2 overlay library is not built");
        return;
    }
    g_psx_icache_active = int(state.range(1));
    const bool library = state.range(0) != 0;
    uint64_t cycles = 0;
    for (auto _ : state) {
        machine.arguments();
        const uint64_t c0 = psx_get_cycle_count();
        if (library)
            overlay_native_call(&machine.cpu, machine.memset_fn, 0);
        else
            func_8010097C(&machine.cpu);
        cycles += psx_get_cycle_count() - c0;
        benchmark::DoNotOptimize(machine.cpu.pc);
    }
    report(state, cycles);
}
BENCHMARK(BM_Level2Memset)
    ->ArgNames({"library", "icache"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1});

// One dispatch decision through the loader: a valid candidate (memset of
// 0 bytes, so the call itself is nearly free) and a remembered miss.
void BM_OverlayDispatch(benchmark::State& state) {
    static Level2 machine;
    static const bool ready = machine.setup();
    static std::string root;
    if (root.empty()) {
        root = "/tmp/bx_overlay_dispatch_bench_" + std::to_string(::getpid());
        overlay_loader_init(root.c_str(), "BENCH", 0);
        const std::string dir = overlay_cache_tier_dir(OVERLAY_TIER_GCC);
        const std::string src = OVERLAY_LEVEL2_DIR;
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/.abi_0000001f.ok") << "";
        std::filesystem::copy_file(src + "/sample_level2_gcc.so", dir + "/00100000_00000001.so");
        std::filesystem::copy_file(src + "/sample_level2.ranges",
                                   dir + "/00100000_00000001.ranges");
        ::chmod((dir + "/00100000_00000001.so").c_str(), 0755);
        overlay_loader_init(root.c_str(), "BENCH", 0);
    }
    if (!ready || overlay_cache_count() != 1) {
        state.SkipWithError("the level-2 overlay library is not built");
        return;
    }
    const bool valid = state.range(0) != 0;
    const uint32_t pc = valid ? 0x8010097Cu : 0x80170000u;
    for (auto _ : state) {
        machine.arguments();
        machine.cpu.gpr[6] = 0;
        benchmark::DoNotOptimize(overlay_loader_dispatch(&machine.cpu, pc));
    }
    state.counters["dispatches_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (state.range(0) == 0) std::filesystem::remove_all(root);
}
BENCHMARK(BM_OverlayDispatch)->ArgNames({"valid"})->Arg(1)->Arg(0);

}  // namespace
