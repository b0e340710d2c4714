// The shadow verifier on its own, fed envelopes whose windows are good
// (the shadow follows the canonical mix), weak (no shape in common) or
// strikes (a level ratio far outside 0.55-1.6).
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>

#include "runtime/devices/spu/audio_shadow.h"

namespace {

constexpr int kWindow = 65536;
constexpr double kPi = 3.14159265358979323846;

using Signal = std::function<float(long)>;

float music(long n) { return 0.2f + 0.1f * (float)sin(2 * kPi * n / 16384.0); }
float other_tune(long n) { return 0.2f + 0.1f * (float)sin(2 * kPi * n / 5000.0); }

class Verifier : public ::testing::Test {
protected:
    ShadowVerifier v;
    long n = 0;  // frames so far: the signals run on across windows
    void SetUp() override { shadow_verifier_init(&v); }

    // One window; the shadow is scaled by the verifier's gain, as the mix does.
    void window(const Signal& canon, const Signal& shadow) {
        for (int i = 0; i < kWindow; i++, n++) {
            float c = canon(n), s = shadow(n) * v.gain;
            shadow_verifier_judge(&v, c, -c, s, -s);
        }
    }
    void good() { window(music, music); }
    void weak() {  // a flat shadow has no correlation to speak of
        window(music, [](long) { return 0.2f; });
    }
    void strike() {
        window(music, [](long k) { return 0.1f * music(k); });
    }
    void silence() {
        window([](long) { return 0.001f; }, [](long) { return 0.5f; });
    }
};

TEST_F(Verifier, StartsInactiveWithUnitGainAndOneRequiredWindow) {
    EXPECT_EQ(v.active, 0);
    EXPECT_EQ(v.gain, 1.0f);
    EXPECT_EQ(v.good_required, 1u);
    EXPECT_EQ(sizeof v, 16632u);
    window(music, music);
    EXPECT_EQ(v.active, 1) << "one good window is enough at first";
    EXPECT_NEAR(v.last_correlation, 1.0f, 1e-3);
    EXPECT_NEAR(v.last_ratio, 1.0f, 1e-3);
}

TEST_F(Verifier, ThreeBadWindowsDegradeAndEachDegradeDoublesTheGoodWindowsNeeded) {
    good();
    ASSERT_EQ(v.active, 1);
    // A good window between bad ones takes a strike back.
    strike();
    good();
    strike();
    strike();
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(v.strikes, 2u);

    for (uint32_t required : {2u, 4u, 8u, 16u, 16u}) {
        SCOPED_TRACE(required);
        if (v.strikes == 0) strike();
        weak();
        if (v.active) strike();
        ASSERT_EQ(v.active, 0);
        EXPECT_EQ(v.good_required, required);
        EXPECT_EQ(v.strikes, 0u);
        EXPECT_NE(std::string(v.pending_reason).find("level ratio"), std::string::npos);
        v.pending_reason[0] = 0;
        // A weak window before the count is reached starts it again.
        good();
        weak();
        for (uint32_t i = 1; i < required; i++) good();
        EXPECT_EQ(v.active, 0);
        good();
        EXPECT_EQ(v.active, 1);
    }
    EXPECT_EQ(v.degrade_count, 5u);
}

TEST_F(Verifier, DegradeReasonNamesCorrelationAndRatio) {
    good();
    strike();
    strike();
    strike();
    char want[160];
    snprintf(
        want, sizeof want,
        "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
        (double)v.last_correlation, (double)v.last_ratio);
    EXPECT_STREQ(v.pending_reason, want);
    EXPECT_NEAR(v.last_ratio, 0.1f, 0.01f);
}

TEST_F(Verifier, SteadyToneIsJudgedOnTheLevelRatioAlone) {
    const Signal steady = [](long) { return 0.25f; };
    window(steady, steady);  // the followers rise: not yet steady
    struct {
        const char* what;
        float ratio;
        bool active;
        uint32_t calibration_count;
    } cases[] = {
        {"equal level, unrelated shape", 1.0f, true, 0},
        {"louder shadow: calibration step", 1.4f, false, 1},
        {"quieter shadow: calibration step", 0.6f, false, 1},
        {"ratio 6: strike", 6.0f, false, 0},
        {"ratio 0.15: strike", 0.15f, false, 0},
    };
    for (auto c : cases) {
        ShadowVerifier start = v;
        window(steady, [&](long k) { return c.ratio * other_tune(k) / 0.2f * 0.25f; });
        EXPECT_EQ(v.last_correlation, 1.0f) << c.what;
        EXPECT_EQ(v.active, c.active ? 1 : 0) << c.what;
        EXPECT_EQ(v.calibration_count, c.calibration_count) << c.what;
        v = start;
    }
    // The same shapes under a moving canonical envelope are weak.
    window(music, [](long k) { return other_tune(k); });
    EXPECT_LT(v.last_correlation, 0.5f);
    EXPECT_EQ(v.active, 0);
    EXPECT_EQ(v.last_window_weak, 1);
}

TEST_F(Verifier, ThreeAgreeingRatiosCalibrateTheGain) {
    const Signal steady = [](long) { return 0.25f; };
    window(steady, steady);
    for (int i = 0; i < 3; i++) window(steady, [](long) { return 0.35f; });
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.gain, 0.25f / 0.35f, 1e-3);
    EXPECT_EQ(v.active, 0);
    window(steady, [](long) { return 0.35f; });  // scaled by the new gain
    EXPECT_EQ(v.active, 1);
}

TEST_F(Verifier, SilenceNeitherRaisesNorLowersTrust) {
    good();
    strike();
    const ShadowVerifier before = v;
    silence();
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(v.strikes, before.strikes);
    EXPECT_EQ(v.last_ratio, before.last_ratio) << "nothing decided";
    strike();
    strike();
    ASSERT_EQ(v.active, 0);
    ASSERT_EQ(v.good_required, 2u);
    good();
    silence();
    EXPECT_EQ(v.good_counted, 1u);
    good();
    EXPECT_EQ(v.active, 1);
}

}  // namespace
