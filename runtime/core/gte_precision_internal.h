// State the GTE's precision files share: the timeline (generation,
// speculative sections, replay sandbox), the geometry-correction cache and
// the record of the last normal clip.
#ifndef BRANTOVEX_RUNTIME_CORE_GTE_PRECISION_INTERNAL_H
#define BRANTOVEX_RUNTIME_CORE_GTE_PRECISION_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace Brantovex::GTE {

struct PrecisionTimeline {
    uint32_t s_geom_generation = 1;
    int32_t s_speculative_depth = 0;
    int s_speculative_timeline_invalidated = 0;
    int s_gte_replay_sandbox = 0;
    uint32_t s_gte_caller_ra = 0;
    uint32_t s_gte_replay_saved_caller_ra = 0;
};
extern PrecisionTimeline g_timeline;

// Speculative sections and the replay sandbox silence every side effect.
inline bool precision_blocked() {
    return g_timeline.s_speculative_depth > 0 || g_timeline.s_gte_replay_sandbox != 0;
}

// Next generation: recorded cache entries and NCLIP signs stop counting.
void geom_bump_generation();
// Step 8's geometry record for an integer position inside -1023..1022.
void geom_record(int32_t sx, int32_t sy, int32_t x, int32_t y);
// Forgets the precise signs of the last and previous normal clip.
void nclip_clear_precise_valid();

}  // namespace Brantovex::GTE

#endif
