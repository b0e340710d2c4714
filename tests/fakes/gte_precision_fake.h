// Stand-in for precision geometry that records what the GTE hands over and
// answers with whatever the test sets.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/precision_geometry.h"

struct GtePrecisionFake {
    bool sandbox = false;
    Brantovex::GTE::ProjectionScale scale{1, 1};  // applied to X by the widescreen step
    int invalidations = 0;
    std::vector<std::pair<uint32_t, uint32_t>> reg_writes;  // (index, value)
    std::vector<int64_t> ws_x_in;
    std::vector<uint16_t> ws_sz3_in;
    std::vector<Brantovex::GTE::ProjectedVertex> vertices;
    bool replace_nclip = false;
    int32_t nclip_result = 0;
    std::vector<int32_t> nclip_native;
};

extern GtePrecisionFake g_precision_fake;
