// Guest instructions per host second of one CPU-bound guest program (integer
// loops, memory traffic, calls; several seconds of console time) run by the
// headless runner translated, interpreted (when the runtime has the
// interpreter), and as a Linux MIPS executable under qemu-mipsel (when
// installed). Each run is a child process timed from spawn to exit, so the
// figures include start-up. The guest instruction count is the one the
// translated run reports (its runner counts the instructions of every block
// entered); the qemu twin is the same source built for Linux and is counted
// the same. Each speed is also given as a multiple of the console's clock.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kConsoleHz = 33868800.0;

struct ChildRun {
    bool ok = false;
    double seconds = 0;      // wall clock, spawn to exit
    double cpu_seconds = 0;  // user and system time of the child
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ChildRun run_child(const std::vector<std::string>& argv) {
    ChildRun r;
    const std::string base = "/tmp/bx_runner_bench_" + std::to_string(getpid());
    const std::string out = base + ".out", err = base + ".err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    r.cpu_seconds = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                    double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.out = slurp(out);
    r.err = slurp(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// Guest instructions of one run: the count the translated runner prints.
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
// the translated run's, applied to all three: the same source, the twin built
// without position-independent code so its loop bodies match the guest's.
// The machine may be shared: the figures by CPU time (_cpu) are the steadier.
void BM_RunnerCpuSpeed(benchmark::State& state) {
    for (auto _ : state) {
        std::string result, err;
        const Timing t = best_of({BENCH_RUNNER, BENCH_PROGRAM}, 3, "", &result, &err);
        const uint64_t insns = translated_instructions(err);
        if (t.wall == 0 || insns == 0) {
            state.SkipWithError(("the translated run failed: " + err).c_str());
            return;
        }
        const Timing i = best_of({BENCH_RUNNER, "--interp", BENCH_PROGRAM}, 1, result);
        if (i.wall == 0) {
            state.SkipWithError("the interpreted run failed or printed another result");
            return;
        }
        Timing q;
        if (std::strlen(BENCH_QEMU) != 0 && access(BENCH_LINUX_TWIN, X_OK) == 0)
            q = best_of({BENCH_QEMU, BENCH_LINUX_TWIN}, 3, result);
        state.SetIterationTime(t.wall);
        const double n = double(insns);
        state.counters["guest_insn"] = n;
        report(state, "translated", n, t);
        report(state, "interpreted", n, i);
        state.counters["interpreted_over_translated"] = t.wall / i.wall;
        if (q.wall != 0) {
            report(state, "qemu", n, q);
            state.counters["translated_over_qemu"] = q.wall / t.wall;
        }
    }
}
BENCHMARK(BM_RunnerCpuSpeed)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
