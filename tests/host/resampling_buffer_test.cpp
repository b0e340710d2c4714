// The resampling audio buffer: configuration errors, priming, the control
// loop, starvation fades, overflow and resampling quality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/resampling_buffer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rab {
    RabState s{};
    explicit Rab(double in = 48000.0, double out = 48000.0) {
        RabConfig c;
        rab_config_defaults(&c);
        c.input_rate = in;
        c.output_rate = out;
        EXPECT_EQ(rab_init(&s, &c), 0);
    }
    ~Rab() { rab_free(&s); }
    void push_dc(int16_t v, int frames) {
        std::vector<int16_t> b(size_t(frames) * 2, v);
        rab_push(&s, b.data(), frames);
    }
    std::vector<int16_t> pull(int frames) {
        std::vector<int16_t> b(size_t(frames) * 2, 12345);
        EXPECT_EQ(rab_pull(&s, b.data(), frames), frames);
        return b;
    }
    double fill_frames() const { return double(s.write_pos) - s.read_pos; }
};

// A sine continued across pushes, one channel copied to both.
struct Sine {
    double hz, rate, amp;
    uint64_t n = 0;
    std::vector<int16_t> next(int frames) {
        std::vector<int16_t> b(size_t(frames) * 2);
        for (int i = 0; i < frames; i++, n++)
            b[2 * i] = b[2 * i + 1] = int16_t(std::lrint(amp * std::sin(2 * kPi * hz * n / rate)));
        return b;
    }
};

