/*
 * Replaces the precision geometry around the GTE with recorders that share one global record.
 * Arguments are appended in call order, and answers come from fields the test must set beforehand.
 */
#include "fakes/gte_precision_fake.h"

GtePrecisionFake g_precision_fake;

extern "C" void gte_precision_timeline_invalidate(void) { g_precision_fake.invalidations++; }

extern "C" void pgxp_gte_reg_written(uint32_t index, uint32_t value) {
    g_precision_fake.reg_writes.emplace_back(index, value);
}

namespace Brantovex::GTE {

bool gte_replay_sandbox_active() { return g_precision_fake.sandbox; }

ProjectionScale gte_ws_adjust_projected_x(int64_t& x, uint16_t sz3) {
    g_precision_fake.ws_x_in.push_back(x);
    g_precision_fake.ws_sz3_in.push_back(sz3);
    // Multiplying first keeps the fraction: 100 at 3/4 is 300 / 4 = 75. The list above holds x as
    // it was before scaling.
    x = x * g_precision_fake.scale.num / g_precision_fake.scale.den;
    return g_precision_fake.scale;
}

bool gte_precision_wants_vertex() { return !g_precision_fake.sandbox; }

void gte_precision_project_vertex(const ProjectedVertex& v) {
    g_precision_fake.vertices.push_back(v);
}

int32_t gte_precision_nclip(const GTEState&, int32_t mac0) {
    g_precision_fake.nclip_native.push_back(mac0);
    return g_precision_fake.replace_nclip ? g_precision_fake.nclip_result : mac0;
}

}  // namespace Brantovex::GTE
