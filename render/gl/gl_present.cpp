// Presentation: the picture of each guest frame fitted into the window,
// filtered, finished (scanlines, gamma), framed by the bezel and swapped.
// An unchanged VRAM frame is neither drawn nor swapped.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "diagnostics/gpu_timeline.h"
#include "diagnostics/latency_ring.h"
#include "render/gl/gl_hires.h"
#include "render/gl/gl_internal.h"
#include "render/gl/gl_present_internal.h"

namespace {

struct GlPresentState {
    int s_aspect_num = 4, s_aspect_den = 3;
    int s_fmv_filter_cfg = 0;
    int s_scanline_on = 0;
    float s_scanline_strength = 0.5f;
    float s_present_gamma = 1.0f;
    int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
    GLuint s_hold_tex = 0, s_hold_fbo = 0;
    int s_hold_tw = 0, s_hold_th = 0;
    int s_hold_force_4_3 = 0, s_hold_linear = 0;
};
GlPresentState s;

bool has_context() { return gls.s_ctx && gls.s_present_prog; }

// Binds the window, full viewport, no scissor; clears when asked.
void begin_window(int w, int h, bool clear) {
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glDisable(GL_STENCIL_TEST);
    gl.p_glDisable(GL_BLEND);
    gl.p_glViewport(0, 0, w, h);
    if (clear) {
        gl.p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.p_glClear(GL_COLOR_BUFFER_BIT);
    }
}

bool leaves_bars(const int v[4], int w, int h) {
    return v[0] != 0 || v[1] != 0 || v[2] < w || v[3] < h;
}

// The viewport of a fit measured from the top-left, in GL's bottom-up rows.
void set_viewport(const int v[4], int win_h) {
    gl.p_glViewport(v[0], win_h - v[1] - v[3], v[2], v[3]);
}

void set_finish(const GlFinishUniforms& f, float gamma, int scanline, float lines, float scale) {
    gl.p_glUniform1f(f.u_gamma, gamma);
    gl.p_glUniform1i(f.u_scanline, scanline);
    gl.p_glUniform1f(f.u_scanline_strength, s.s_scanline_strength);
    gl.p_glUniform1f(f.u_scanline_lines, lines);
    gl.p_glUniform1f(f.u_scanline_scale, scale);
}

void set_filter(GLuint tex, bool linear) {
    gl.p_glBindTexture(GL_TEXTURE_2D, tex);
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    gl.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    gl.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

void draw_triangle() {
    gl.p_glBindVertexArray(gls.s_present_vao);
    gl.p_glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.p_glBindVertexArray(0);
}

// A source rectangle of a target drawn into the viewport v (top-left
// measured). tw x th and the rectangle are in source pixels; the texture
// holds scale x scale texels per pixel.
void present_target_quad(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, bool smooth,
                         const int v[4], int win_h, bool vram_order, bool gamma_on, int scale) {
    const GlPresentUniforms& u = gls.present_u;
    gl.p_glUseProgram(gls.s_present_prog);
    gl.p_glActiveTexture(GL_TEXTURE0);
    const bool area =
        scale > 1 && (double(scale) * sw / v[2] > 1.25 || double(scale) * sh / v[3] > 1.25);
    set_filter(tex, area || smooth);
    gl.p_glUniform1i(u.u_tex, 0);
    gl.p_glUniform1i(u.u_sharp, area ? 3 : 0);
    if (area) {
        gl.p_glUniform2f(u.u_tex_size, float(scale) * tw, float(scale) * th);
        gl.p_glUniform2f(u.u_sharp_scale, float(v[2]) / (float(scale) * sw),
                         float(v[3]) / (float(scale) * sh));
    }
    const bool lines = s.s_scanline_on && vram_order;
    set_finish(u.finish, gamma_on ? s.s_present_gamma : 1.0f, lines, float(th),
               float(v[3]) / float(std::max(sh, 1)));
    const float q = scale > 1 ? 0.5f / float(scale) : 0.5f;
    const float left = (sx + q) / tw, right = (sx + sw - q) / tw;
    const float upper = (sy + q) / th, lower = (sy + sh - q) / th;
    if (vram_order)
        gl.p_glUniform4f(u.finish.u_uv_rect, left, upper, right, lower);
    else
        gl.p_glUniform4f(u.finish.u_uv_rect, left, lower, right, upper);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    set_viewport(v, win_h);
    draw_triangle();
}

// The bezel over the whole window, under a picture that leaves bars.
void present_bezel(const int v[4], int w, int h) {
    if (!gls.s_bezel_tex || !leaves_bars(v, w, h)) return;
    const GlPresentUniforms& u = gls.present_u;
    gl.p_glUseProgram(gls.s_present_prog);
    gl.p_glActiveTexture(GL_TEXTURE0);
    set_filter(gls.s_bezel_tex, true);
    gl.p_glUniform1i(u.u_tex, 0);
    gl.p_glUniform1i(u.u_sharp, 0);
    set_finish(u.finish, 1.0f, 0, 1.0f, 1.0f);
    gl.p_glUniform4f(u.finish.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    gl.p_glViewport(0, 0, w, h);
    draw_triangle();
}

bool hold_ensure_tex(int w, int h) {
    if (!s.s_hold_tex) {
        s.s_hold_tex = gl_new_texture();
        s.s_hold_tw = s.s_hold_th = 0;
    }
    if (s.s_hold_tw != w || s.s_hold_th != h) {
        gl.p_glBindTexture(GL_TEXTURE_2D, s.s_hold_tex);
        gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        s.s_hold_tw = w;
        s.s_hold_th = h;
        if (s.s_hold_fbo) gl.p_glDeleteFramebuffers(1, &s.s_hold_fbo);
        s.s_hold_fbo = 0;
        if (!make_fbo(&s.s_hold_fbo, s.s_hold_tex, 0)) {
            s.s_hold_tw = s.s_hold_th = 0;
            return false;
        }
    }
    return s.s_hold_fbo != 0;
}

// Kind 1: the finished window, as it is about to be swapped.
void hold_capture_drawable(int w, int h) {
    if (w <= 0 || h <= 0 || !hold_ensure_tex(w, h)) return;
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.s_hold_fbo);
    gl.p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gls.s_hold_kind = 1;
    s.s_hold_force_4_3 = s.s_hold_linear = 0;
}

void clear_dirty(int x0, int y0, int x1, int y1) {
    if (x1 < x0 || y1 < y0) return;
    const int t0 = x0 >> 4, t1 = x1 >> 4;
    const uint64_t bits = (t1 - t0 >= 63 ? ~0ull : ((1ull << (t1 - t0 + 1)) - 1)) << t0;
    for (int ty = y0 >> 4; ty <= y1 >> 4; ++ty) gls.s_present_dirty[ty] &= ~bits;
}

void count_down_forced() {
    if (gls.s_force_present_remaining > 0) gls.s_force_present_remaining--;
}

void swap_marked() {
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
}

}  // namespace

void gl_present_window_size(int* w, int* h) { sdlc_gl_drawable_size(gls.s_win, w, h); }

extern "C" {

void gl_present_fit(int win_w, int win_h, int force_4_3, int out[4]) {
    const int num = force_4_3 ? 4 : s.s_aspect_num, den = force_4_3 ? 3 : s.s_aspect_den;
    const int64_t tall = int64_t(win_w) * den / num;
    if (win_h < tall) {
        out[3] = win_h;
        out[2] = int(int64_t(win_h) * num / den);
        out[0] = (win_w - out[2]) / 2;
        out[1] = 0;
    } else {
        out[2] = win_w;
        out[3] = int(tall);
        out[0] = 0;
        out[1] = int((win_h - tall) / 2);
    }
}

void gl_renderer_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    s.s_aspect_num = num;
    s.s_aspect_den = den;
}

void gl_renderer_set_fmv_filter(int filter) {
    if (filter >= 0 && filter <= 3) s.s_fmv_filter_cfg = filter;
}

void gl_renderer_set_scanlines(int on, float strength) {
    s.s_scanline_on = on != 0;
    s.s_scanline_strength = std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.0f;
}

int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = s.s_scanline_strength;
    return s.s_scanline_on;
}

