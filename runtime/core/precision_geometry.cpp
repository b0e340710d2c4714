// Precision geometry switched off: no shadows, no correction cache, no
// widescreen scale. The GTE computes exactly what the console computed.
#include "runtime/core/precision_geometry.h"

extern "C" void gte_precision_timeline_invalidate(void) {}

extern "C" void pgxp_gte_reg_written(uint32_t, uint32_t) {}

namespace Brantovex::GTE {

bool gte_replay_sandbox_active() { return false; }

ProjectionScale gte_ws_adjust_projected_x(int64_t&, uint16_t) { return {1, 1}; }

void gte_precision_project_vertex(const ProjectedVertex&) {}

int32_t gte_precision_nclip(const GTEState&, int32_t mac0) { return mac0; }

}  // namespace Brantovex::GTE
