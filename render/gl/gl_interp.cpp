// Temporal frame blending: each new guest picture is captured at internal
// resolution, and over the following source interval the window is
// presented several times with a mix of the previous and the current
// capture whose weight rises with time. The presenter waits for every slot
// itself, so while blending is active it paces the frames.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/latency_ring.h"
#include "platform/host_time.h"
#include "platform/perf_counter.h"
#include "render/gl/gl_hires.h"
#include "render/gl/gl_interp_internal.h"
#include "render/gl/gl_interpolation.h"
#include "render/gl/gl_internal.h"
#include "render/gl/gl_pass_blend.h"
#include "render/gl/gl_present_internal.h"

namespace {

// Keeps the last two captured pictures and shows mixes of them at scheduled times. A capture first
// decides whether the blank brought a new picture, sets the weight window for the coming interval,
// and copies a new picture into a texture. The interval present then walks the schedule's slots,
// offering each to render passes before drawing the blended pair, and waits for the interval's
// end. Both work on this one state object, so the capture has to come first. The setters drop the
// history when a change would make the held pictures or the slot grid stale.
GlInterpState s = [] {
    GlInterpState v{};
    v.s_interp_source_path = -1;
    v.s_interp_origin_x = v.s_interp_origin_y = -1;
    v.s_interp_phase_hi = 1.0;
    v.s_interp_flip.period = 1;
    return v;
}();

// The cadence log's window: its start and the counts at that time.
struct CadenceWindow {
    uint64_t t0, captures, swaps;
    bool started;
};
CadenceWindow s_cadence;

const char* kind_label(int kind) {
    if (kind == 1) return "change-adaptive blend";
    if (kind == 2) return "hold, in-between frames from render passes";
    return "linear blend";
}

// Only the first character decides: unset, empty, "0" and "01" are off, while "false" is on.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

// Sleeps whole milliseconds while two or more remain, then spins; the
// time waited is idle time render-pass planning may spend on passes.
void wait_until(uint64_t when, uint64_t frequency) {
    const uint64_t t0 = psx_perf_counter();
    for (;;) {
        const uint64_t now = psx_perf_counter();
        if (now >= when) break;
        const uint64_t ms = (when - now) * 1000 / frequency;
        // Stopping a millisecond short leaves room for a sleep that overruns: with 5.4 ms left, ms
        // is 5, the sleep is 4 and the rest is spun.
        if (ms >= 2) psx_host_sleep_ms(uint32_t(std::min<uint64_t>(ms - 1, 1000)));
    }
    pass_note_idle(psx_perf_counter() - t0);
}

// The new storage has undefined contents, so the caller marks the history empty before calling.
void specify_captures(int w, int h) {
    for (int i = 0; i < 3; ++i) {
        gl.p_glBindTexture(GL_TEXTURE_2D, gls.s_interp_tex[i]);
        gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
}

void cadence_log(uint64_t now, uint64_t frequency) {
    if (!s_cadence.started) {
        s_cadence = CadenceWindow{now, s.s_interp_captures, s.s_interp_swaps, true};
        return;
    }
    if (!s.s_interp_diag || frequency == 0 || now - s_cadence.t0 < 5 * frequency) return;
    const double secs = double(now - s_cadence.t0) / double(frequency);
    std::printf(
        "brantovex: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single "
        "context)\n",
        double(s.s_interp_captures - s_cadence.captures) / secs,
        double(s.s_interp_swaps - s_cadence.swaps) / secs);
    std::fflush(stdout);
    s_cadence = CadenceWindow{now, s.s_interp_captures, s.s_interp_swaps, true};
}

}  // namespace

const GlInterpState& interp_state(void) { return s; }

// Handed out writable because render passes consume slots from the same grid the present loop
// walks, so a slot taken there is not presented twice.
FrameInterpolationSchedule* interp_schedule(void) { return &s.s_interp_schedule; }

int interp_active(void) { return s.s_interp_enabled && !s.s_interp_suspended; }

GLuint interp_texture(int index) { return index >= 0 && index < 3 ? gls.s_interp_tex[index] : 0; }

void interp_blend_reset(void) {
    s.s_interp_valid = 0;
    // Zero sizes make the next capture see a change and respecify the textures. The running
    // totals, the settings and the framebuffer survive a reset.
    s.s_interp_w = s.s_interp_h = s.s_interp_src_w = s.s_interp_src_h = 0;
    s.s_interp_source_path = -1;
    frame_interpolation_schedule_reset(&s.s_interp_schedule);
    frame_flip_tracker_reset(&s.s_interp_flip);
    s.s_interp_origin_x = s.s_interp_origin_y = -1;
    s.s_interp_phase_lo = 0.0;
    s.s_interp_phase_hi = 1.0;
    pass_gen_reset();
}

void interp_capture(GLuint src_fbo, int x, int y, int w, int h, int smooth, int force_4_3, int path,
                    int origin_x, int origin_y, int dirty) {
    const int scale = std::max(gls.s_out_scale, 1);
    const int sw = w * scale, sh = h * scale;
    int cw = sw, ch = sh;
    hiw_capture_size(sw, sh, force_4_3, &cw, &ch);
    const bool changed = cw != s.s_interp_w || ch != s.s_interp_h || sw != s.s_interp_src_w ||
                         sh != s.s_interp_src_h || path != s.s_interp_source_path ||
                         (force_4_3 != 0) != (s.s_interp_force_4_3 != 0);
    if (s.s_interp_source == 1) {
        // Has to run before the origins below are stored, or a moved origin would compare equal to
        // itself.
        const int fresh =
            frame_flip_is_new_frame(changed, s.s_interp_valid == 0, dirty, origin_x, origin_y,
                                    s.s_interp_origin_x, s.s_interp_origin_y);
        s.s_interp_origin_x = origin_x;
        s.s_interp_origin_y = origin_y;
        frame_flip_tracker_vblank(&s.s_interp_flip, fresh, &s.s_interp_phase_lo,
                                  &s.s_interp_phase_hi);
        // A repeated blank keeps both pictures, but its weight window has already moved on. At two
        // blanks per guest frame the flip's interval runs from 0 to 0.5 and the repeat's from 0.5
        // to 1, over the same pair.
        if (!fresh) {
            s.s_interp_duplicates++;
            return;
        }
        pass_gen_arm(origin_x, origin_y, path, cw, ch);
    } else {
        s.s_interp_phase_lo = 0.0;
        s.s_interp_phase_hi = 1.0;
    }
    if (changed) {
        s.s_interp_w = cw;
        s.s_interp_h = ch;
        s.s_interp_src_w = sw;
        s.s_interp_src_h = sh;
        s.s_interp_valid = s.s_interp_cur = s.s_interp_prev = 0;
        specify_captures(cw, ch);
    }
    // The older picture is overwritten. Captures go to texture 0, then 1, then 0 again: with cur 1
    // and prev 0, the third goes into 0, prev becomes 1 and cur 0. After the first capture cur and
    // prev are both 0, so that interval mixes the picture with itself.
    const int into = s.s_interp_valid == 0   ? 0
                     : s.s_interp_valid == 1 ? 1 - s.s_interp_cur
                                             : s.s_interp_prev;
    // One copy: a 1:1 blit, or a scaled one down to the capture size.
    const bool same = int64_t(cw) * ch == int64_t(sw) * sh;
    if (!s.s_interp_fbo) gl.p_glGenFramebuffers(1, &s.s_interp_fbo);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.s_interp_fbo);
    gl.p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                gls.s_interp_tex[into], 0);
    // Console pixels become texels through the scale: x 320 at scale 4 starts at texel 1280. Only
    // a blit that resizes can use linear filtering.
    gl.p_glBlitFramebuffer(x * scale, y * scale, x * scale + sw, y * scale + sh, 0, 0,
                           same ? sw : cw, same ? sh : ch, GL_COLOR_BUFFER_BIT,
                           !same && smooth ? GL_LINEAR : GL_NEAREST);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s.s_interp_valid == 0) {
        s.s_interp_valid = 1;
    } else {
        // Runs before cur moves to the new texture, otherwise both indices would name the same
        // picture.
        s.s_interp_prev = s.s_interp_cur;
        s.s_interp_valid = 2;
    }
    s.s_interp_cur = into;
    s.s_interp_captures++;
    s.s_interp_linear = smooth != 0;
    s.s_interp_force_4_3 = force_4_3 != 0;
    s.s_interp_source_path = path;
}

