// Precision geometry switched off: no shadows, no correction cache, no
// widescreen scale. The GTE computes exactly what the console computed.
#include "runtime/core/precision_geometry.h"

#include <initializer_list>

extern "C" void gte_precision_timeline_invalidate(void) {}

extern "C" void pgxp_gte_reg_written(uint32_t, uint32_t) {}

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

// What the GPU asks of precision geometry: no precise vertices, no geometry
// correction; the switches have nothing to turn on yet.
extern "C" int gte_precision_load_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) {
    return 0;
}
extern "C" void gte_precision_store_word(uint32_t, uint32_t) {}
extern "C" int gte_geometry_correction_enabled(void) { return 0; }
extern "C" int pgxp_probe_precise_vertex(uint32_t, uint32_t, int32_t, int32_t) { return 0; }
extern "C" void pgxp_note_rect_bypass(int) {}
extern "C" void pgxp_set_enabled(int) {}
extern "C" void pgxp_set_projection_tracking(int) {}
extern "C" int pgxp_get_precise_vertex(uint32_t, uint32_t, int32_t x, int32_t y, int32_t* px,
                                       int32_t* py, int16_t* depth) {
    if (px) *px = x * 65536;
    if (py) *py = y * 65536;
    if (depth) *depth = 0;
    return 0;
}
extern "C" void pgxp_note_triangle(int) {}
extern "C" int pgxp_projection_tracking(void) { return 0; }
extern "C" int pgxp_load_projection(uint32_t, uint32_t, float*) { return 0; }
extern "C" void gte_precision_checkpoint_begin(void) {}
extern "C" void gte_precision_checkpoint_rollback(void) {}

namespace {
PgxpSettings s_pgxp_settings = {0, 0, 0, 0, 0, 0.5f};
int s_nclip_exact;
}  // namespace

extern "C" {
void pgxp_get_settings(PgxpSettings* out) {
    if (out) *out = s_pgxp_settings;
}
void gte_geometry_correction_set(int on) { s_pgxp_settings.geometry = on != 0; }
void pgxp_set_cpu_mode(int on) { s_pgxp_settings.cpu_mode = on != 0; }
void pgxp_set_position_fallback(int on) { s_pgxp_settings.position_fallback = on != 0; }
void pgxp_set_preserve_projection(int on) { s_pgxp_settings.preserve_projection = on != 0; }
void pgxp_set_culling(int on) { s_pgxp_settings.culling = on != 0; }
void pgxp_set_tolerance(float tolerance) { s_pgxp_settings.tolerance = tolerance; }
int pgxp_test_suppress_depth(void) { return 0; }
int pgxp_test_active(void) { return 0; }
void pgxp_get_stats(PgxpStats* out) {
    if (out) *out = PgxpStats{};
}
void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* miss_unrecorded,
                                   uint64_t* miss_ambiguous) {
    for (uint64_t* p : {lookups, hits, miss_unrecorded, miss_ambiguous})
        if (p) *p = 0;
}
int pgxp_debug_shadow(int, uint32_t, PgxpShadowSlot*) { return 0; }
uint64_t pgxp_word_miss_total(void) { return 0; }
int pgxp_word_miss_get(uint64_t, PgxpMissRecord*) { return 0; }
void gte_nclip_exact_set_enabled(int on) { s_nclip_exact = on != 0; }
int gte_nclip_exact_enabled(void) { return s_nclip_exact; }
void gte_nclip_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    for (uint64_t* p : {hits, fallbacks, disagreements})
        if (p) *p = 0;
}
int gte_nclip_funcs(GteNclipSite*, int) { return 0; }
int gte_nclip_sites(GteNclipSite*, int) { return 0; }
void gte_nclip_stats_reset(void) {}
}
