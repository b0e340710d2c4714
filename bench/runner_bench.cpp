// Guest instructions per host second of one CPU-bound guest program (integer
// loops, memory traffic, calls; several seconds of console time) run by the
// headless runner translated, interpreted (when the runtime has the
// interpreter), and as a Linux MIPS executable under qemu-mipsel (when
// installed). Each run is a child process timed from spawn to exit, so the
// figures include start-up. The timed translation is built as the game's code
// is, without counting; the guest instruction count comes from one run of a
// twin translation that counts the instructions of every block entered, and
// must print the same result. The program runs long enough (over a second
// translated) that start-up is a small share; the share is reported, from a
// translated run stopped after its first frame. The qemu twin is the same source built for
// Linux and is counted the same. The interpreted run, many times slower, stops
// after the program's first frames instead, with the count of the counting
// twin stopped there too: its speed is a ratio, the same over any stretch of
// the program's uniform rounds. Each speed is also given as a multiple of the
// console's clock.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/child_run.h"

namespace {

using bench::ChildRun;
using bench::run_child;

constexpr double kConsoleHz = 33868800.0;
// The interpreted runs' stretch of the program: about a second interpreted,
// so that they too are the best of three.
constexpr const char* kInterpretedFrames = "2000";

// Guest instructions of one run: the count the counting runner prints.
uint64_t translated_instructions(const std::string& err) {
    const char* tag = " guest instructions translated";
    const size_t at = err.find(tag);
    if (at == std::string::npos) return 0;
    const size_t line = err.rfind("brantovex-runner: ", at);
    if (line == std::string::npos) return 0;
    return std::strtoull(err.c_str() + line + std::strlen("brantovex-runner: "), nullptr, 10);
}

struct Timing {
    double wall = 0, cpu = 0;
};

// The fastest of `runs` runs (a cold first start does not set the scale), by
// the wall clock and by CPU time; zero when a run failed or printed another
// result than `expect`.
Timing best_of(const std::vector<std::string>& argv, int runs, const std::string& expect,
               std::string* out = nullptr, std::string* err = nullptr) {
    Timing best;
    for (int i = 0; i < runs; i++) {
        const ChildRun run = run_child(argv);
        if (!run.ok || (out == nullptr && run.out != expect)) return Timing{};
        if (out != nullptr) *out = run.out;
        if (err != nullptr) *err = run.err;
        if (best.wall == 0 || run.seconds < best.wall) best.wall = run.seconds;
        if (best.cpu == 0 || run.cpu_seconds < best.cpu) best.cpu = run.cpu_seconds;
    }
    return best;
}

// Speeds of one way of running the program, by wall clock and CPU time.
void report(benchmark::State& state, const char* name, double insns, const Timing& t) {
    const std::string n = name;
    state.counters[n + "_insn_per_s"] = insns / t.wall;
    state.counters[n + "_x_console"] = insns / t.wall / kConsoleHz;
    if (t.cpu > 0) state.counters[n + "_x_console_cpu"] = insns / t.cpu / kConsoleHz;
}

// One run of each way of running the program. The guest instruction count is
// the counting run's, applied to the translated and the qemu run: the same
// source, the twin built without position-independent code so its loop bodies
// match the guest's. The interpreted stretch has its own count.
// The machine may be shared: the figures by CPU time (_cpu) are the steadier.
void BM_RunnerCpuSpeed(benchmark::State& state) {
    for (auto _ : state) {
        std::string result, err;
        const Timing t = best_of({BENCH_RUNNER, BENCH_PROGRAM}, 3, "", &result, &err);
        if (t.wall == 0) {
            state.SkipWithError(("the translated run failed: " + err).c_str());
            return;
        }
        std::string counted;
        if (best_of({BENCH_COUNTED_RUNNER, BENCH_PROGRAM}, 1, "", &counted, &err).wall == 0 ||
            counted != result) {
            state.SkipWithError("the counting run failed or printed another result");
            return;
        }
        const uint64_t insns = translated_instructions(err);
        if (insns == 0) {
            state.SkipWithError(("the counting run printed no count: " + err).c_str());
            return;
        }
        std::string stretch;
        if (best_of({BENCH_COUNTED_RUNNER, "--frames", kInterpretedFrames, BENCH_PROGRAM}, 1, "",
                    &stretch, &err)
                .wall == 0) {
            state.SkipWithError("the counting run of the interpreted stretch failed");
            return;
        }
        const uint64_t interp_insns = translated_instructions(err);
        const Timing i = best_of(
            {BENCH_RUNNER, "--interp", "--frames", kInterpretedFrames, BENCH_PROGRAM}, 3, stretch);
        if (i.wall == 0 || interp_insns == 0) {
            state.SkipWithError("the interpreted run failed or printed another output");
            return;
        }
        Timing q;
        if (std::strlen(BENCH_QEMU) != 0 && access(BENCH_LINUX_TWIN, X_OK) == 0)
            q = best_of({BENCH_QEMU, BENCH_LINUX_TWIN}, 3, result);
        // Start-up and one frame of guest work: the run's fixed cost.
        std::string first_frame;
        const Timing s =
            best_of({BENCH_RUNNER, "--frames", "1", BENCH_PROGRAM}, 3, "", &first_frame);
        state.SetIterationTime(t.wall);
        if (s.wall != 0) state.counters["startup_share"] = s.wall / t.wall;
        const double n = double(insns);
        state.counters["guest_insn"] = n;
        report(state, "translated", n, t);
        report(state, "interpreted", double(interp_insns), i);
        state.counters["interpreted_guest_insn"] = double(interp_insns);
        state.counters["interpreted_over_translated"] =
            double(interp_insns) / i.wall / (n / t.wall);
        if (q.wall != 0) {
            report(state, "qemu", n, q);
            state.counters["translated_over_qemu"] = q.wall / t.wall;
        }
    }
}
BENCHMARK(BM_RunnerCpuSpeed)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
