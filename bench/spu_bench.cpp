// SPU mix speed: 44,100 frames a second is real time; the counters give
// frames per second and the multiple of real time. The shadow variants tap
// every frame and re-mix it in floating point after the canonical mix.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_shadow.h"

namespace {

constexpr uint32_t kBase = 0x1F801C00;
constexpr int kFramesPerCall = 735;  // one NTSC video frame of audio

void w(uint32_t off, uint32_t v) { spu_write(kBase + off, v); }

// Both sample and register state are rebuilt on each call, before the timed loop, so a run does
// not inherit voices from the one before it. `voices` must be 0 to 24: the voice registers are 16
// bytes apart, so a voice 24 would land on 0x180, the main volume.
void setup(int voices, bool reverb, bool shadow) {
    spu_shadow_set_enabled(shadow);
    spu_init();
    uint8_t* ram = spu_get_ram_ptr();
    // 64 blocks of varied data looping from the first block.
    for (uint32_t a = 0x1000; a < 0x1400; a++) ram[a] = (uint8_t)(a * 73 + 5);
    // Overwrites the first two bytes of each 16-byte block with a valid ADPCM header: filter 0 to
    // 4 in the high nibble, shift 0 to 8 in the low one. Flag 0x04 marks the loop start at 0x1000,
    // and 0x03 at 0x13F0 ends the sample and jumps back, so voices keep sounding however long the
    // loop runs.
    for (uint32_t b = 0x1000; b < 0x1400; b += 16) {
        ram[b] = (uint8_t)(((b >> 4) % 5) << 4 | ((b >> 4) % 9));
        ram[b + 1] = b == 0x1000 ? 0x04 : (b == 0x13F0 ? 0x03 : 0x00);
    }
    static const uint16_t rev[32] = {
        0x0080, 0x0060, 0x7000, 0x5000, 0xC000, 0x3000, 0x2000, 0xB000, 0x5800, 0x5000, 0x0400,
        0x0800, 0x03C0, 0x07C0, 0x03A0, 0x07A0, 0x0380, 0x0780, 0x0C00, 0x1000, 0x0BC0, 0x0FC0,
        0x0BA0, 0x0FA0, 0x0B80, 0x0F80, 0x1400, 0x1800, 0x1C00, 0x2000, 0x7FFF, 0x7FFF,
    };
    for (int i = 0; i < 32; i++) w(0x1C0 + 2 * i, rev[i]);
    w(0x1A2, 0x8000);
    w(0x184, 0x4000);
    w(0x186, 0x4000);
    w(0x180, 0x3FFF);
    w(0x182, 0x3FFF);
    // Bit 15 enables the SPU, bit 7 the reverb unit.
    w(0x1AA, 0x8000 | (reverb ? 0x0080 : 0));
    uint32_t mask = 0;
    for (int v = 0; v < voices; v++) {
        w(v * 16 + 0x0, 0x0800);
        w(v * 16 + 0x2, v & 1 ? 0xC020 : 0x0800);  // some sweeping
        // Pitch 0x1000 is 44,100 Hz; voices step from 0x0400, a quarter of that, to 0x3090 for
        // voice 23, about three times it.
        w(v * 16 + 0x4, (uint16_t)(0x0400 + v * 0x1F0));
        // Start addresses are in units of 8 bytes, so 0x1000 is written as 0x200.
        w(v * 16 + 0x6, 0x1000 >> 3);
        w(v * 16 + 0x8, 0x10FF);
        w(v * 16 + 0xA, 0x1FC0);
        mask |= 1u << v;
    }
    w(0x198, reverb ? mask & 0xFFFF : 0);
    w(0x19A, reverb ? mask >> 16 : 0);
    // Key-on comes last, since a voice starts from the address and envelope already in its
    // registers. With 24 voices the mask 0xFFFFFF splits into 0xFFFF and 0xFF.
    w(0x188, mask & 0xFFFF);
    w(0x18A, mask >> 16);
}

void run(benchmark::State& state, int voices, bool reverb, bool shadow = false) {
    setup(voices, reverb, shadow);
    std::vector<int16_t> out(kFramesPerCall * 2);
    for (auto _ : state) {
        spu_render(out.data(), kFramesPerCall);
        benchmark::DoNotOptimize(out.data());
    }
    double frames = (double)state.iterations() * kFramesPerCall;
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Each iteration renders 735 / 44,100 = 1/60 s of sound.
    state.counters["x_realtime"] =
        benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
    if (shadow) {
        SpuShadowInfo info;
        spu_shadow_get_info(&info);
        state.counters["shadow_active"] = info.active;
    }
}

void BM_Spu24VoicesReverb(benchmark::State& s) { run(s, 24, true); }
void BM_Spu24VoicesDry(benchmark::State& s) { run(s, 24, false); }
// No voice is keyed on, which leaves the fixed cost of the mix and reverb.
void BM_SpuIdleWithReverb(benchmark::State& s) { run(s, 0, true); }
void BM_Spu24VoicesReverbShadow(benchmark::State& s) { run(s, 24, true, true); }
void BM_Spu24VoicesDryShadow(benchmark::State& s) { run(s, 24, false, true); }

}  // namespace

BENCHMARK(BM_Spu24VoicesReverb);
BENCHMARK(BM_Spu24VoicesDry);
BENCHMARK(BM_SpuIdleWithReverb);
BENCHMARK(BM_Spu24VoicesReverbShadow);
BENCHMARK(BM_Spu24VoicesDryShadow);
