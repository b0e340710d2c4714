// The host audio output: guest cycles to frames, the per-tick update and its
// gate, fades, volume, and the two delivery paths on SDL's dummy driver. Each
// case runs in a process of its own (the output keeps one state per run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fakes/audio_neighbours_fake.h"
#include "fakes/fake_audio_trace.h"
#include "host/audio/audio_output.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_settings.h"
#include "host/frontend/host_osd.h"
#include "host/settings/runtime_settings_record.h"
#include "platform/sdl_compat.h"
#include "runtime/core/cycles.h"

namespace {

int count_events(uint32_t kind) {
    int n = 0;
    for (const FakeAudioEvent& e : fake_audio_trace().events) n += e.kind == kind;
    return n;
}

// Opens the device on SDL's dummy driver; false when SDL has none here.
bool bring_up(bool legacy) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (legacy)
        setenv("BRANTOVEX_AUDIO_LEGACY", "1", 1);
    else
        unsetenv("BRANTOVEX_AUDIO_LEGACY");
    sdl_audio_bringup();
    return psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
}

// The path is chosen once per process; ctest runs each case in its own.
#define BRING_UP_OR_SKIP(legacy)                                                         \
    do {                                                                                 \
        if (!bring_up(legacy)) GTEST_SKIP() << "no SDL dummy audio driver";              \
        if (audio_legacy_mode() != (legacy)) GTEST_SKIP() << "path already chosen here"; \
    } while (0)

// Frames delivered on the push path so far (the host tap of the trace).
const std::vector<int16_t>& delivered() { return fake_audio_trace().samples[2]; }

class AudioOutput : public ::testing::Test {
protected:
    AudioOutput() { unsetenv("BRANTOVEX_AUDIO_LEGACY"); }
    void SetUp() override {
        fake_audio_trace_reset();
        fake_spu_render() = FakeSpuRender{};
        psx_cycle_count = 1000000;
        host_volume_set(100);
        sdl_audio_update(0, 0);  // a mute left by an earlier case ends within 9 ticks
        for (int i = 0; i < 9; i++) sdl_audio_update(0, 0);
        sdl_audio_request_cycle_resync();
        sdl_audio_pump(0);
        fake_spu_render() = FakeSpuRender{};
        fake_audio_trace_reset();
    }
    void TearDown() override { sdl_audio_shutdown(); }
    uint64_t rendered() const { return fake_spu_render().frames; }
    void pump_after(uint64_t cycles) {
        psx_cycle_count += cycles;
        sdl_audio_pump(0);
    }
};

// The push path: chosen before anything reads the switch.
class AudioOutputPush : public AudioOutput {
protected:
    AudioOutputPush() { setenv("BRANTOVEX_AUDIO_LEGACY", "1", 1); }
};

TEST(AudioLegacyMode, OnlyAnEmptyOrZeroValueKeepsThePullPath) {
    struct {
        const char* v;
        int legacy;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"01", 0}, {"1", 1}, {"yes", 1}, {"true", 1}};
    for (auto& c : cases)
        EXPECT_EQ(audio_legacy_mode_parse(c.v), c.legacy) << (c.v ? c.v : "unset");
}

TEST_F(AudioOutput, GuestCyclesBecomeFramesWithTheCarryAndTheLimit) {
    sdl_audio_pump(0);  // nothing has elapsed since the stamp
    EXPECT_EQ(rendered(), 0u);
    pump_after(767);
    EXPECT_EQ(rendered(), 0u);
    pump_after(1);
    EXPECT_EQ(rendered(), 1u);
    pump_after(338688);  // 10 ms
    EXPECT_EQ(rendered(), 442u);
    // A long stall renders 2,048 frames and drops the rest of its time.
    pump_after(767 + 768 * 5000);
    EXPECT_EQ(rendered(), 442u + 2048u);
    pump_after(767);
    EXPECT_EQ(rendered(), 442u + 2048u);
    ASSERT_FALSE(fake_audio_trace().events.empty());
    const FakeAudioEvent& last = fake_audio_trace().events.back();
    EXPECT_EQ(last.kind, 2u);
    EXPECT_EQ(last.a, 2048u);
}

