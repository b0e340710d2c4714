// ADSR envelopes and volume sweeps: timings against counts worked out by
// hand from the stepping rule.
#include <algorithm>

#include "devices/spu/spu_test_util.h"

namespace spu_test {
namespace {

// A silent looping voice, so only the envelope moves.
void start_voice(uint16_t adsr_lo, uint16_t adsr_hi) {
    put_block_all(0x1000, 0x00, 0x07, 0);
    reg_write(0x1AA, kCtrlOn);
    setup_voice(0, 0x1000);
    voice_reg(0, 0x8, adsr_lo);
    voice_reg(0, 0xA, adsr_hi);
    key_on(1);
}

int frames_until_level(uint16_t level, int limit) {
    for (int f = 1; f <= limit; f++) {
        render(1);
        if (reg_read(0xC) == level) return f;
    }
    return -1;
}

struct AttackCase {
    uint16_t adsr_lo;
    int frames_to_full;
    const char* why;
};

TEST_F(SpuTest, AttackReachesFullLevelAfterTheExpectedFrames) {
    const AttackCase cases[] = {
        {0x0000, 3, "rate 0: +14336 a frame"},
        {0x2800, 2341, "rate 0x28: +14 a frame, 32767 / 14 rounded up"},
        {0x2B00, 4096, "rate 0x2B: +8 a frame"},
        {0x3000, 9362, "rate 0x30: +7 every second frame, 4681 steps"},
        {0xA000, 1024, "exponential 0x20: 439 steps of 56 to 0x6000, then 585 of 14"},
        {0xA800, 4094, "exponential 0x28: 1756 steps of 14, then 1169 of 7 every 2 frames"},
    };
    for (const AttackCase& c : cases) {
        spu_init();
        start_voice(c.adsr_lo, 0x1FC0);
        EXPECT_EQ(frames_until_level(0x7FFF, 20000), c.frames_to_full) << c.why;
        EXPECT_EQ(Section().phase(0), 0) << c.why;  // decay starts on the next frame
    }
}

TEST_F(SpuTest, DecayFallsToTheSustainLevelExponentially) {
    // Decay shift 0 halves the level each frame (step -16384 * level >> 15):
    // 32767, 16383, 8191, 4095, 2047. Sustain begins below (level + 1) * 0x800.
    struct {
        uint16_t sustain_level;
        int decay_frames;
        int16_t level;
    } cases[] = {{15, 1, 16383}, {7, 1, 16383}, {3, 2, 8191}, {0, 4, 2047}};
    for (auto c : cases) {
        spu_init();
        start_voice(c.sustain_level, 0x1FC0);
        render(3);  // attack rate 0 reaches 0x7FFF in three frames
        for (int f = 0; f < c.decay_frames; f++) {
            EXPECT_EQ(Section().phase(0), f == 0 ? 0 : 1);
            render(1);
        }
        Section s;
        EXPECT_EQ(s.phase(0), 2) << c.sustain_level;
        EXPECT_EQ(s.env_level(0), c.level) << c.sustain_level;
    }
}

TEST_F(SpuTest, SustainMovesAtItsRate) {
    // Sustain linear decrease at rate 0x28 (-16 a frame), increase at rate
    // 0x2C (+14 a frame after full is clamped), rate 127 frozen.
    struct {
        uint16_t adsr_hi;
        int16_t level_after_100;
    } cases[] = {{0x4A00, 32767 - 16 * 100}, {0x0A00, 32767}, {0x1FC0, 32767}, {0x5FC0, 32767}};
    for (auto c : cases) {
        spu_init();
        start_voice(0x00FF,
                    c.adsr_hi);  // decay shift 15, sustain level 15: one decay frame, no step
        render(4);
        ASSERT_EQ(Section().phase(0), 2);
        render(100);
        EXPECT_EQ(Section().env_level(0), c.level_after_100) << std::hex << c.adsr_hi;
    }
}

TEST_F(SpuTest, ReleaseFromKeyOffSwitchesTheVoiceOffAtLevelZero) {
    struct {
        uint16_t adsr_hi;
        int frames_to_off;
    } cases[] = {
        {0x1FC0 | 11, 4096},  // shift 11: -8 a frame from 32767
        {0x1FC0 | 10, 2048},  // shift 10: -16 a frame
        {0x1FC0 | 12, 8192},  // shift 12: -8 every second frame
    };
    for (auto c : cases) {
        spu_init();
        start_voice(0x00FF, c.adsr_hi);
        render(10);
        key_off(1);
        EXPECT_EQ(Section().phase(0), 3);
        int off_after = -1;
        for (int f = 1; f <= 20000 && off_after < 0; f++) {
            render(1);
            if (Section().active(0) == 0) off_after = f;
        }
        EXPECT_EQ(off_after, c.frames_to_off) << std::hex << c.adsr_hi;
        EXPECT_EQ(reg_read(0xC), 0);
    }
}

TEST_F(SpuTest, KeyOffOfAnIdleVoiceDoesNothing) {
    start_voice(0x00FF, 0x1FC0);
    key_off(1u << 4);
    render(4);
    EXPECT_EQ(Section().phase(0), 2);
    EXPECT_EQ(Section().phase(4), 0);
    EXPECT_EQ(Section().active(4), 0u);
}

TEST_F(SpuTest, MainVolumeSweepIsReadBackAsItsLevel) {
    struct {
        uint16_t fixed_first;  // written before the sweep, sets the start level
        uint16_t sweep;
        int16_t level_after_10;
    } cases[] = {
        {0x0000, 0x8028, 140},           // linear increase, +14 a frame
        {0x0000, 0x9028, -140},          // inverted phase
        {0x2000, 0xA028, 0x4000 - 160},  // linear decrease, -16 a frame
        {0x2000, 0x807F, 0x4000},        // rate 127 never steps
        {0x0000, 0xA028, 0},             // a decrease stops at 0
        {0x3FFF, 0x8000, 0x7FFF},        // an increase stops at 0x7FFF
    };
    for (auto c : cases) {
        spu_init();
        reg_write(0x1AA, kCtrlOn);
        reg_write(0x180, c.fixed_first);
        reg_write(0x180, c.sweep);
        render(10);
        EXPECT_EQ((int16_t)reg_read(0x180), c.level_after_10) << std::hex << c.sweep;
        EXPECT_EQ((int16_t)reg_read(0x1B8), c.level_after_10) << std::hex << c.sweep;
    }
    // Fixed mode reads the register, and the current volume shows it doubled.
    reg_write(0x182, 0x1234);
    EXPECT_EQ(reg_read(0x182), 0x1234);
    EXPECT_EQ(reg_read(0x1BA), 0x2468);
}

TEST_F(SpuTest, VoiceVolumeSweepShowsInTheCurrentVolumeWindow) {
    start_voice(0x00FF, 0x1FC0);
    voice_reg(0, 0x0, 0x8028);  // sweep up from the fixed level 0x7FFE
    voice_reg(0, 0x2, 0x2000);
    voice_reg(3, 0x2, 0x8028);  // an idle voice's sweep still steps
    render(10);
    EXPECT_EQ(reg_read(0x0), 0x7FFF);
    EXPECT_EQ(spu_read(0x1F801E00), 0x7FFF);
    EXPECT_EQ(spu_read(0x1F801E02), 0x4000);
    EXPECT_EQ(reg_read(0x2), 0x2000);
    EXPECT_EQ(spu_read(0x1F801E0E), 140);
    EXPECT_EQ(spu_read(0x1F801E60), 0);  // past the window
}

}  // namespace
}  // namespace spu_test

