// The sample game run by the program itself, headless, for a fixed number of
// guest frames: the multiple of real time (60 frames per console second).
// Each run is a child process timed from spawn to exit; x_real_time counts
// start-up in, x_steady takes the time of a one-frame run off first;
// x_real_time_cpu and x_steady_cpu use the child's processor time instead of
// the wall clock, which a loaded machine disturbs less. The
// second argument turns idle skipping on ("PSX_IDLE_SKIP=1"), the third a
// rewind snapshot at every frame ("PSX_REWIND=1", interval 1).
//
// BM_SampleGameWindow plays it in a window instead, per renderer and
// internal resolution.
//
// For a breakdown by subsystem run the program under perf or callgrind:
//   BRANTOVEX_TEST_STOP_FRAMES=600 perf record -g build/bin/brantovex --headless
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/child_run.h"

namespace {

constexpr double kFramesPerSecond = 60.0;  // 33,868,800 / 564,480 cycles

bench::ChildRun run_game(int frames, bool idle_skip, bool rewind) {
    const std::string dir = "/tmp/bx_sample_game_bench_" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::create_directories(dir + "/cards", ec);
    return bench::run_child({BENCH_PROGRAM, "--headless", "--memcard-dir", dir + "/cards"},
                            {"BRANTOVEX_TEST_STOP_FRAMES=" + std::to_string(frames),
                             std::string("PSX_IDLE_SKIP=") + (idle_skip ? "1" : "0"),
                             "PSX_NO_LAUNCHER=", std::string("PSX_REWIND=") + (rewind ? "1" : "0"),
                             "PSX_REWIND_INTERVAL=1"},
                            dir);
}

void BM_SampleGameHeadless(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const bool idle_skip = state.range(1) != 0;
    const bool rewind = state.range(2) != 0;
    const bench::ChildRun start = run_game(1, idle_skip, rewind);
    if (!start.ok) {
        state.SkipWithError(("the one-frame run failed: " + start.err).c_str());
        return;
    }
    double total = 0, cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        const bench::ChildRun run = run_game(frames, idle_skip, rewind);
        if (!run.ok) {
            state.SkipWithError(("the run failed: " + run.err).c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        cpu += run.cpu_seconds;
        runs++;
    }
    const double per_run = total / runs;
    state.counters["x_real_time"] = frames / kFramesPerSecond / per_run;
    state.counters["start_up_s"] = start.seconds;
    if (per_run > start.seconds)
        state.counters["x_steady"] = (frames - 1) / kFramesPerSecond / (per_run - start.seconds);
    const double cpu_per_run = cpu / runs;
    state.counters["x_real_time_cpu"] = frames / kFramesPerSecond / cpu_per_run;
    if (cpu_per_run > start.cpu_seconds)
        state.counters["x_steady_cpu"] =
            (frames - 1) / kFramesPerSecond / (cpu_per_run - start.cpu_seconds);
}
BENCHMARK(BM_SampleGameHeadless)
    ->ArgNames({"frames", "idle_skip", "rewind"})
    ->Args({600, 0, 0})
    ->Args({600, 1, 0})
    ->Args({600, 0, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The game in its window on the display in DISPLAY (Xvfb or a desktop),
// paced to real time as a player sees it, for the first 600 frames: frames
// per second per renderer (0 software, 1 OpenGL, named on the command line
// so that no fallback applies) and internal resolution in lines (0 native).
// A renderer that keeps up gives about 60.
void BM_SampleGameWindow(benchmark::State& state) {
    const int frames = 600;
    const bool gl = state.range(0) != 0;
    const int lines = static_cast<int>(state.range(1));
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY to open the window on");
        return;
    }
    const std::string dir = "/tmp/bx_sample_window_bench_" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::create_directories(dir + "/cards", ec);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const bench::ChildRun run = bench::run_child(
            {BENCH_PROGRAM, "--no-launcher", "--renderer", gl ? "opengl" : "software",
             "--memcard-dir", dir + "/cards"},
            {"BRANTOVEX_TEST_STOP_FRAMES=" + std::to_string(frames), "PSX_NO_LAUNCHER=1",
             "PSX_INTERNAL_RESOLUTION=" + (lines ? std::to_string(lines) : std::string("native"))},
            dir);
        if (!run.ok) {
            state.SkipWithError(("the run failed: " + run.err).c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        runs++;
    }
    state.counters["fps"] = frames * runs / total;
    state.counters["x_real_time"] = frames * runs / kFramesPerSecond / total;
}
BENCHMARK(BM_SampleGameWindow)
    ->ArgNames({"opengl", "lines"})
    ->ArgsProduct({{0, 1}, {0, 1080, 2160}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
