// XA-ADPCM sectors decoded, resampled to 44,100 Hz, passed through the
// volume matrix and pushed to the SPU's CD input, per second. A double-speed
// stream of one channel needs at most 150 a second (every sector audio).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/spu/spu.h"

namespace {

// A raw sector whose 18 sound groups hold random samples and parameters.
void random_sector(uint8_t* raw) {
    std::mt19937 rng(7);
    for (int i = 0; i < 2352; i++) raw[i] = uint8_t(rng());
    for (int g = 0; g < 18; g++)
        for (int u = 0; u < 16; u++) raw[24 + 128 * g + u] = uint8_t((rng() % 4) << 4 | rng() % 13);
}

// Arguments: coding byte (bit 0 stereo, bit 2 half rate), and whether the
// volume matrix is the identity (skipped) or mixes.
void BM_XaSector(benchmark::State& state) {
    static uint8_t raw[2352];
    random_sector(raw);
    cdrom_init(nullptr);
    spu_cd_audio_reset();
    cdrom::s.mode_reg = 0x40;
    const uint8_t coding = uint8_t(state.range(0));
    const uint8_t header[5] = {2, 1, 0, 0x64, coding};
    static const uint8_t identity[4] = {128, 0, 0, 128}, mixing[4] = {96, 32, 32, 96};
    memcpy(cdrom::k.cd_decode_vol, state.range(1) ? mixing : identity, 4);
    for (auto _ : state) benchmark::DoNotOptimize(maybe_deliver_xa_audio(raw, 0, header));
    state.SetItemsProcessed(state.iterations());
    memcpy(cdrom::k.cd_decode_vol, identity, 4);
    spu_cd_audio_reset();
}

BENCHMARK(BM_XaSector)
    ->ArgNames({"coding", "matrix"})
    ->Args({0x01, 0})  // stereo 37,800 Hz: 2,352 frames
    ->Args({0x01, 1})
    ->Args({0x04, 0})  // mono 18,900 Hz: 9,408 frames
    ->Args({0x04, 1});

}  // namespace
