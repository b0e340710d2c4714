// Resampling buffer speed: frames a second through rab_pull at the host
// output's settings (44,100 Hz in, 32 taps), with the producer keeping the
// fill at its target so every frame is filtered, never held. 48,000 frames a
// second is real time at 48 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/audio/resampling_buffer.h"

namespace {

constexpr int kPull = 1024;  // the device's buffer

void BM_RabPull(benchmark::State& state) {
    const double out_rate = double(state.range(0));
    RabConfig c;
    rab_config_defaults(&c);
    c.input_rate = 44100.0;
    c.output_rate = out_rate;
    RabState s{};
    if (rab_init(&s, &c) != 0) {
        state.SkipWithError("rab_init failed");
        return;
    }
    std::vector<int16_t> in(2 * 4096), out(2 * kPull);
    for (size_t i = 0; i < in.size(); i++) in[i] = int16_t(8000 * std::sin(double(i) * 0.07));
    rab_push(&s, in.data(), 4096);
    rab_push(&s, in.data(), 4096);
    double owed = 0;
    for (auto _ : state) {
        // Refill what the pull consumes, in the producer's own frames.
        owed += kPull * 44100.0 / out_rate;
        const int n = int(owed);
        owed -= n;
        rab_push(&s, in.data(), n);
        rab_pull(&s, out.data(), kPull);
        benchmark::DoNotOptimize(out.data());
    }
    if (s.stats.underrun_frames != 0) state.SkipWithError("the buffer starved");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPull);
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()) * kPull, benchmark::Counter::kIsRate);
    rab_free(&s);
}
BENCHMARK(BM_RabPull)->Arg(44100)->Arg(48000);

}  // namespace
