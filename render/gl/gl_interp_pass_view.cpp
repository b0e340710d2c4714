// Temporal blending as render passes see it: whether it is set up for
// guest flips, the capture it holds, the present schedule of the current
// source interval, and the blended present their generation pictures go
// through.
#include "render/gl/gl_interp_internal.h"
#include "render/gl/gl_pass_blend.h"

void gl_pass_blend_view(GlPassBlendView* out) {
    const GlInterpState& s = interp_state();
    const FrameInterpolationSchedule& sched = s.s_interp_schedule;
    *out = GlPassBlendView{};
    out->enabled = s.s_interp_enabled;
    out->suspended = s.s_interp_suspended;
    out->flip_source = s.s_interp_source == 1;
    out->history_valid = s.s_interp_valid > 0;
    out->source_hz = s.s_interp_source_hz;
    out->capture_w = s.s_interp_w;
    out->capture_h = s.s_interp_h;
    out->source_path = s.s_interp_source_path;
    out->blend_mode = s.s_interp_blend_mode;
    out->interval_end = sched.end;
    out->next_present = sched.next_present;
    out->present_period = sched.present_period;
}

int gl_pass_blend_due(double now, double limit, double* due) {
    uint64_t at = 0;
    if (!frame_interpolation_schedule_due(interp_schedule(), now, limit, &at)) return 0;
    *due = double(at);
    return 1;
}

void gl_pass_blend_consume(void) { frame_interpolation_schedule_consume(interp_schedule()); }

void gl_pass_blend_present_pair(GLuint prev, GLuint cur, float weight, int mode) {
    interp_present_pair(prev, cur, double(weight), mode);
}
