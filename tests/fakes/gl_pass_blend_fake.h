// Temporal blending as render passes see it, for the OpenGL renderer's
// tests: the view a test sets, the present slots it lists as due, and the
// blended presents it records.
#pragma once

#include <cstddef>
#include <vector>

#include "render/gl/gl_pass_blend.h"

struct GlPassBlendFake {
    GlPassBlendView view{};
    std::vector<double> due;  // slot times, each due until consumed
    size_t next = 0;
    double last_limit = 0;
    struct Pair {
        GLuint prev, cur;
        float weight;
        int mode;
    };
    std::vector<Pair> presented;
};
extern GlPassBlendFake g_pass_blend_fake;
