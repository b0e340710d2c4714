// Guest instructions per host second of one CPU-bound guest program (integer
// loops, memory traffic, calls; several seconds of console time) run by the
// headless runner translated, interpreted (when the runtime has the
// interpreter), and as a Linux MIPS executable under qemu-mipsel (when
// installed). Each run is a child process timed from spawn to exit, so the
// figures include start-up. The guest instruction count is the one the
// translated run reports; the qemu twin is the same source built for Linux
// and is counted the same. x_translated is each speed over the translated one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/child_run.h"

namespace {

using bench::ChildRun;
using bench::run_child;

// The instruction count and speed of the translated run, measured once.
struct Reference {
    bool ok = false;
    uint64_t instructions = 0;
    double insn_per_s = 0;
    std::string result;
};

const Reference& reference() {
    static Reference ref = [] {
        // The fastest of three runs, so a cold first start does not set the scale.
        Reference r;
        double best = 0;
        for (int i = 0; i < 3; i++) {
            const ChildRun run = run_child({BENCH_RUNNER, BENCH_PROGRAM});
            const char* tag = "brantovex-runner: ";
            const size_t at = run.err.find(tag);
            if (!run.ok || at == std::string::npos) return Reference{};
            r.instructions = std::strtoull(run.err.c_str() + at + std::strlen(tag), nullptr, 10);
            r.result = run.out;
            if (best == 0 || run.seconds < best) best = run.seconds;
        }
        r.insn_per_s = double(r.instructions) / best;
        r.ok = r.instructions != 0;
        return r;
    }();
    return ref;
}

void measure(benchmark::State& state, const std::vector<std::string>& argv) {
    const Reference& ref = reference();
    if (!ref.ok) {
        state.SkipWithError("the translated run failed");
        return;
    }
    double total = 0;
    uint64_t runs = 0;
    for (auto _ : state) {
        const ChildRun run = run_child(argv);
        if (!run.ok || run.out != ref.result) {
            state.SkipWithError(("the run failed or printed another result: " + run.err).c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        runs++;
    }
    const double rate = double(ref.instructions) * double(runs) / total;
    state.counters["guest_insn"] = double(ref.instructions);
    state.counters["guest_insn_per_s"] = rate;
    state.counters["x_translated"] = rate / ref.insn_per_s;
}

void BM_RunnerTranslated(benchmark::State& state) { measure(state, {BENCH_RUNNER, BENCH_PROGRAM}); }
BENCHMARK(BM_RunnerTranslated)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RunnerInterpreted(benchmark::State& state) {
    measure(state, {BENCH_RUNNER, "--interp", BENCH_PROGRAM});
}
BENCHMARK(BM_RunnerInterpreted)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_QemuMipsel(benchmark::State& state) {
    if (std::strlen(BENCH_QEMU) == 0 || access(BENCH_LINUX_TWIN, X_OK) != 0) {
        state.SkipWithError("qemu-mipsel or the Linux MIPS toolchain is not installed");
        return;
    }
    measure(state, {BENCH_QEMU, BENCH_LINUX_TWIN});
}
BENCHMARK(BM_QemuMipsel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
