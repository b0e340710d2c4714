/*
 * Pins down how the settings are read from environment variables and how the seeded masher turns a
 * frame number into a button word. The settings tests set one variable at a time and read
 * everything back, so they depend on an environment free of outside values. The masher tests pass
 * one state object through rising frame numbers, because each word depends on the draws and the
 * hold left by earlier frames.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "state/selfcheck_input.h"

using namespace bx_selfcheck;

namespace {

const char* const kVars[] = {"PSX_RB_SELFCHECK",           "PSX_RB_SELFCHECK_INTERVAL",
                             "PSX_RB_SELFCHECK_SPAN",      "PSX_RB_SELFCHECK_FAULT",
                             "PSX_RB_SELFCHECK_PRIME",     "PSX_RB_SELFCHECK_MASH",
                             "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED"};

// Clears on entry so values from the calling shell cannot disturb the defaults, and on exit so the
// last value set here does not reach a later test.
struct CleanEnv {
    CleanEnv() {
        for (const char* v : kVars) unsetenv(v);
    }
    ~CleanEnv() {
        for (const char* v : kVars) unsetenv(v);
    }
};

TEST(SelfcheckSettings, DefaultsAndClamps) {
    CleanEnv env;
    SelfcheckSettings d = selfcheck_read_settings();
    EXPECT_FALSE(d.enabled);
    EXPECT_EQ(d.s_interval, 600u);
    EXPECT_EQ(d.s_span, 32u);
    EXPECT_EQ(d.s_prime, 1u);
    EXPECT_EQ(d.s_mash_rate, 75u);
    EXPECT_EQ(d.s_mash_seed, 12648430u);

    struct Case {
        const char* var;
        const char* value;
        // A pointer to member lets one loop check a different field in each row.
        uint32_t SelfcheckSettings::*field;
        uint32_t want;
    } cases[] = {
        {"PSX_RB_SELFCHECK_SPAN", "200", &SelfcheckSettings::s_span, 120},
        {"PSX_RB_SELFCHECK_SPAN", "1", &SelfcheckSettings::s_span, 4},
        {"PSX_RB_SELFCHECK_INTERVAL", "5", &SelfcheckSettings::s_interval, 120},
        {"PSX_RB_SELFCHECK_INTERVAL", "9999999", &SelfcheckSettings::s_interval, 1000000},
        {"PSX_RB_SELFCHECK_PRIME", "0", &SelfcheckSettings::s_prime, 0},
        {"PSX_RB_SELFCHECK_PRIME", "9", &SelfcheckSettings::s_prime, 4},
        {"PSX_RB_SELFCHECK_MASH_RATE", "0", &SelfcheckSettings::s_mash_rate, 1},
        {"PSX_RB_SELFCHECK_MASH_RATE", "300", &SelfcheckSettings::s_mash_rate, 100},
        {"PSX_RB_SELFCHECK_MASH_SEED", "0", &SelfcheckSettings::s_mash_seed, 1},
    };
    // Each variable is removed before the next row. Both ends are covered: a span of 200 comes
    // back as 120, and a span of 1 as 4.
    for (const Case& c : cases) {
        setenv(c.var, c.value, 1);
        EXPECT_EQ(selfcheck_read_settings().*c.field, c.want) << c.var << "=" << c.value;
        unsetenv(c.var);
    }
    for (const char* on : {"1", "yes"}) {
        setenv("PSX_RB_SELFCHECK", on, 1);
        EXPECT_TRUE(selfcheck_read_settings().enabled) << on;
    }
    // "01" stays off although its numeric value is 1, so the switch is not simply a number tested
    // for nonzero.
    for (const char* off : {"", "0", "01"}) {
        setenv("PSX_RB_SELFCHECK", off, 1);
        EXPECT_FALSE(selfcheck_read_settings().enabled) << off;
    }
}

// The words of a separate python3 model of xorshift32 and the draw order
// (decision, count, buttons, start, hold) for the default seed at rate 75.
TEST(SelfcheckMasher, DefaultSeedMatchesTheModel) {
    // A cleared bit is a pressed button, so 0xFFFF is idle and 0xFCBF holds bits 6, 8 and 9 down.
    // Repeated words are one decision being held.
    const std::vector<uint16_t> want = {0x7F7F, 0x7F7F, 0xFCBF, 0xFCBF, 0xFCBF, 0xFCBF,
                                        0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xFFFF, 0xF77F,
                                        0xF77F, 0xEBF7, 0xEBF7, 0xEBF7, 0xEBF7, 0xFFFF,
                                        0xFFFF, 0xDFFF, 0xDFFF, 0xFFFF, 0xFFFF, 0xFDFF};
    SelfcheckMasher m = selfcheck_masher_reset(12648430);
    std::vector<uint16_t> got;
    for (uint64_t f = 0; f < want.size(); ++f) {
        got.push_back(selfcheck_masher_word(&m, f, 75));
        // A repeated call for the same frame must not draw again, or every later word would shift
        // away from the model.
        EXPECT_EQ(selfcheck_masher_word(&m, f, 75), got.back());  // once per frame
    }
    EXPECT_EQ(got, want);
    // The list changes word ten times, counting the first press as a change from idle.
    EXPECT_EQ(m.edges, 10u);
}

TEST(SelfcheckMasher, RateHundredPressesAtEveryDecision) {
    SelfcheckMasher m = selfcheck_masher_reset(7);
    for (uint64_t f = 0; f < 2000; ++f) {
        // Read before the call, since a hold of zero means this call makes a new decision and may
        // set a new hold.
        const bool deciding = m.hold == 0;
        const uint16_t w = selfcheck_masher_word(&m, f, 100);
        if (deciding) EXPECT_NE(w, 0xFFFF) << f;
    }
    m = selfcheck_masher_reset(7);
    int pressed = 0;
    for (uint64_t f = 0; f < 2000; ++f) pressed += selfcheck_masher_word(&m, f, 1) != 0xFFFF;
    // The bound is looser than one percent of 2000 because a press can last several frames. The
    // fixed seed makes the count repeatable.
    EXPECT_LT(pressed, 100);
}

}  // namespace