namespace spu_test {
namespace {

// The stepping rule with every quantity worked out on each tick, the ADSR
// phase machine and the sweep around it, as a model for the voices'
// envelopes and volume sweeps.
int32_t rule_tick(int32_t level, uint32_t* counter, uint32_t rate, bool decrease,
                  bool exponential) {
    rate &= 0x7F;
    const int32_t shift = (int32_t)(rate >> 2);
    const bool slow_rise = !decrease && exponential && level >= 0x6000;
    uint32_t inc = shift <= 11 ? 0x8000u : 0x8000u >> (shift - 11);
    if (slow_rise) {
        if (shift == 10)
            inc = 0x4000;
        else if (shift == 11)
            inc = 0x2000;
        else if (shift > 11)
            inc >>= 2;
    }
    if (inc == 0 && rate != 127) inc = 1;
    if (!((*counter + inc) & 0x8000)) {
        *counter += inc;
        return level;
    }
    const int32_t sub = (int32_t)(rate & 3);
    const int32_t scale = shift < 11 ? 11 - shift : 0;
    int32_t step = decrease ? (-8 + sub) * (1 << scale) : (7 - sub) << scale;
    if (decrease && exponential) step = (step * level) >> 15;
    if (slow_rise) {
        if (shift <= 9)
            step >>= 2;
        else if (shift == 10)
            step >>= 1;
    }
    *counter = 0;
    level += step;
    return level < 0 ? 0 : (level > 0x7FFF ? 0x7FFF : level);
}

struct EnvModel {
    int32_t level = 0;
    uint32_t counter = 0;
    int phase = 0;  // attack, decay, sustain, release
    bool active = true;