TEST_F(AudioOutput, HeadlessStillRendersThroughTheMidFramePumpAndReportsNoOutput) {
    sdl_audio_pump_midframe();
    pump_after(768 * 735);
    sdl_audio_pump_midframe();
    EXPECT_EQ(rendered(), 735u);
    EXPECT_TRUE(delivered().empty());
    int legacy = -1, rate = 0;
    double fill = -1;
    EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, &legacy, &rate), 0);
    EXPECT_EQ(fill, 0.0);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 44100);
}

TEST_F(AudioOutput, AStateLoadRebasesTheGuestClockInsteadOfRenderingTheJump) {
    sdl_audio_pump(0);
    pump_after(500);
    sdl_audio_request_cycle_resync();
    pump_after(768 * 1000);
    EXPECT_EQ(rendered(), 0u);
    pump_after(768);
    EXPECT_EQ(rendered(), 1u);  // the carry of 500 was forgotten too
}

// A loaded state that kept how far its sound was mixed renders at its first
// pump what the run it was saved from would have: the frames it still owed,
// none for a position the clock has not reached, and a pump's most after a
// long stall, dropping the rest. A file without one re-bases.
TEST_F(AudioOutput, AStateLoadMixesOnFromTheMixPositionItKept) {
    pump_after(500);
    EXPECT_EQ(fake_spu_mix_position().noted, psx_cycle_count - 500);  // the carry is still owed
    struct {
        const char* what;
        bool restored;
        int64_t behind;  // the restored clock minus the restored position
        uint64_t frames;
        bool resumed;  // noted where the frames end, else at the clock
    } cases[] = {{"kept, 100 cycles owed", true, 100, 735, true},
                 {"kept, a frame and 5 cycles owed", true, 768 + 5, 736, true},
                 {"none kept", false, 100, 0, false},
                 {"ahead of the clock", true, -768 * 736, 0, false},
                 {"past a pump's reach", true, 768 * 2049, 2048, false}};
    for (const auto& c : cases) {
        const uint64_t base = rendered();
        const uint64_t position = 50000000;
        fake_spu_mix_position().restored = c.restored;
        fake_spu_mix_position().restored_cycle = position;
        psx_cycle_count = uint64_t(int64_t(position) + c.behind);  // the clock the load restored
        sdl_audio_request_cycle_resync();
        pump_after(768 * 735);
        EXPECT_EQ(rendered() - base, c.frames) << c.what;
        EXPECT_FALSE(fake_spu_mix_position().restored) << c.what << ": taken once";
        EXPECT_EQ(fake_spu_mix_position().noted,
                  c.resumed ? position + 768 * c.frames : psx_cycle_count)
            << c.what;
    }
}

TEST_F(AudioOutput, EveryHeadlessTickPumpsThisFramesSound) {
    g_settings.window.headless = 1;
    sdl_vblank_present();  // takes the stamp
    for (int f = 0; f < 3; f++) {
        psx_cycle_count += 768 * 735;
        sdl_vblank_present();
    }
    g_settings.window.headless = 0;
    EXPECT_EQ(rendered(), 3u * 735u);
    EXPECT_EQ(sdl_audio_gate(), 0);
}

TEST_F(AudioOutput, MuteOnFrames100To110HoldsTheGateUntil118AndFadesInFrom119) {
    std::vector<int> gates;
    for (int f = 95; f <= 125; f++) {
        psx_cycle_count += 564480;  // one NTSC frame
        const size_t unmutes = size_t(count_events(6));
        sdl_audio_update(f >= 100 && f <= 110, 0);
        sdl_audio_pump_midframe();
        SCOPED_TRACE(f);
        EXPECT_EQ(sdl_audio_gate(), f >= 100 && f <= 118 ? 1 : 0);
        EXPECT_EQ(size_t(count_events(6)) - unmutes, f == 119 ? 1u : 0u);
    }
    EXPECT_EQ(count_events(5), 1);  // one fade-out block, at frame 100
}

