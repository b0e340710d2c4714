// The GTE's side of precision geometry still switched off: no correction
// cache, no widescreen scale, no exact normal clip. The GTE computes exactly
// what the console computed; the SWC2 and word-load forwarders already reach
// the shadows.
#include "runtime/core/precision_geometry.h"

#include <initializer_list>

#include "runtime/core/precision_hooks.h"

extern "C" void gte_precision_timeline_invalidate(void) {}

namespace Brantovex::GTE {
namespace {
// While overlay code runs a second time for the shadow check, its GTE
// commands must leave no precision or widescreen trace.
struct ReplaySandbox {
    int s_gte_replay_sandbox;
    uint32_t s_gte_caller_ra, s_gte_replay_saved_caller_ra;
};
ReplaySandbox s_sandbox;
}  // namespace

bool gte_replay_sandbox_active() { return s_sandbox.s_gte_replay_sandbox != 0; }

ProjectionScale gte_ws_adjust_projected_x(int64_t&, uint16_t) { return {1, 1}; }

void gte_precision_project_vertex(const ProjectedVertex&) {}

int32_t gte_precision_nclip(const GTEState&, int32_t mac0) { return mac0; }

}  // namespace Brantovex::GTE

using Brantovex::GTE::s_sandbox;

extern "C" int gte_replay_side_effects_begin(void) {
    if (s_sandbox.s_gte_replay_sandbox) return 0;
    s_sandbox.s_gte_replay_sandbox = 1;
    s_sandbox.s_gte_replay_saved_caller_ra = s_sandbox.s_gte_caller_ra;
    return 1;
}
extern "C" uint32_t gte_replay_side_effects_end(void) {
    if (!s_sandbox.s_gte_replay_sandbox) return 0;
    s_sandbox.s_gte_caller_ra = s_sandbox.s_gte_replay_saved_caller_ra;
    s_sandbox.s_gte_replay_sandbox = 0;
    return s_sandbox.s_gte_caller_ra;
}
// Nothing opens a speculative section, so there is none to close.
extern "C" void gte_precision_speculative_end(void) {}

extern "C" void gte_precision_store_word(uint32_t address, uint32_t reg) {
    if (!s_sandbox.s_gte_replay_sandbox && reg >= 12 && reg <= 15) pgxp_store_gte_reg(address, reg);
}
extern "C" int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y,
                                       uint16_t* z) {
    return pgxp_load_precise_word(address, word, x, y, z);
}
extern "C" int gte_geometry_correction_enabled(void) { return 0; }
extern "C" int gte_geometry_correction_lookup(uint32_t, int32_t*, int32_t*) { return 0; }
extern "C" void gte_precision_checkpoint_begin(void) {}
extern "C" void gte_precision_checkpoint_rollback(void) {}

namespace {
int s_geometry, s_nclip_exact;
}  // namespace

extern "C" {
void pgxp_get_settings(PgxpSettings* out) {
    if (!out) return;
    *out = PgxpSettings{s_geometry,           pgxp_cpu_mode(), pgxp_position_fallback(),
                        pgxp_preserve_projection(), pgxp_culling(),   pgxp_tolerance()};
}
void gte_geometry_correction_set(int on) { s_geometry = on != 0; }
void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* miss_unrecorded,
                                   uint64_t* miss_ambiguous) {
    for (uint64_t* p : {lookups, hits, miss_unrecorded, miss_ambiguous})
        if (p) *p = 0;
}
void gte_nclip_exact_set_enabled(int on) { s_nclip_exact = on != 0; }
int gte_nclip_exact_enabled(void) { return s_nclip_exact; }
void gte_nclip_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    for (uint64_t* p : {hits, fallbacks, disagreements})
        if (p) *p = 0;
}
int gte_nclip_funcs(GteNclipSite*, int) { return 0; }
int gte_nclip_sites(GteNclipSite*, int) { return 0; }
void gte_nclip_stats_reset(void) {}
int32_t gte_nclip_exact_sign(int32_t native, uint32_t) {
    return native > 0 ? 1 : native < 0 ? -1 : 0;
}
}