void gl_renderer_set_post_gamma(float gamma) {
    if (!std::isfinite(gamma)) gamma = 1.0f;
    gamma = std::clamp(gamma, 0.5f, 3.0f);
    if (std::fabs(gamma - 1.0f) <= 0.005f) gamma = 1.0f;
    if (gamma == s.s_present_gamma) return;
    gls.s_last_present_path = -1;
    gls.s_force_present_remaining = 2;
    gls.s_hold_kind = 0;
    for (uint64_t& row : gls.s_present_dirty) row = ~0ull;
    s.s_present_gamma = gamma;
}

float gl_renderer_get_post_gamma(void) { return s.s_present_gamma; }
int gl_renderer_has_bezel(void) { return gls.s_bezel_tex != 0; }

void gl_renderer_present_vram(int x, int y, int width, int height, int smooth, int force_4_3) {
    if (!has_context() || !gls.s_raster_ok) return;
    flush_batches();
    flush_cpu_upload();
    // The shown columns get their window tile; drawing is replayed into it.
    if (gls.s_hiw) hiw_ensure(x, x + width);
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width - 1, GL_VRAM_W - 1),
              y1 = std::min(y + height - 1, GL_VRAM_H - 1);
    const GlPresentHost& host = gl_present_host();
    if (gls.s_force_present_remaining <= 0 && gls.s_last_present_path == 0 && s.s_last_dx == x &&
        s.s_last_dy == y && s.s_last_dw == width && s.s_last_dh == height &&
        !gl_renderer_present_rect_dirty(x0, y0, x1 - x0 + 1, y1 - y0 + 1) && !host.must_present()) {
        gl_present_count_skip();
        gpu_timeline_note(7, 2, uint32_t(x) | uint32_t(y) << 16);
        return;
    }
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    if (w <= 0 || h <= 0) return;
    int v[4];
    gl_present_fit(w, h, force_4_3, v);
    begin_window(w, h, leaves_bars(v, w, h));
    present_bezel(v, w, h);
    const int scale = std::max(gls.s_hr_scale, 1);
    present_target_quad(gls.s_hr_tex, GL_VRAM_W, GL_VRAM_H, x, y, std::max(width, 1),
                        std::max(height, 1), smooth != 0, v, h, true, true, scale);
    pres_record(0, x, y, width, height, v[0], v[1], v[2], v[3]);
    gpu_timeline_note(6, 2, uint32_t(x) | uint32_t(y) << 16);
    hold_capture_drawable(w, h);
    swap_marked();
    clear_dirty(x0, y0, x1, y1);
    count_down_forced();
    s.s_last_dx = x;
    s.s_last_dy = y;
    s.s_last_dw = width;
    s.s_last_dh = height;
    gls.s_last_present_path = 0;
    coh_record(8, x0, y0, x1, y1);
    gl_restore_draw_state();
}

