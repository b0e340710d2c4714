/*
 * Stands in for the renderer behind the render passes, logging what they ask and answering from a
 * shared record the test fills. The same functions are also attached to the widescreen layer's
 * hooks during static initialisation, so passes that go through that layer land here too. A reset
 * restores the default answers and empties the logs but leaves the hooks attached.
 */
#include "fakes/gl_render_pass_fake.h"

#include "render/gl/gl_render_pass.h"
#include "render/widescreen/wide_renderer_hooks.h"

FakeRenderPassRenderer& fake_render_pass_renderer() {
    static FakeRenderPassRenderer r;
    return r;
}

void fake_render_pass_renderer_reset() { fake_render_pass_renderer() = FakeRenderPassRenderer{}; }

extern "C" {

int gl_renderer_pass_unavailable(void) { return fake_render_pass_renderer().unavailable; }

uint32_t gl_renderer_pass_plan(uint32_t frames, uint32_t offset, int32_t* phases, int capacity,
                               uint32_t* wanted) {
    FakeRenderPassRenderer& r = fake_render_pass_renderer();
    r.last_plan_frames = frames;
    r.last_plan_offset = offset;
    uint32_t n = 0;
    // Stops at the capacity: a plan of 1, 2, 3 with room for 2 writes 1 and 2 and returns 2. The
    // signed comparison makes a negative capacity write nothing.
    for (int32_t p : r.plan)
        if (int(n) < capacity) phases[n++] = p;
    // Reported as the test set it, not derived from the plan's length.
    if (wanted) *wanted = r.plan_wanted;
    return n;
}

int gl_renderer_pass_begin(int x, int y, int w, int h, int new_generation, uint32_t period,
                           int reuse_backups) {
    FakeRenderPassRenderer& r = fake_render_pass_renderer();
    // The period goes last to match the field order of FakeRenderPassCall, not the parameter
    // order. The call is logged even when begin_result makes it fail.
    r.begins.push_back({x, y, w, h, new_generation, reuse_backups, period});
    return r.begin_result;
}

void gl_renderer_pass_end(uint32_t phase, int keep) {
    fake_render_pass_renderer().ends.emplace_back(phase, keep);
}

uint32_t gl_renderer_pass_leaks(void) { return fake_render_pass_renderer().leaks; }
int gl_renderer_pass_verify_vram(void) { return fake_render_pass_renderer().verify_vram; }
void gl_renderer_pass_note_cost(uint64_t ticks) {
    fake_render_pass_renderer().costs.push_back(ticks);
}
void gl_renderer_pass_service_presents(void) { fake_render_pass_renderer().presents_serviced++; }
void gl_renderer_pass_set_flip_shown(int flip) {
    fake_render_pass_renderer().flips.push_back(flip);
}

}  // extern "C"

namespace {
// The render passes reach the renderer through the widescreen layer's
// record, which the real renderer fills when it starts.
[[maybe_unused]] const bool attached = [] {
    WideRendererHooks r{};
    r.pass_unavailable = gl_renderer_pass_unavailable;
    r.pass_plan = gl_renderer_pass_plan;
    r.pass_begin = gl_renderer_pass_begin;
    r.pass_end = gl_renderer_pass_end;
    r.pass_leaks = gl_renderer_pass_leaks;
    r.pass_verify_vram = gl_renderer_pass_verify_vram;
    r.pass_note_cost = gl_renderer_pass_note_cost;
    r.pass_service_presents = gl_renderer_pass_service_presents;
    r.pass_set_flip_shown = gl_renderer_pass_set_flip_shown;
    wide_attach_renderer(&r);
    return true;
}();
}  // namespace
