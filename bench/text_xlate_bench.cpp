// The text translation's function-entry hook, which runs on every dispatched
// guest function: with nothing loaded, with a table and arguments that are
// no text, with an argument at an unknown string, and with one it redirects.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/mod_runtime.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"

namespace {

constexpr uint32_t kKnown = 0x80010000u;
constexpr uint32_t kUnknown = 0x80010100u;

// Guest RAM with a known and an unknown string, and the tables loaded (or
// not) from a scratch folder.
void setup(bool with_table) {
    static bool ram_ready = false;
    if (!ram_ready) {
        memory_init("/dev/zero");
        ram_ready = true;
    }
    static const uint8_t known[] = {0x82, 0xA0, 0x82, 0xA2, 0};
    static const uint8_t unknown[] = {0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8, 0};
    std::memcpy(memory_get_ram_ptr() + (kKnown & 0x1FFFFFu), known, sizeof known);
    std::memcpy(memory_get_ram_ptr() + (kUnknown & 0x1FFFFFu), unknown, sizeof unknown);
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("bx_xlate_bench_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    if (with_table) {
        std::filesystem::create_directories(root / "translations");
        std::ofstream(root / "translations" / "t.toml")
            << "entry = [ { src_hex = \"82a082a2\", en = \"Hello\" } ]\n";
    }
    unsetenv("PSX_LANG");
    setenv("PSX_XLATE_CAPTURE", "0", 1);
    text_xlate_init(root.c_str(), "en");  // prints its summary line on stderr
    std::filesystem::remove_all(root);
}

void run(benchmark::State& state, uint32_t a0) {
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00u;
    for (auto _ : state) {
        cpu.gpr[4] = a0;
        cpu.gpr[5] = 0x00000042u;  // a number: its byte in low RAM is no text
        cpu.gpr[6] = 0x1F801814u;  // an I/O address
        cpu.gpr[7] = 0;
        text_xlate_on_dispatch(&cpu, 0x80015000u);
        benchmark::DoNotOptimize(cpu.gpr[4]);
    }
}

void BM_HookNothingLoaded(benchmark::State& state) {
    setup(false);
    run(state, kKnown);
}
BENCHMARK(BM_HookNothingLoaded);

void BM_HookArmedNoText(benchmark::State& state) {
    setup(true);
    run(state, 0x00000100u);
}
BENCHMARK(BM_HookArmedNoText);

void BM_HookArmedUnknownString(benchmark::State& state) {
    setup(true);
    run(state, kUnknown);
}
BENCHMARK(BM_HookArmedUnknownString);

void BM_HookArmedRedirect(benchmark::State& state) {
    setup(true);
    run(state, kKnown);
}
BENCHMARK(BM_HookArmedRedirect);

}  // namespace