    void tick(uint16_t lo, uint16_t hi) {
        if (phase == 0 && level >= 0x7FFF) phase = 1;
        if (phase == 0)
            level = rule_tick(level, &counter, (lo >> 8) & 0x7F, false, lo & 0x8000);
        else if (phase == 1) {
            level = rule_tick(level, &counter, ((lo >> 4) & 0xF) * 4u, true, true);
            if (level < (int32_t)((lo & 0xF) + 1) * 0x800) phase = 2;
        } else if (phase == 2)
            level = rule_tick(level, &counter, (hi >> 6) & 0x7F, hi & 0x4000, hi & 0x8000);
        else
            level = rule_tick(level, &counter, (hi & 0x1F) * 4u, true, hi & 0x20);
        if (phase == 3 && level == 0) active = false;
    }
};

struct SweepModel {
    int32_t level;
    uint32_t counter = 0;

    void tick(uint16_t reg) {
        int32_t magnitude = std::min(level < 0 ? -level : level, 0x7FFF);
        magnitude = rule_tick(magnitude, &counter, reg & 0x7F, reg & 0x2000, reg & 0x4000);
        level = (int16_t)((reg & 0x1000) ? -magnitude : magnitude);
    }
};

// Every attack, decay, sustain and release rate in both modes and every
// sweep rate, direction and phase, 24 voices at a time, with key offs
// part of the way through: levels and sweeps must match the model on
// every frame.
TEST_F(SpuTest, EnvelopesAndSweepsFollowTheSteppingRuleAtEveryRate) {
    uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (uint16_t)(seed >> 12);
    };
    constexpr int kFrames = 3000;
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        spu_init();
        put_block_all(0x1000, 0x00, 0x07, 0);
        reg_write(0x1AA, kCtrlOn);
        uint16_t lo[24], hi[24], vol[24][2];
        EnvModel env[24];
        SweepModel sweep[24][2] = {};
        for (int v = 0; v < 24; v++) {
            const uint32_t rate = (uint32_t)(round * 24 + v) % 128;  // 128 rates every 5.3 rounds
            lo[v] = (uint16_t)(rate << 8 | (next() & 0x80FF));
            hi[v] = (uint16_t)((rate << 6 | (next() & 0xC03F)) ^ (v & 1 ? 0 : 0x0040));
            setup_voice(v, 0x1000);
            voice_reg(v, 0x8, lo[v]);
            voice_reg(v, 0xA, hi[v]);
            for (int side = 0; side < 2; side++) {
                const uint16_t fixed = next() & 0x7FFF;
                vol[v][side] = (uint16_t)(0x8000 | (next() & 0x7F80) | ((rate + 37 * side) & 0x7F));
                voice_reg(v, 2 * side, fixed);
                voice_reg(v, 2 * side, vol[v][side]);
                sweep[v][side].level = (int16_t)(fixed << 1);
            }
        }
        key_on(0xFFFFFF);
        for (int f = 0; f < kFrames; f++) {
            if (f == kFrames / 3) key_off(0x555555);
            if (f == 2 * kFrames / 3) key_off(0xFFFFFF);
            if (f == kFrames / 3 || f == 2 * kFrames / 3)
                for (int v = 0; v < 24; v++)
                    if (env[v].active && (f == 2 * kFrames / 3 || !(v & 1))) {
                        env[v].phase = 3;
                        env[v].counter = 0;
                    }
            bool any = false;
            for (const EnvModel& e : env) any |= e.active;
            render(1);
            for (int v = 0; v < 24; v++) {
                if (any)
                    for (int side = 0; side < 2; side++) sweep[v][side].tick(vol[v][side]);
                if (env[v].active) env[v].tick(lo[v], hi[v]);
                ASSERT_EQ(reg_read(v * 16 + 0xC), (uint16_t)env[v].level)
                    << "voice " << v << " frame " << f;
                for (int side = 0; side < 2; side++)
                    ASSERT_EQ(spu_read(0x1F801E00 + v * 4 + side * 2),
                              (uint16_t)sweep[v][side].level)
                        << "voice " << v << " side " << side << " frame " << f;
            }
        }
    }
}

}  // namespace
}  // namespace spu_test
