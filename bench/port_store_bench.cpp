// Word stores to the GPU's ports as translated code makes them: through the
// bus's store (the context's callback) or, where the translator knew the
// address, through the port's own store. Run under callgrind for the host
// instructions per store: the inclusive cost of psx_write_word or of
// psx_port_store_gp0 / psx_port_store_known_word by their calls.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "generated/psx_runtime.h"
#include "runtime/core/bus.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/port_store.h"
#include "runtime/core/timed_load.h"
#include "runtime/devices/console.h"
#include "runtime/gpu/gpu_backend.h"

namespace {

constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u;

// What a case stores: a run of words sent again whenever it ends, after a
// start sent once per run.
struct StoreCase {
    const char* name;
    uint32_t address;
    uint32_t start[3];
    uint32_t start_words;
    uint32_t run_words;   // words after the start
    uint32_t base, step;  // the run's word i: base + step * i
};
constexpr StoreCase kCases[] = {
    // A CPU-to-VRAM upload of the whole VRAM, pixel words in the rows.
    {"GP0 upload word", kGp0, {0xA0000000u, 0u, 0x02000400u}, 3, 1024u * 512u / 2u, 0x12345678u, 1},
    // A flat triangle's words, all at the origin: collected, then drawn as
    // nothing.
    {"GP0 polygon word", kGp0, {0x20000000u, 0, 0}, 1, 3, 0, 0},
    // A shaded textured quad's words (colour, vertex, texture coordinate
    // and the settings they carry), mostly collected: drawn as nothing.
    {"GP0 long polygon word", kGp0, {0x3C000000u, 0, 0}, 1, 11, 0, 0},
    // Draw-mode settings, one word each.
    {"GP0 setting word", kGp0, {}, 0, 1, 0xE1000000u, 0},
    // The display area's origin.
    {"GP1 display area", kGp1, {}, 0, 1, 0x05000000u, 0},
};

// `own`: the port's own store; else the bus's store.
void BM_PortStore(benchmark::State& state) {
    const StoreCase& c = kCases[state.range(0) / 2];
    const bool own = state.range(0) % 2 != 0;
    gr_set_backend(0);
    console_power_on(nullptr);
    psx_cycles_reset_for_boot();
    CPUState cpu{};
    psx_cpu_attach_bus(&cpu);
    cpu.pending_load_reg = PSX_NO_REG;
    cpu.last_load_slot = PSX_NO_REG;
    // The first timed load reads the switches at their usual values.
    (void)psx_cyc_static_load_word(&cpu, 0x1F801074u, 0, 1);
    const auto store = [&](uint32_t value) {
        if (own)
            psx_port_store_word(&cpu, c.address, value);
        else
            cpu.write32(c.address, value);
    };
    uint32_t left = 0, i = 0;
    for (auto _ : state) {
        if (left == 0) {
            for (uint32_t w = 0; w < c.start_words; w++) store(c.start[w]);
            left = c.run_words;
        }
        psx_cyc_charge(4);
        store(c.base + c.step * i++);
        left--;
    }
    state.SetLabel(std::string(c.name) + (own ? ", own store" : ", bus store"));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PortStore)->DenseRange(0, 2 * int(std::size(kCases)) - 1);

}  // namespace
