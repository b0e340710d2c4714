/* The determinism self-check's settings and its input masher: pseudo-random
 * pad presses so that checked windows exercise input. */
#ifndef BRANTOVEX_STATE_SELFCHECK_INPUT_H
#define BRANTOVEX_STATE_SELFCHECK_INPUT_H

#include <stdint.h>

namespace bx_selfcheck {

struct SelfcheckSettings {
    int enabled;
    uint32_t s_interval;  // frames from one window's end to the next start
    uint32_t s_span;      // frames per window
    int s_fault;
    uint32_t s_prime;
    int s_mash;
    uint32_t s_mash_rate;
    uint32_t s_mash_seed;
};

/* Reads the PSX_RB_SELFCHECK variables, clamped to their ranges. */
SelfcheckSettings selfcheck_read_settings();

struct SelfcheckMasher {
    uint32_t s_mash_rng;
    uint16_t word;     // buttons, pressed = 0
    uint32_t hold;     // frames the word stays
    uint64_t latched;  // frame of the last decision, or UINT64_MAX
    uint32_t edges;    // changes of the word
};

SelfcheckMasher selfcheck_masher_reset(uint32_t seed);
/* The word for this frame: one decision per new frame number. */
uint16_t selfcheck_masher_word(SelfcheckMasher* m, uint64_t frame, uint32_t rate);

}  // namespace bx_selfcheck

#endif
