// The float shadow mix inside spu_render: the enable decision, the taps,
// replacement of the canonical frames while the verifier trusts the shadow,
// its Catmull-Rom re-mix against a model in python, the fall-back to the
// canonical mix when music relies on reverb, and WAV files of a test tune.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "devices/spu/shadow_tune.h"
#include "devices/spu/spu_check.h"

namespace spu_test {
namespace {

// Sections 9 and 10, to render the same stretch twice.
struct Saved {
    // Both members are filled from the live SPU while the object is constructed, so the place of
    // its declaration decides which moment is kept.
    Section section;
    std::vector<uint8_t> ram = std::vector<uint8_t>(spu_get_ram(), spu_get_ram() + SPU_RAM_BYTES);
    // Both sections are needed, as the sound RAM is not part of the state section. A failed
    // ASSERT_EQ leaves only this function, not the test that called it.
    void restore() const {
        ASSERT_EQ(spu_snapshot_read(section.bytes.data(), SPU_SNAPSHOT_BYTES), 1);
        ASSERT_EQ(spu_ram_snapshot_read(ram.data(), SPU_RAM_BYTES), 1);
    }
};

// What the canonical mix renders from `saved` for `frames` frames in one
// call; the shadow's verifier is left as it was.
std::vector<int16_t> canonical_from(const Saved& saved, int frames) {
    // The order matters: the state goes back first, then the shadow is off for just this one
    // render, and it is on again before the caller goes on.
    saved.restore();
    spu_shadow_set_enabled(0);
    std::vector<int16_t> out = render(frames);
    spu_shadow_set_enabled(1);
    return out;
}

class SpuShadowTest : public SpuTest {
protected:
    // spu_init comes after the setter so that the shadow's info starts out from the enabled state.
    void SetUp() override {
        SpuTest::SetUp();
        spu_shadow_set_enabled(1);
        spu_init();
    }
};

TEST_F(SpuTest, EnvironmentOverridesTheSettingByItsFirstCharacter) {
    struct {
        const char* env;  // null: unset
        int setting;
        int enabled;
    } cases[] = {
        {"yes", 0, 1},
        {"On", 0, 1},
        {"true", 0, 1},
        {"1", 0, 1},
        {"Y", 0, 1},
        {"o", 0, 1},
        {"0", 1, 0},
        {"", 1, 0},
        {"no", 1, 0},
        {"2", 1, 0},
        {"off", 1, 0},
        {"OFF", 1, 0},
        {"Of", 1, 0},  // "off" is off, although it begins like
                       // "on"
        {nullptr, 1, 1},
        {nullptr, 0, 0},
    };
    // For example {"0", 1, 0}: the setting asks for on, the variable's first character wins, and 0
    // is expected. The variable then changes to "1" and the answer must still be 0.
    for (auto c : cases) {
        const std::string what =
            std::string(c.env ? c.env : "(unset)") + " with spu_hq " + std::to_string(c.setting);
        if (c.env)
            setenv("PSX_AUDIO_SHADOW", c.env, 1);
        else
            unsetenv("PSX_AUDIO_SHADOW");
        // The variable has to be in place before this call, because the decision is taken here and
        // not looked up again later.
        spu_shadow_set_enabled(c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.enabled) << what;
        spu_init();
        EXPECT_EQ(shadow_info().enabled_or_processed, c.enabled) << what;
        EXPECT_EQ(shadow_info().gain, 1.0f) << what;
        // Decided once: a later change of the environment waits for the setter.
        setenv("PSX_AUDIO_SHADOW", c.enabled ? "0" : "1", 1);
        EXPECT_EQ(spu_shadow_enabled(), c.enabled) << what;
    }
}

TEST_F(SpuTest, TapsAreWrittenOnlyWhileTheShadowIsEnabled) {
    Tune tune;
    // Playing from frame 0 keys voice 0 on at once, so a tap written in spite of the disabled
    // shadow would show both flags below as 1.
    tune.play(100);
    EXPECT_EQ(spu_shadow_tap_count(), 0);
    const SpuShadowTap* taps = spu_shadow_tap_buffer();
    EXPECT_EQ(taps[0].spu_enabled, 0);
    EXPECT_EQ(taps[0].voices[0].valid, 0);
    EXPECT_EQ(shadow_info().enabled_or_processed, 0);
}

TEST_F(SpuShadowTest, TapsHoldTheBlockAroundThePlayPositionAndTheLevelsUsed) {
    Tune tune;
    voice_reg(0, 0x4, 0x1800);  // 1.5 samples a frame: fractions 0 and 0.5
    key_on(1u << 0);
    // One frame per call, so that the sections around it describe exactly the frame that was
    // tapped. Position, fraction and envelope come from the state before, which the frame was
    // mixed from. The decoded samples come from the state after, since the render may itself have
    // decoded a new block.
    for (int f = 0; f < 40; f++) {
        const Section before;
        render(1);
        const Section after;
        ASSERT_EQ(spu_shadow_tap_count(), 1);
        const SpuShadowTap& tap = spu_shadow_tap_buffer()[0];
        const SpuShadowVoiceTap& t = tap.voices[0];
        // A position of 28 means the block is used up, so the frame plays from sample 0 of the
        // next one.
        const int p = before.position(0) >= 28 ? 0 : before.position(0);
        // The four points are p-1 to p+2, held within the block's 0 to 27: p = 0 gives 0, 0, 1, 2
        // and p = 27 gives 26, 27, 27, 27.
        const int at[4] = {p > 0 ? p - 1 : 0, p, p + 1 < 28 ? p + 1 : 27, p + 2 < 28 ? p + 2 : 27};
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(t.samples[k], after.decoded(0, at[k])) << f << " " << k;
        EXPECT_EQ(t.fraction, (float)before.u32(Section::voice(0) + 78) / 4096.0f) << f;
        EXPECT_EQ(t.envelope, before.env_level(0)) << f;
        EXPECT_EQ(t.volume_left_half, 0x1800);
        EXPECT_EQ(t.volume_right_half, 0x1800);
        EXPECT_EQ(t.valid, 1);
        // Tune sets up voice 1 as well, but it has not been keyed on here.
        EXPECT_EQ(tap.voices[1].valid, 0);
        EXPECT_EQ(tap.main_left_half, 0x3FFF);
        EXPECT_EQ(tap.spu_enabled, 1);
    }
    // The count belongs to the latest call alone and stops at the buffer's size: 3000 frames fill
    // it, and the next call of 10 brings it down to 10.
    render(3000);
    EXPECT_EQ(spu_shadow_tap_count(), SPU_SHADOW_TAP_FRAMES);
    reg_write(0x1AA, 0);  // SPU off: silent frames tapped as such
    render(10);
    EXPECT_EQ(spu_shadow_tap_count(), 10);
    EXPECT_EQ(spu_shadow_tap_buffer()[0].spu_enabled, 0);
    EXPECT_EQ(spu_shadow_tap_buffer()[0].voices[0].valid, 0);
}

TEST_F(SpuShadowTest, ActiveShadowReplacesOnlyTheFirst2048FramesOfACall) {
    Tune tune;
    tune.play(kShadowWindow);
    ASSERT_EQ(shadow_info().active, 1u) << "a clean tune is trusted after one window";
    ASSERT_EQ(shadow_info().enabled_or_processed, 1);
    // Note 12 is due at frame 66144 and is keyed on at 66271, where the next call starts. The
    // saved state at frame 67536 is therefore 1265 frames into it.
    tune.play(2000);  // into a note
    const Saved saved;
    const std::vector<int16_t> shadowed = render(4096);
    const std::vector<int16_t> canon = canonical_from(saved, 4096);
    // Counted in samples, two to a frame. Past this point there are no taps to mix from, so the
    // canonical frames must come through unchanged.
    const size_t half = 2 * SPU_SHADOW_TAP_FRAMES;
    EXPECT_NE(std::vector<int16_t>(shadowed.begin(), shadowed.begin() + half),
              std::vector<int16_t>(canon.begin(), canon.begin() + half));
    EXPECT_EQ(std::vector<int16_t>(shadowed.begin() + half, shadowed.end()),
              std::vector<int16_t>(canon.begin() + half, canon.end()));
}

TEST_F(SpuShadowTest, ShadowFramesAreACatmullRomRemixOfTheTaps) {
    Tune tune;
    tune.play(kShadowWindow + 1500);
    ASSERT_EQ(shadow_info().active, 1u);
    voice_reg(1, 0x4, 0x1234);  // a pitch with fractions of every kind
    // Rendered in a single call, because the tap buffer keeps just the latest call's frames and
    // the check needs one tap for each output frame.
    const std::vector<int16_t> out = render(600);
    ASSERT_EQ(spu_shadow_tap_count(), 600);
    const Scratch scratch;
    const CheckResult r = run_check(
        scratch,
        {"shadow", scratch.put("taps", spu_shadow_tap_buffer(), 600 * sizeof(SpuShadowTap)),
         scratch.put("out", out.data(), out.size() * 2), std::to_string(shadow_info().gain)});
    EXPECT_EQ(r.status, 0) << r.output;
}

// Strong reverb on the tune's voices: the shadow leaves it out.
void reverb_on(bool on) {
    static const uint16_t rev[32] = {
        0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0, 0x0904,
        0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305,
        0x0462, 0x02B7, 0x042F, 0x0265, 0x0264, 0x01B2, 0x0100, 0x0080, 0x8000, 0x8000};
    for (int k = 0; k < 32; k++) reg_write(0x1C0 + 2 * k, rev[k]);
    reg_write(0x1A2, 0xE128);
    // Clearing the enable bit alone would not silence the unit, which still computes output from
    // what its work area holds, so the output volumes go to 0 too.
    reg_write(0x184, on ? 0x7FFF : 0);
    reg_write(0x186, on ? 0x7FFF : 0);
    // Bits 0 to 2 are the three voices Tune plays.
    reg_write(0x198, on ? 0x7 : 0);
    reg_write(0x1AA, kCtrlOn | (on ? 0x80 : 0));
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(SpuShadowTest, MusicRelyingOnReverbDegradesThenNeedsTwiceTheGoodWindows) {
    // Each step below plays whole windows of 65536 frames, so that one play is one verdict of the
    // verifier.
    Tune tune;
    tune.play(kShadowWindow);
    ASSERT_EQ(shadow_info().active, 1u);

    testing::internal::CaptureStderr();
    reverb_on(true);
    for (int w = 0; w < 2; w++) tune.play(kShadowWindow);
    EXPECT_EQ(shadow_info().active, 1u) << "two bad windows are not yet enough";
    tune.play(kShadowWindow);
    const SpuShadowInfo degraded = shadow_info();
    EXPECT_EQ(degraded.active, 0u);
    EXPECT_EQ(degraded.degrade_count, 1u);
    // The shadow has no reverb in it, so a loud one drives the levels of the two mixes apart. The
    // reason text must name that cause.
    EXPECT_LT(degraded.last_ratio, 0.55f);
    EXPECT_NE(std::string(degraded.last_degrade_reason).find("level ratio"), std::string::npos);

    // Degraded, the canonical mix is heard again.
    const Saved saved;
    const std::vector<int16_t> heard = render(kVideoFrame);
    EXPECT_EQ(heard, canonical_from(saved, kVideoFrame));
    // The 735 frames rendered above already belong to this window, so 64801 remain. A full window
    // here would put all later steps out of line with the verdicts.
    tune.play(kShadowWindow - kVideoFrame);

    // The good windows needed double with each degrade: one at the start, two here, and four after
    // the second degrade below.
    reverb_on(false);
    tune.play(kShadowWindow);
    EXPECT_EQ(shadow_info().active, 0u) << "one good window no longer does";
    tune.play(kShadowWindow);
    EXPECT_EQ(shadow_info().active, 1u) << "two do";

    reverb_on(true);
    for (int w = 0; w < 3; w++) tune.play(kShadowWindow);
    EXPECT_EQ(shadow_info().degrade_count, 2u);
    reverb_on(false);
    for (int w = 0; w < 3; w++) tune.play(kShadowWindow);
    EXPECT_EQ(shadow_info().active, 0u);
    tune.play(kShadowWindow);
    EXPECT_EQ(shadow_info().active, 1u) << "the fourth good window";

    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err,
                       "[spu_shadow] DEGRADED: reverting to canon SPU mix — shadow/canon "
                       "correlation "),
              2)
        << err;
}

// About six seconds of the tune through both mixes, kept as WAV files in
// the test's folder for a person to listen to.
TEST_F(SpuTest, TuneThroughBothMixesAsWavFiles) {
    // 262,144 frames, or 5.9 seconds at 44,100 frames a second.
    const int frames = 4 * kShadowWindow;
    Tune canon_tune;
    const std::vector<int16_t> canon = canon_tune.play(frames);
    const Section canon_state;

    spu_shadow_set_enabled(1);
    // Both runs must give the SPU the same calls from the same start, or the state comparison
    // below would mean nothing. Hence the reset and a new Tune, whose frame and note counters
    // begin at 0.
    spu_init();
    Tune shadow_tune;
    const std::vector<int16_t> shadow = shadow_tune.play(frames);
    EXPECT_EQ(shadow_info().active, 1u);
    EXPECT_EQ(Section().bytes, canon_state.bytes) << "nothing of the shadow is in the state";

    const Scratch scratch;
    // The current folder is passed for the WAV files because Scratch deletes its own folder when
    // the test ends.
    const CheckResult r =
        run_check(scratch, {"wav", scratch.put("canon", canon.data(), canon.size() * 2),
                            scratch.put("shadow", shadow.data(), shadow.size() * 2),
                            std::filesystem::current_path().string()});
    EXPECT_EQ(r.status, 0) << r.output;
    std::printf("%s", r.output.c_str());

    // The shadow was active until here, so the reset has something to clear: trust, gain and
    // correlation go back to their start, while the enable decision stays.
    spu_init();
    const SpuShadowInfo reset = shadow_info();
    EXPECT_EQ(reset.active, 0u);
    EXPECT_EQ(reset.enabled_or_processed, 1);
    EXPECT_EQ(reset.gain, 1.0f);
    EXPECT_EQ(reset.last_correlation, 0.0f);
}

}  // namespace
}  // namespace spu_test
