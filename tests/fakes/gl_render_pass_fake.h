// The renderer's render-pass entry points, recording what the passes ask of
// them and answering what a test sets.
#pragma once

#include <cstdint>
#include <vector>

struct FakeRenderPassCall {
    int x, y, w, h, new_generation, reuse;
    uint32_t period;
};

struct FakeRenderPassRenderer {
    // Answers.
    int unavailable = 0;
    int begin_result = 1;
    int verify_vram = 1;
    uint32_t leaks = 0;
    std::vector<int32_t> plan;  // phases gl_renderer_pass_plan writes
    uint32_t plan_wanted = 0;
    // Calls.
    std::vector<FakeRenderPassCall> begins;
    std::vector<std::pair<uint32_t, int>> ends;  // (phase, keep)
    std::vector<uint64_t> costs;
    std::vector<int> flips;
    int presents_serviced = 0;
    uint32_t last_plan_frames = 0, last_plan_offset = 0;
};

FakeRenderPassRenderer& fake_render_pass_renderer();
void fake_render_pass_renderer_reset();