TEST(ResamplingBuffer, InitRejectsBadConfigurationsInOrderAndLeavesTheStateAlone) {
    struct Case {
        const char* what;
        void (*bend)(RabConfig*);
        int code;
    } cases[] = {
        {"3 channels", [](RabConfig* c) { c->channels = 3; }, 2},
        {"0 channels", [](RabConfig* c) { c->channels = 0; }, 2},
        {"31 taps", [](RabConfig* c) { c->taps = 31; }, 3},
        {"2 taps", [](RabConfig* c) { c->taps = 2; }, 3},
        {"8 phases", [](RabConfig* c) { c->phases = 8; }, 4},
        {"output rate 0", [](RabConfig* c) { c->output_rate = 0; }, 5},
        {"negative input rate", [](RabConfig* c) { c->input_rate = -1; }, 5},
        {"3 channels and 31 taps", [](RabConfig* c) { c->channels = 3, c->taps = 31; }, 2},
        {"31 taps and 8 phases", [](RabConfig* c) { c->taps = 31, c->phases = 8; }, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RabConfig c;
        rab_config_defaults(&c);
        k.bend(&c);
        RabState s;
        std::memset(&s, 0xA5, sizeof s);
        RabState before;
        std::memcpy(&before, &s, sizeof s);
        EXPECT_EQ(rab_init(&s, &c), k.code);
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    }
    RabConfig c;
    rab_config_defaults(&c);
    RabState s{};
    EXPECT_EQ(rab_init(nullptr, &c), 1);
    EXPECT_EQ(rab_init(&s, nullptr), 1);
}

TEST(ResamplingBuffer, HostSettingsGiveTheDocumentedRingAndFreeIsSafeTwice) {
    RabConfig c;
    rab_config_defaults(&c);
    EXPECT_EQ(c.channels, 2);
    EXPECT_EQ(c.taps, 32);
    EXPECT_EQ(c.phases, 512);
    c.input_rate = 44100;
    RabState s{};
    ASSERT_EQ(rab_init(&s, &c), 0);
    EXPECT_EQ(s.capacity, 12382);
    EXPECT_EQ(s.read_pos, 15.0);
    // Every row of the table has unit gain at DC.
    for (int p = 0; p < c.phases; p += 37) {
        double sum = 0;
        for (int k = 0; k < c.taps; k++) sum += s.coeffs[p * c.taps + k];
        EXPECT_NEAR(sum, 1.0, 1e-6) << "phase " << p;
    }
    rab_free(&s);
    EXPECT_EQ(s.coeffs, nullptr);
    EXPECT_EQ(s.ring, nullptr);
    rab_free(&s);
    rab_free(nullptr);
}

TEST(ResamplingBuffer, SilentWithoutUnderrunsUntilTheTargetFillIsBuffered) {
    Rab r;
    int pushed_ms = 0;
    while (true) {
        r.push_dc(8000, 48);  // 1 ms
        pushed_ms++;
        auto out = r.pull(16);
        RabStats st;
        rab_get_stats(&r.s, &st);
        EXPECT_EQ(st.underrun_frames, 0u);
        if (r.s.primed) break;
        for (int16_t v : out) ASSERT_EQ(v, 0) << "at " << pushed_ms << " ms";
        ASSERT_LT(pushed_ms, 400);
    }
    EXPECT_GE(pushed_ms, 180);
    EXPECT_LE(pushed_ms, 182);
    // Once primed it plays: after a 3 ms fade-in the DC level comes through.
    auto out = r.pull(480);
    EXPECT_NEAR(out[2 * 479], 8000, 2);
}

TEST(ResamplingBuffer, EqualRatesNearTheTargetKeepTheStepExactlyOne) {
    Rab r;
    r.push_dc(100, 8640 + 15);  // 180 ms past the read position, which starts 15 in
    for (int i = 0; i < 500; i++) {
        r.pull(480);
        r.push_dc(100, 480);
        ASSERT_LT(std::fabs(r.s.stats.last_fill_ms - 180.0), 1.0);
        ASSERT_EQ(r.s.step, 1.0) << "pull " << i;
        ASSERT_EQ(r.s.ratio_correction, 0.0);
    }
}

TEST(ResamplingBuffer, AFillAboveTargetSlewsTheCorrectionUpToItsLimitOnly) {
    Rab r;
    r.push_dc(100, 48 * 250);
    double prev = 0, seconds = 0;
    for (int i = 0; i < 300; i++) {  // 3 s of 10 ms pulls
        r.pull(480);
        r.push_dc(100, 480);
        seconds += 0.01;
        const double c = r.s.stats.ratio_correction;
        ASSERT_LE(c - prev, 0.0075 * 0.01 + 1e-12);
        ASSERT_LE(c, 0.0075 * seconds + 1e-12);
        ASSERT_LE(c, 0.005);
        ASSERT_GT(r.s.stats.last_fill_ms, 181.0);  // still above target
        prev = c;
    }
    EXPECT_DOUBLE_EQ(prev, 0.005);
    EXPECT_DOUBLE_EQ(r.s.step, 1.005);
}

TEST(ResamplingBuffer, StarvationHoldsAndFadesWithinThreeMsAndRecoveryFadesBackIn) {
    Rab r;
    r.push_dc(20000, 48 * 200);
    r.pull(480);  // primes and fades in
    // Pull until the data runs out; the held frames fade to 0 within 3 ms
    // (144 frames) and every one of them counts.
    std::vector<int16_t> out = r.pull(48 * 250);
    const uint64_t under = r.s.stats.underrun_frames;
    ASSERT_GT(under, 0u);
    const int held_from = 48 * 250 - int(under);
    EXPECT_NEAR(out[2 * (held_from - 1)], 20000, 2);  // last real frame
    for (int i = held_from; i < held_from + 144; i++) {
        EXPECT_LE(out[2 * i], out[2 * (i > held_from ? i - 1 : i)]);  // falling
    }
    for (int i = held_from + 145; i < 48 * 250; i++) ASSERT_EQ(out[2 * i], 0) << i;
    // Data returns: the gain ramps back to 1 over 3 ms.
    r.push_dc(20000, 4800);
    auto back = r.pull(480);
    EXPECT_EQ(r.s.stats.underrun_frames, under);
    EXPECT_LT(std::abs(back[0]), 200);
    EXPECT_NEAR(back[2 * 145], 20000, 2);
}

TEST(ResamplingBuffer, FullScaleSurvivesAndClips) {
    for (int16_t v : {int16_t(-32768), int16_t(32767)}) {
        Rab r;
        r.push_dc(v, 48 * 200);
        auto out = r.pull(960);
        EXPECT_EQ(out[2 * 959], v);
        EXPECT_EQ(out[2 * 959 + 1], v);
    }
}

TEST(ResamplingBuffer, OneChannelFiltersAcrossTheRingsEnd) {
    RabConfig c;
    rab_config_defaults(&c);
    c.channels = 1;
    RabState s{};
    ASSERT_EQ(rab_init(&s, &c), 0);
    std::vector<int16_t> in(480, -12000), out(480);
    // Three times round the ring at a steady fill.
    for (int i = 0; i < 20; i++) rab_push(&s, in.data(), 480);
    for (int i = 0; i < 3 * s.capacity / 480; i++) {
        rab_pull(&s, out.data(), 480);
        rab_push(&s, in.data(), 480);
        if (i > 0)
            for (int16_t v : out) ASSERT_NEAR(v, -12000, 1) << "pull " << i;
    }
    EXPECT_EQ(s.stats.underrun_frames, 0u);
    rab_free(&s);
}

// Frames the filter still reads must never be overwritten: with no pulls at
// all the fill stops at capacity - half frames.
TEST(ResamplingBuffer, OverflowDropsTheOldestFramesAndKeepsUnreadSlots) {
    Rab r;
    const int64_t cap = r.s.capacity, half = r.s.half;
    const int n = int(cap) + 5000;
    r.push_dc(1, n);
    EXPECT_EQ(r.fill_frames(), double(cap - half));
    EXPECT_EQ(r.s.stats.overflow_drops, uint64_t(n - cap + 1));
    EXPECT_EQ(r.s.stats.frames_pushed, uint64_t(n));
}

double measure_hz(const std::vector<int16_t>& out, int from, int to, double rate) {
    int first = -1, last = -1, crossings = 0;
    for (int i = from + 1; i < to; i++)
        if (out[2 * (i - 1)] < 0 && out[2 * i] >= 0) {
            if (first < 0)
                first = i;
            else
                crossings++;
            last = i;
        }
    return crossings * rate / double(last - first);
}

TEST(ResamplingBuffer, ASineKeepsItsPitchAndLevelFrom44100To48000) {
    Rab r(44100, 48000);
    Sine sine{1000, 44100, 16000};
    auto pre = sine.next(7938 + 15);  // the 180 ms target
    rab_push(&r.s, pre.data(), 7938 + 15);
    std::vector<int16_t> out;
    for (int i = 0; i < 200; i++) {  // 2 s in 10 ms steps
        auto in = sine.next(441);
        rab_push(&r.s, in.data(), 441);
        auto o = r.pull(480);
        out.insert(out.end(), o.begin(), o.end());
    }
    const int from = 48000 / 2, to = int(out.size() / 2);
    EXPECT_NEAR(measure_hz(out, from, to, 48000), 1000.0, 1.0);
    double sq = 0;
    for (int i = from; i < to; i++) sq += double(out[2 * i]) * out[2 * i];
    EXPECT_NEAR(std::sqrt(sq / (to - from)), 16000 / std::sqrt(2.0), 16000 * 0.01);
    EXPECT_LT(std::fabs(r.s.stats.ratio_correction), 0.001);
}

// A burst beyond the ring after priming: the first pull afterwards is still
// a clean sine (the drop moves the read position between pulls only).
TEST(ResamplingBuffer, NoBurstOfWrongSamplesAfterAnOverflow) {
    Rab r(44100, 44100);
    Sine sine{200, 44100, 16000};
    auto pre = sine.next(44100 / 5);
    rab_push(&r.s, pre.data(), 44100 / 5);
    r.pull(441);
    auto burst = sine.next(int(r.s.capacity));
    rab_push(&r.s, burst.data(), int(r.s.capacity));
    ASSERT_GT(r.s.stats.overflow_drops, 0u);
    auto out = r.pull(441);
    // A 200 Hz sine moves by at most 2 pi 200 / 44100 of its amplitude a frame.
    const double limit = 2 * kPi * 200 / 44100 * 16000 * 1.1 + 2;
    for (int i = 1; i < 441; i++)
        ASSERT_LE(std::abs(out[2 * i] - out[2 * (i - 1)]), limit) << "frame " << i;
}

}  // namespace
