// Guest sound end to end: a voice of the real SPU, the pump driven by the
// guest clock, the resampling buffer or the queue, and SDL's disk driver
// writing what the device plays to a file, which is then measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <unistd.h>

#include "host/audio/audio_output.h"
#include "host/frontend/frontend_settings.h"
#include "host/settings/runtime_settings_record.h"
#include "runtime/core/cycles.h"
#include "runtime/devices/spu/spu.h"

namespace {

constexpr uint32_t kSpu = 0x1F801C00;
// One looping ADPCM block: 14 samples of +28,672 and 14 of -32,768, so at the
// voice's 44,100 Hz pitch a square wave of 44,100 / 28 = 1,575 Hz.
constexpr double kToneHz = 44100.0 / 28.0;

void start_square_voice() {
    spu_init();
    uint8_t* ram = spu_get_ram_ptr();
    uint8_t* block = ram + 0x1000;
    block[0] = 0x00;  // shift 0, filter 0
    block[1] = 0x07;  // loop start, loop end, repeat
    for (int i = 2; i < 9; i++) block[i] = 0x77;
    for (int i = 9; i < 16; i++) block[i] = 0x88;
    auto w = [](uint32_t off, uint32_t v) { spu_write(kSpu + off, v); };
    w(0x180, 0x3FFF);
    w(0x182, 0x3FFF);
    w(0x1AA, 0xC000);
    w(0x0, 0x1800);
    w(0x2, 0x1800);
    w(0x4, 0x1000);
    w(0x6, 0x1000 >> 3);
    w(0x8, 0x00FF);
    w(0xA, 0x1FC0);
    w(0x188, 1);
}

struct Played {
    std::vector<int16_t> left;
    int rate = 0;
    uint64_t underruns = 0;
};

Played play_one_and_a_half_seconds(const std::string& file, bool legacy) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    if (legacy)
        setenv("BRANTOVEX_AUDIO_LEGACY", "1", 1);
    else
        unsetenv("BRANTOVEX_AUDIO_LEGACY");
    g_settings.audio.freq = 48000;
    start_square_voice();
    psx_cycle_count = 1000000;
    sdl_audio_bringup();
    Played p;
    if (psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &p.rate) != 1)
        return p;
    // 10 ms of guest time every 10 ms of host time, on absolute deadlines.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 150; i++) {
        psx_cycle_count += 768 * 441;
        sdl_audio_pump(0);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * i));
    }
    psx_audio_out_stats(nullptr, nullptr, &p.underruns, nullptr, nullptr, nullptr, nullptr);
    sdl_audio_shutdown();
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frames = bytes.size() / 4;
    for (size_t i = 0; i < frames; i++) {
        int16_t l;
        std::memcpy(&l, &bytes[i * 4], 2);
        p.left.push_back(l);
    }
    return p;
}

void check_tone(const Played& p) {
    ASSERT_GT(p.rate, 0);
    // The sound between its first and last audible frames.
    size_t first = 0, last = p.left.size();
    while (first < p.left.size() && std::abs(p.left[first]) < 256) first++;
    while (last > first && std::abs(p.left[last - 1]) < 256) last--;
    ASSERT_GT(last - first, size_t(p.rate / 2)) << "less than half a second of sound";
    // Skip the fade-in and the fade-out.
    first += size_t(p.rate / 20);
    last -= size_t(p.rate / 20);
    // The period from rising zero crossings placed between frames; the
    // median ignores the intervals that span a gap.
    std::vector<double> periods;
    double prev = -1;
    int16_t peak = 0;
    size_t longest_quiet = 0, quiet = 0;
    for (size_t i = first + 1; i < last; i++) {
        const double a = p.left[i - 1], b = p.left[i];
        if (a < 0 && b >= 0) {
            const double at = double(i - 1) + -a / (b - a);
            if (prev >= 0) periods.push_back(at - prev);
            prev = at;
        }
        peak = std::max<int16_t>(peak, int16_t(std::abs(p.left[i])));
        quiet = std::abs(p.left[i]) < 64 ? quiet + 1 : 0;
        longest_quiet = std::max(longest_quiet, quiet);
    }
    ASSERT_GT(periods.size(), 100u);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    const double hz = double(p.rate) / periods[periods.size() / 2];
    EXPECT_NEAR(hz, kToneHz, kToneHz * 0.006);  // the control loop moves pitch by 0.5 % at most
    EXPECT_GT(peak, 4000);
    // A gap is a run of silence longer than half a period; one may only come
    // from the harness falling behind, which the buffer then counts.
    if (p.underruns == 0) EXPECT_LT(longest_quiet, size_t(p.rate / kToneHz / 2));
}

std::string temp_file(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + std::to_string(::getpid()) + ".raw"))
        .string();
}

TEST(GuestSound, PullPathPlaysTheVoiceAtItsPitchAt48000Hz) {
    const std::string file = temp_file("bx_pull_");
    const Played p = play_one_and_a_half_seconds(file, false);
    std::remove(file.c_str());
    if (p.rate == 0) GTEST_SKIP() << "no SDL disk audio driver";
    EXPECT_EQ(p.rate, 48000);
    check_tone(p);
}

TEST(GuestSound, PushPathPlaysTheVoiceAtItsPitchWhateverTheSettingsRate) {
    const std::string file = temp_file("bx_push_");
    const Played p = play_one_and_a_half_seconds(file, true);
    std::remove(file.c_str());
    if (p.rate == 0) GTEST_SKIP() << "no SDL disk audio driver";
    check_tone(p);
}

}  // namespace