void interp_present_pair(GLuint prev, GLuint cur, double weight, int blend_mode) {
    const uint64_t t0 = psx_perf_counter();
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    if (w <= 0 || h <= 0) return;
    int v[4];
    gl_present_fit(w, h, s.s_interp_force_4_3, v);
    present_begin_window(w, h, present_leaves_bars(v, w, h));
    present_bezel(v, w, h);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present_set_viewport(v, h);
    gl.p_glActiveTexture(GL_TEXTURE0);
    present_set_filter(prev, s.s_interp_linear != 0);
    gl.p_glActiveTexture(GL_TEXTURE1);
    present_set_filter(cur, s.s_interp_linear != 0);
    gl.p_glActiveTexture(GL_TEXTURE0);
    const GlInterpUniforms& u = gls.interp_u;
    gl.p_glUseProgram(gls.s_interp_prog);
    gl.p_glUniform1i(u.u_prev, 0);
    gl.p_glUniform1i(u.u_curr, 1);
    gl.p_glUniform1f(u.u_alpha, float(weight));
    gl.p_glUniform1i(u.u_blend_mode, blend_mode);
    // The height before any reduction to the capture size, so the finish uniforms follow source
    // rows. 240 lines at scale 4 give 960, and a 1080-pixel viewport passes a ratio of 1.125. The
    // floor of 1 prevents division by zero.
    const int src_h = std::max(s.s_interp_src_h, 1);
    present_set_finish(u.finish, gl_renderer_get_post_gamma(), gl_renderer_get_scanlines(nullptr),
                       float(src_h), float(v[3]) / float(src_h));
    gl.p_glUniform4f(u.finish.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    present_draw_triangle();
    gl.p_glActiveTexture(GL_TEXTURE1);
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    gl.p_glActiveTexture(GL_TEXTURE0);
    pres_record(4, 0, 0, s.s_interp_w, s.s_interp_h, v[0], v[1], v[2], v[3]);
    gl_swap_with_osd();
    s.s_interp_swaps++;
    pass_note_present(psx_perf_counter() - t0);
}

void interp_present_source_interval(void) {
    const uint64_t frequency = psx_perf_frequency();
    FrameInterpolationSchedule& sched = s.s_interp_schedule;
    // Uses the weight window the latest capture call left. Unusable rates end the call at once,
    // without any wait.
    if (!frame_interpolation_schedule_begin_phase(
            &sched, double(psx_perf_counter()), double(frequency), s.s_interp_source_hz,
            s.s_interp_target_hz, s.s_interp_phase_lo, s.s_interp_phase_hi))
        return;
    pass_gen_interval(sched.start, sched.end - sched.start);
    uint64_t slot = 0;
    double weight = 0.0;
    while (frame_interpolation_schedule_next(&sched, double(psx_perf_counter()), &slot, &weight)) {
        // A slot already missed comes back as the current time or the interval's end, so this
        // returns at once.
        if (frequency && slot) wait_until(slot, frequency);
        latency_ring_mark(2);
        // A render pass picture takes the slot when there is one; the pair is drawn only if that
        // call returns 0. Hold pins the weight at 1.0, where a full window ends, so the mix
        // doesn't change within the interval.
        if (!pass_gen_present(double(slot)) && gls.s_ctx && interp_active() && s.s_interp_valid)
            interp_present_pair(gls.s_interp_tex[s.s_interp_prev], gls.s_interp_tex[s.s_interp_cur],
                                s.s_interp_hold ? 1.0 : weight, s.s_interp_blend_mode);
        latency_ring_mark(3);
    }
    // Waiting out the rest after the last slot keeps the caller at the source rate: at 60 Hz the
    // ends lie about 16.7 ms apart.
    if (frequency) wait_until(frame_interpolation_schedule_end(&sched), frequency);
    cadence_log(psx_perf_counter(), frequency);
}

// Context teardown forgets the capture framebuffer with the context.
void interp_release(void) {
    // Without a context there is nothing to delete through, but the name is still cleared so the
    // next capture generates a new one.
    if (gls.s_ctx && s.s_interp_fbo) gl.p_glDeleteFramebuffers(1, &s.s_interp_fbo);
    s.s_interp_fbo = 0;
    interp_blend_reset();
}

extern "C" {

void gl_renderer_set_interpolation(int enabled, double host_hz, double target_hz, double source_hz,
                                   int kind) {
    // With host 144, no target and source 60 the target is 144; a requested 30 is raised to 60,
    // because the schedule refuses a target below the source.
    double target = target_hz > 0.0 ? target_hz : host_hz;
    target = std::max(target, source_hz);
    const int on = enabled && source_hz >= 1.0 && source_hz <= 1000.0 && target <= 1000.0;
    s.s_interp_diag = env_on("PSX_GL_INTERP_DIAG");
    const double new_target = on ? target : 0.0, new_source = on ? source_hz : 0.0;
    // Repeating the same configuration keeps the history and the slot grid; a change of kind alone
    // doesn't reset them either.
    if (on != s.s_interp_enabled || new_source != s.s_interp_source_hz ||
        new_target != s.s_interp_target_hz)
        interp_blend_reset();
    s.s_interp_enabled = on;
    s.s_interp_host_hz = host_hz;
    s.s_interp_blend_mode = kind == 1;
    s.s_interp_hold = kind == 2;
    s.s_interp_target_hz = new_target;
    s.s_interp_source_hz = new_source;
    if (on)
        std::printf(
            "brantovex: GL temporal frame blending enabled: %.1f presents/s from %.3f guest "
            "frames/s on the render thread (%s; no motion vectors)\n",
            target, source_hz, kind_label(kind));
    else
        std::printf("brantovex: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
}

void gl_renderer_set_interpolation_blend(int kind) {
    s.s_interp_blend_mode = kind == 1;
    s.s_interp_hold = kind == 2;
}

void gl_renderer_set_interpolation_suspended(int suspended) {
    // Both edges reset, so pictures from before a suspension are never mixed with those after it.
    if ((suspended != 0) != (s.s_interp_suspended != 0)) interp_blend_reset();
    s.s_interp_suspended = suspended != 0;
}

void gl_renderer_set_interpolation_source(int source) {
    // Values other than 1 count as 0, so switching between them keeps the history.
    if ((source == 1) != (s.s_interp_source == 1)) interp_blend_reset();
    s.s_interp_source = source == 1;
    if (s.s_interp_enabled && source == 1)
        std::printf(
            "brantovex: GL temporal blending follows guest frame flips (flip-aware source)\n");
}

int gl_renderer_interpolation_owns_cadence(void) {
    return gls.s_ctx && s.s_interp_enabled && !s.s_interp_suspended;
}

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz,
                                    double* target_hz, uint64_t* swaps) {
    if (enabled) *enabled = s.s_interp_enabled;
    if (suspended) *suspended = s.s_interp_suspended;
    if (history) *history = s.s_interp_valid;
    if (host_hz) *host_hz = s.s_interp_host_hz;
    if (target_hz) *target_hz = s.s_interp_target_hz;
    if (swaps) *swaps = s.s_interp_swaps;
}

void gl_renderer_interpolation_source_diag(int* flip_source, uint32_t* flip_period,
                                           uint64_t* captures, uint64_t* duplicates) {
    if (flip_source) *flip_source = s.s_interp_source;
    // Stays 1 until a second flip gives a blank count to measure.
    if (flip_period) *flip_period = s.s_interp_flip.period;
    if (captures) *captures = s.s_interp_captures;
    if (duplicates) *duplicates = s.s_interp_duplicates;
}

uint64_t gl_renderer_perf_ticks(void) { return psx_perf_counter(); }
uint64_t gl_renderer_perf_frequency(void) { return psx_perf_frequency(); }

}  // extern "C"
