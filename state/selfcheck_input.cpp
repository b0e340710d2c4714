// The self-check's settings and its xorshift32 input masher.
#include "state/selfcheck_input.h"

#include <cstdlib>

namespace bx_selfcheck {

namespace {

// Unsigned decimal, clamped; default when unset or empty.
uint32_t env_clamped(const char* name, uint32_t fallback, uint32_t lo, uint32_t hi) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    const unsigned long long n = std::strtoull(v, nullptr, 10);
    // Clamping happens before narrowing, so 5000000000 becomes hi and does not wrap. Text that is
    // not a number parses as 0 and gives lo when lo is above 0, not the fallback.
    return n < lo ? lo : n > hi ? hi : uint32_t(n);
}

int env_on(const char* name) {
    const char* v = std::getenv(name);
    // Only the first character counts: "01" is off, "no" is on.
    return v && *v && v[0] != '0';
}

uint32_t next(SelfcheckMasher* m) {
    uint32_t x = m->s_mash_rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // A zero state would stay zero forever under xorshift.
    m->s_mash_rng = x ? x : 0xA5A5A5A5u;
    return m->s_mash_rng;
}

// Direction, face and shoulder bits.
constexpr uint16_t kMashBits[12] = {16,    64,    128,  32,   4096, 8192,
                                    16384, 32768, 1024, 2048, 256,  512};

}  // namespace

SelfcheckSettings selfcheck_read_settings() {
    SelfcheckSettings s{};
    s.enabled = env_on("PSX_RB_SELFCHECK");
    s.s_interval = env_clamped("PSX_RB_SELFCHECK_INTERVAL", 600, 120, 1000000);
    s.s_span = env_clamped("PSX_RB_SELFCHECK_SPAN", 32, 4, 120);
    s.s_fault = env_clamped("PSX_RB_SELFCHECK_FAULT", 0, 0, UINT32_MAX) != 0;
    s.s_prime = env_clamped("PSX_RB_SELFCHECK_PRIME", 1, 0, 4);
    s.s_mash = env_clamped("PSX_RB_SELFCHECK_MASH", 0, 0, UINT32_MAX) != 0;
    s.s_mash_rate = env_clamped("PSX_RB_SELFCHECK_MASH_RATE", 75, 1, 100);
    s.s_mash_seed = env_clamped("PSX_RB_SELFCHECK_MASH_SEED", 12648430, 1, UINT32_MAX);
    return s;
}

SelfcheckMasher selfcheck_masher_reset(uint32_t seed) {
    // Starts with all buttons released; the latch value keeps frame 0 from looking already served.
    return SelfcheckMasher{seed ? seed : 1u, 0xFFFF, 0, UINT64_MAX, 0};
}

uint16_t selfcheck_masher_word(SelfcheckMasher* m, uint64_t frame, uint32_t rate) {
    // Repeated calls within a frame return the same word and do not advance the generator.
    if (frame == m->latched) return m->word;
    m->latched = frame;
    // A hold of 2 repeats the word for two further frames.
    if (m->hold) {
        --m->hold;
        return m->word;
    }
    uint16_t word;
    if (next(m) % 100 < rate) {
        // One to three picks; the same button may come up twice, leaving fewer pressed.
        const uint32_t n = next(m) % 3;
        uint16_t bits = 0;
        for (uint32_t i = 0; i <= n; ++i) bits |= kMashBits[next(m) % 12];
        if (next(m) % 100 < 8) bits |= 8;  // start
        // Pressed buttons are 0 bits: bit 16 alone gives 0xFFEF.
        word = uint16_t(~bits);
        m->hold = next(m) % 3 + 1;
    } else {
        word = 0xFFFF;
        m->hold = next(m) % 3;
    }
    // Counts changes of the word, not frames, so an identical new draw adds nothing.
    if (word != m->word) ++m->edges;
    m->word = word;
    return word;
}

}  // namespace bx_selfcheck