void gl_renderer_present(const uint32_t* pixels, int width, int height, int smooth, int force_4_3,
                         int crop) {
    if (!has_context() || !pixels || width <= 0 || height <= 0) return;
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    if (w <= 0 || h <= 0) return;
    begin_window(w, h, true);
    int v[4];
    gl_present_fit(w, h, force_4_3, v);
    if (height >= 1 && height <= 191) {
        const int64_t product = int64_t(height) * v[3];
        const int vh = product < 240 ? 1 : int(product / 240);
        v[1] += (v[3] - vh) / 2;
        v[3] = vh;
    }
    const bool cropped = crop >= 1 && crop < width;
    if (cropped) v[2] = std::max(int(int64_t(crop) * v[2] / width), 1);

    const GlPresentUniforms& u = gls.present_u;
    gl.p_glUseProgram(gls.s_present_prog);
    gl_upload_bgra(gls.s_present_tex, &gls.s_present_w, &gls.s_present_h, pixels, width, height);
    const int sharp = smooth ? s.s_fmv_filter_cfg - 1 : -1;
    set_filter(gls.s_present_tex, sharp >= 0);
    gl.p_glUniform1i(u.u_tex, 0);
    gl.p_glUniform1i(u.u_sharp, std::max(sharp, 0));
    if (sharp > 0) {
        gl.p_glUniform2f(u.u_tex_size, float(width), float(height));
        gl.p_glUniform2f(u.u_sharp_scale, float(v[2]) / width, float(v[3]) / height);
    }
    set_finish(u.finish, s.s_present_gamma, s.s_scanline_on, float(height),
               float(v[3]) / float(height));
    const float right = (cropped ? float(crop) / width : 1.0f) - 0.5f / width;
    gl.p_glUniform4f(u.finish.u_uv_rect, 0.5f / width, 0.5f / height, right, 1.0f - 0.5f / height);
    set_viewport(v, h);
    draw_triangle();
    pres_record(2, 0, 0, width, height, v[0], v[1], v[2], v[3]);
    hold_capture_drawable(w, h);
    swap_marked();
    count_down_forced();
    gls.s_last_present_path = 2;
    gl_restore_draw_state();
}