TEST_F(AudioOutputPush, TurboRendersIntoTheSinkAndFadesBackInAfterwards) {
    BRING_UP_OR_SKIP(1);
    g_settings.turbo.audio_sink_enabled = 1;
    fake_spu_render().value = 1000;
    sdl_audio_pump(0);
    const size_t before = delivered().size();
    for (int f = 0; f < 3; f++) {
        psx_cycle_count += 768 * 100;
        sdl_audio_update(0, 1);
        EXPECT_EQ(sdl_audio_gate(), 2);
    }
    EXPECT_EQ(sdl_audio_turbo_sink_frames(), 300u);
    EXPECT_EQ(delivered().size(), before);  // nothing reached the device
    EXPECT_EQ(count_events(10), 3);
    psx_cycle_count += 768 * 100;
    sdl_audio_update(0, 0);
    EXPECT_EQ(sdl_audio_gate(), 0);
    ASSERT_EQ(delivered().size(), before + 200u);
    EXPECT_EQ(delivered()[before], 0);  // the fade-in starts from silence
    g_settings.turbo.audio_sink_enabled = 0;
}

TEST_F(AudioOutputPush, AppliesVolumeAndAFadeInSpreadOverFourPumps) {
    BRING_UP_OR_SKIP(1);
    int legacy = 0, rate = 0;
    psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, &legacy, &rate);
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(rate, 44100);  // the rate of the frames it queues
    EXPECT_EQ(fake_audio_trace().tap_rate[2], 44100);
    fake_spu_render().value = 1001;
    host_volume_set(50);
    sdl_audio_pump(0);
    pump_after(768 * 10);
    ASSERT_EQ(delivered().size(), 20u);
    for (int16_t v : delivered()) EXPECT_EQ(v, 500);

    // A mute plays one last block fading from the volume's level to silence.
    fake_spu_render().value = 10000;
    size_t at = delivered().size();
    sdl_audio_update(1, 0);
    ASSERT_EQ(delivered().size(), at + 2u * 1764u);
    EXPECT_EQ(delivered()[at], 5000);
    EXPECT_EQ(delivered()[at + 2 * 882], int16_t(float(0.5 * 881.0 / 1763.0) * 10000.0f));
    EXPECT_EQ(delivered()[at + 2 * 1763], 0);

    // Its hangover, then pumps of 441 frames fade in over 1,764.
    host_volume_set(100);
    sdl_audio_update(1, 0);  // still muted: no second block
    EXPECT_EQ(delivered().size(), at + 2u * 1764u);
    for (int f = 0; f < 9; f++) sdl_audio_update(0, 0);
    ASSERT_EQ(sdl_audio_gate(), 0);
    const size_t start = delivered().size();
    for (int p = 0; p < 5; p++) pump_after(768 * 441);
    ASSERT_EQ(delivered().size(), start + 2u * 441u * 5u);
    for (int i = 0; i < 441 * 5; i++) {
        const int16_t want = i < 1764 ? int16_t(10000.0f * float(i) / 1764.0f) : 10000;
        ASSERT_EQ(delivered()[start + 2 * i], want) << "frame " << i;
    }
}

TEST_F(AudioOutput, PullPathFeedsTheResamplingBufferAndShutdownEndsTheOutput) {
    BRING_UP_OR_SKIP(0);
    double target = 0;
    int legacy = -1, rate = 0;
    EXPECT_EQ(psx_audio_out_stats(nullptr, &target, nullptr, nullptr, nullptr, &legacy, &rate), 1);
    EXPECT_EQ(target, 180.0);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, g_settings.audio.freq);
    fake_spu_render().value = 3000;
    sdl_audio_pump(0);
    for (int i = 0; i < 10; i++) pump_after(768 * 441);
    EXPECT_EQ(rendered(), 4410u);
    EXPECT_EQ(count_events(2), 10);
    sdl_audio_shutdown();
    EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
}

}  // namespace