void gl_renderer_present_blank(void) {
    if (!has_context()) return;
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    begin_window(w, h, true);
    pres_record(3, 0, 0, 0, 0, 0, 0, w, h);
    hold_capture_drawable(w, h);
    swap_marked();
    count_down_forced();
    gls.s_last_present_path = 3;
}

int gl_renderer_present_hold_last(void) {
    if (!has_context() || !gls.s_win || !gls.s_hold_kind || !s.s_hold_tex) return 0;
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    if (w <= 0 || h <= 0) return 0;
    begin_window(w, h, true);
    const int tw = s.s_hold_tw, th = s.s_hold_th;
    if (gls.s_hold_kind == 1) {
        int v[4] = {0, 0, w, h};
        if (int64_t(w) * th > int64_t(h) * tw) {
            v[2] = std::max(int(int64_t(h) * tw / th), 1);
            v[0] = (w - v[2]) / 2;
        } else if (int64_t(w) * th < int64_t(h) * tw) {
            v[3] = std::max(int(int64_t(w) * th / tw), 1);
            v[1] = (h - v[3]) / 2;
        }
        present_target_quad(s.s_hold_tex, tw, th, 0, 0, tw, th, false, v, h, false, false, 1);
    } else {
        int v[4];
        gl_present_fit(w, h, s.s_hold_force_4_3, v);
        present_target_quad(s.s_hold_tex, tw, th, 0, 0, tw, th, s.s_hold_linear != 0, v, h, true,
                            true, 1);
        hold_capture_drawable(w, h);
    }
    gpu_timeline_note(6, 4, 0);
    swap_marked();
    gl_restore_draw_state();
    return 1;
}

}  // extern "C"

// Context teardown forgets the hold copy with the context's objects.
// The pieces the native-wide present shares (gl_present_wide.cpp).
void gl_present_begin(int win_w, int win_h, const int v[4]) {
    begin_window(win_w, win_h, leaves_bars(v, win_w, win_h));
}
void gl_present_draw_target(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, int smooth,
                            const int v[4], int win_h, int scale) {
    present_target_quad(tex, tw, th, sx, sy, sw, sh, smooth != 0, v, win_h, true, true, scale);
}
void gl_present_swap(int win_w, int win_h) {
    hold_capture_drawable(win_w, win_h);
    swap_marked();
    count_down_forced();
}

void gl_present_release(void) {
    if (gls.s_ctx) {
        if (s.s_hold_fbo) gl.p_glDeleteFramebuffers(1, &s.s_hold_fbo);
        if (s.s_hold_tex) gl.p_glDeleteTextures(1, &s.s_hold_tex);
    }
    s.s_hold_fbo = s.s_hold_tex = 0;
    s.s_hold_tw = s.s_hold_th = 0;
    gls.s_hold_kind = 0;
}

extern "C" {
// The blend kind waits for the temporal blend presenter, which is not built.
void gl_renderer_set_interpolation_blend(int) {}
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz,
                                    double* target_hz, uint64_t* swaps) {
    for (int* p : {enabled, suspended, history})
        if (p) *p = 0;
    if (host_hz) *host_hz = 0.0;
    if (target_hz) *target_hz = 0.0;
    if (swaps) *swaps = 0;
}
void gl_renderer_interpolation_source_diag(int* flip_source, uint32_t* flip_period,
                                           uint64_t* captures, uint64_t* duplicates) {
    if (flip_source) *flip_source = 0;
    if (flip_period) *flip_period = 0;
    for (uint64_t* p : {captures, duplicates})
        if (p) *p = 0;
}
}
