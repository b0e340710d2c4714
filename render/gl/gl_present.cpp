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
#include "render/gl/gl_interp_internal.h"
#include "render/gl/gl_present_internal.h"

namespace {

// Puts a picture into the window and swaps it. A present measures the window, fits a viewport,
// binds and clears the back buffer, draws one triangle with the shared present program, records
// the result, keeps a copy and swaps. The picture comes from the VRAM target, from CPU pixels,
// from nothing (blank) or from the kept copy. While interpolation is active, a VRAM present hands
// its source to the interpolator instead of drawing. Settings and the hold texture live in s; the
// dirty tiles, last source rectangle and hold kind live in gls. The copy must precede the swap,
// which leaves the back buffer undefined.
struct GlPresentState {
    int s_aspect_num = 4, s_aspect_den = 3;
    int s_fmv_filter_cfg = 0;
    int s_scanline_on = 0;
    float s_scanline_strength = 0.5f;
    float s_present_gamma = 1.0f;
    GLuint s_hold_tex = 0, s_hold_fbo = 0;
    int s_hold_tw = 0, s_hold_th = 0;
    int s_hold_force_4_3 = 0, s_hold_linear = 0;
};
GlPresentState s;

bool has_context() { return gls.s_ctx && gls.s_present_prog; }

}  // namespace

// Binds the window, full viewport, no scissor; clears when asked.
void present_begin_window(int w, int h, bool clear) {
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // glClear and drawing both obey the scissor box, so one left over from guest drawing would cut
    // the picture and its bars.
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glDisable(GL_STENCIL_TEST);
    gl.p_glDisable(GL_BLEND);
    gl.p_glViewport(0, 0, w, h);
    if (clear) {
        gl.p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.p_glClear(GL_COLOR_BUFFER_BIT);
    }
}

bool present_leaves_bars(const int v[4], int w, int h) {
    // The size tests catch a single spare pixel: a window one pixel wider than the picture gives
    // an offset of 1 / 2 = 0, yet v[2] < w still reports a bar.
    return v[0] != 0 || v[1] != 0 || v[2] < w || v[3] < h;
}

// The viewport of a fit measured from the top-left, in GL's bottom-up rows.
void present_set_viewport(const int v[4], int win_h) {
    // For a window 1080 high, a picture at y 100 with height 800 starts at GL row 1080 - 100 - 800
    // = 180.
    gl.p_glViewport(v[0], win_h - v[1] - v[3], v[2], v[3]);
}

// Uniforms go to the program in use, so the caller must have called glUseProgram first. lines is
// the source height and scale the window pixels per source line, for example 960 / 240 = 4.
void present_set_finish(const GlFinishUniforms& f, float gamma, int scanline, float lines,
                        float scale) {
    gl.p_glUniform1f(f.u_gamma, gamma);
    gl.p_glUniform1i(f.u_scanline, scanline);
    gl.p_glUniform1f(f.u_scanline_strength, s.s_scanline_strength);
    gl.p_glUniform1f(f.u_scanline_lines, lines);
    gl.p_glUniform1f(f.u_scanline_scale, scale);
}

void present_set_filter(GLuint tex, bool linear) {
    gl.p_glBindTexture(GL_TEXTURE_2D, tex);
    // Filters are stored in the texture object, so each draw sets them again. The minifying filter
    // must not stay at GL's default, which wants mipmaps that these single-level textures lack.
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    gl.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    gl.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

void present_draw_triangle() {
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
    // Area filtering starts when more than 1.25 texels fall on one window pixel in either
    // direction. With scale 4, a 320 pixel source has 1280 texels; in a viewport 960 wide that is
    // 1.33, so mode 3 is chosen, with linear sampling.
    const bool area =
        scale > 1 && (double(scale) * sw / v[2] > 1.25 || double(scale) * sh / v[3] > 1.25);
    present_set_filter(tex, area || smooth);
    gl.p_glUniform1i(u.u_tex, 0);
    gl.p_glUniform1i(u.u_sharp, area ? 3 : 0);
    if (area) {
        // Size in texels, then window pixels per texel: 960 / 1280 = 0.75 in the case above.
        gl.p_glUniform2f(u.u_tex_size, float(scale) * tw, float(scale) * th);
        gl.p_glUniform2f(u.u_sharp_scale, float(v[2]) / (float(scale) * sw),
                         float(v[3]) / (float(scale) * sh));
    }
    // Only pictures in VRAM order get scanlines. A kept window already contains them and would
    // otherwise be darkened twice.
    const bool lines = s.s_scanline_on && vram_order;
    present_set_finish(u.finish, gamma_on ? s.s_present_gamma : 1.0f, lines, float(th),
                       float(v[3]) / float(std::max(sh, 1)));
    // Half a texel expressed in source pixels: 0.5 at scale 1, 0.125 at scale 4. Drawing the edges
    // in by this much keeps linear filtering from mixing in VRAM next to the rectangle.
    const float q = scale > 1 ? 0.5f / float(scale) : 0.5f;
    const float left = (sx + q) / tw, right = (sx + sw - q) / tw;
    const float upper = (sy + q) / th, lower = (sy + sh - q) / th;
    // In VRAM order the first texture row is the top of the picture. A copy of the window has its
    // bottom row first, so upper and lower change places.
    if (vram_order)
        gl.p_glUniform4f(u.finish.u_uv_rect, left, upper, right, lower);
    else
        gl.p_glUniform4f(u.finish.u_uv_rect, left, lower, right, upper);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present_set_viewport(v, win_h);
    present_draw_triangle();
}

// The bezel over the whole window, under a picture that leaves bars.
void present_bezel(const int v[4], int w, int h) {
    // Draw this before the picture: blending is off and the bezel covers the picture's area too.
    if (!gls.s_bezel_tex || !present_leaves_bars(v, w, h)) return;
    const GlPresentUniforms& u = gls.present_u;
    gl.p_glUseProgram(gls.s_present_prog);
    gl.p_glActiveTexture(GL_TEXTURE0);
    present_set_filter(gls.s_bezel_tex, true);
    gl.p_glUniform1i(u.u_tex, 0);
    gl.p_glUniform1i(u.u_sharp, 0);
    // Neutral gamma and no scanlines, so the user's picture settings leave the bezel's colours
    // alone.
    present_set_finish(u.finish, 1.0f, 0, 1.0f, 1.0f);
    gl.p_glUniform4f(u.finish.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    gl.p_glViewport(0, 0, w, h);
    present_draw_triangle();
}

namespace {

// Makes the hold texture exactly w x h and rebuilds its framebuffer when the size changes; the old
// contents are lost then. Callers pass positive sizes, so a new texture, remembered as 0 x 0, is
// always allocated.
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
            // Forgetting the size makes the next call try again instead of taking the texture as
            // ready.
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
    // Equal rectangles give an exact copy, in the window's bottom-up row order. That is why the
    // replay of kind 1 passes vram_order as false.
    gl.p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gls.s_hold_kind = 1;
    // Kind 1 is fitted by its own proportions and drawn unsmoothed, so neither flag applies to it.
    s.s_hold_force_4_3 = s.s_hold_linear = 0;
}

}  // namespace

void hold_capture_native_fbo(GLuint src_fbo, int x, int y, int w, int h, int smooth,
                             int force_4_3) {
    // The rectangle is given in console pixels and the target holds scale times as many: 320 x 240
    // at scale 4 reads 1280 x 960 texels. hiw_capture_size may then choose another size for the
    // copy.
    const int scale = std::max(gls.s_out_scale, 1);
    const int sw = w * scale, sh = h * scale;
    int cw = sw, ch = sh;
    hiw_capture_size(sw, sh, force_4_3, &cw, &ch);
    if (cw <= 0 || ch <= 0 || !hold_ensure_tex(cw, ch)) return;
    const bool same = cw == sw && ch == sh;
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.s_hold_fbo);
    // Linear filtering is used only if the copy changes size and smoothing is wanted. Gamma and
    // scanlines are not in this copy; the replay adds them.
    gl.p_glBlitFramebuffer(x * scale, y * scale, x * scale + sw, y * scale + sh, 0, 0, cw, ch,
                           GL_COLOR_BUFFER_BIT, !same && smooth ? GL_LINEAR : GL_NEAREST);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gls.s_hold_kind = 2;
    s.s_hold_force_4_3 = force_4_3 != 0;
    s.s_hold_linear = smooth != 0;
}

namespace {

// Takes inclusive pixel ends and clears one bit for each 16 x 16 tile. Columns 0 to 319 are tiles
// 0 to 19, giving a mask of twenty ones.
void clear_dirty(int x0, int y0, int x1, int y1) {
    if (x1 < x0 || y1 < y0) return;
    const int t0 = x0 >> 4, t1 = x1 >> 4;
    // A span of 64 tiles takes the all-ones branch because shifting a 64-bit value by 64 is
    // undefined.
    const uint64_t bits = (t1 - t0 >= 63 ? ~0ull : ((1ull << (t1 - t0 + 1)) - 1)) << t0;
    for (int ty = y0 >> 4; ty <= y1 >> 4; ++ty) gls.s_present_dirty[ty] &= ~bits;
}

void count_down_forced() {
    if (gls.s_force_present_remaining > 0) gls.s_force_present_remaining--;
}

// Where a VRAM present reads its picture: the full-VRAM target, or with
// the high-resolution window the tile over the columns, at s_out_scale.
struct PresentSource {
    // An fbo of 0 means the source cannot be captured; the VRAM present then draws directly even
    // while interpolation is active.
    GLuint tex, fbo;
    // tw and x are in source pixels, with x counted from the left edge of the texture rather than
    // of VRAM.
    int tw, x, scale;
};

PresentSource vram_source(int x, int width) {
    if (!gls.s_hiw) return {gls.s_hr_tex, gls.s_hr_fbo, GL_VRAM_W, x, std::max(gls.s_out_scale, 1)};
    hiws.s_hiw_last_x0 = x;
    hiws.s_hiw_last_x1 = x + width;
    hiw_empty_queue();
    // The tile may begin left of the wanted columns, so x is rebased: a tile over 256 to 640 with
    // x 320 gives a width of 384 and an x of 64.
    if (const GlHiresTile* t = hiw_ensure(x, x + width))
        return {t->tex, t->fbo, t->x1 - t->x0, x - t->x0, std::max(gls.s_out_scale, 1)};
    // No tile: the 1x colour target, from which nothing can be captured.
    return {gls.s_hr_tex, 0, GL_VRAM_W, x, std::max(gls.s_hr_scale, 1)};
}

}  // namespace

void present_swap_marked(void) {
    // Marks 2 and 3 enclose the overlays and any capture as well as the swap itself.
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
}

void gl_present_window_size(int* w, int* h) { sdlc_gl_drawable_size(gls.s_win, w, h); }

extern "C" {

void gl_present_fit(int win_w, int win_h, int force_4_3, int out[4]) {
    const int num = force_4_3 ? 4 : s.s_aspect_num, den = force_4_3 ? 3 : s.s_aspect_den;
    // The height the picture needs at full window width. For 4:3 in 1920 x 1080 it is 1440, too
    // tall, so the height limits: width 1080 * 4 / 3 = 1440, left edge 240. In 1000 x 1000 it is
    // 750, with the top edge at 125.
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
    // An unusable ratio becomes 4:3, which keeps both divisors in gl_present_fit above zero.
    if (num <= 0 || den <= 0) num = 4, den = 3;
    s.s_aspect_num = num;
    s.s_aspect_den = den;
}

void gl_renderer_set_fmv_filter(int filter) {
    // Values out of range leave the old setting. 0 is nearest and 1 linear; 2 and 3 become shader
    // modes 1 and 2 in gl_renderer_present.
    if (filter >= 0 && filter <= 3) s.s_fmv_filter_cfg = filter;
}

void gl_renderer_set_scanlines(int on, float strength) {
    s.s_scanline_on = on != 0;
    // std::clamp lets NaN through, hence the separate test.
    s.s_scanline_strength = std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.0f;
}

int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = s.s_scanline_strength;
    return s.s_scanline_on;
}

void gl_renderer_set_post_gamma(float gamma) {
    if (!std::isfinite(gamma)) gamma = 1.0f;
    gamma = std::clamp(gamma, 0.5f, 3.0f);
    // Values very near neutral, such as 1.004, become exactly 1, so tiny slider differences do not
    // count as a change.
    if (std::fabs(gamma - 1.0f) <= 0.005f) gamma = 1.0f;
    if (gamma == s.s_present_gamma) return;
    // VRAM has not changed, so the skip test would keep the old gamma on screen. The path of -1,
    // the forced presents and the dirty tiles each defeat it; the hold copy goes because a
    // finished window has the old gamma in it.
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
    // Queued drawing and uploads must reach the target before it is tested and read.
    flush_batches();
    flush_cpu_upload();
    // The clamped, inclusive rectangle serves the dirty tiles and the coherence record; the fit
    // and the draw use the caller's values.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width - 1, GL_VRAM_W - 1),
              y1 = std::min(y + height - 1, GL_VRAM_H - 1);
    const GlPresentHost& host = gl_present_host();
    const bool dirty = gl_renderer_present_rect_dirty(x0, y0, x1 - x0 + 1, y1 - y0 + 1) != 0;
    // Skipping needs the same source rectangle as last time, the previous present on this path
    // too, no dirty tile, no forced present, no wish of the frontend and no interpolation.
    if (gls.s_force_present_remaining <= 0 && gls.s_last_present_path == 0 && gls.s_last_dx == x &&
        gls.s_last_dy == y && gls.s_last_dw == width && gls.s_last_dh == height && !dirty &&
        !host.must_present() && !interp_active()) {
        gl_present_count_skip();
        gpu_timeline_note(7, 2, uint32_t(x) | uint32_t(y) << 16);
        // A skipped frame still closes the per-frame backdrop counters, or they would run on into
        // the next one.
        gl_perf_present_enter();
        return;
    }
    gl_perf_present_enter();
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    // Leaving here keeps the dirty tiles and the forced count, so the picture is drawn once the
    // window has a size again.
    if (w <= 0 || h <= 0) return;
    int v[4];
    gl_present_fit(w, h, force_4_3, v);
    PresentSource src = vram_source(x, width);
    present_begin_window(w, h, present_leaves_bars(v, w, h));
    if (interp_active() && src.fbo && width > 0 && height > 0) {
        // The interpolator does the presenting on this branch, so the hold copy is taken from the
        // source rather than from the window.
        interp_capture(src.fbo, src.x, y, width, height, smooth, force_4_3, 0, x, y, dirty);
        hold_capture_native_fbo(src.fbo, src.x, y, width, height, smooth, force_4_3);
        interp_present_source_interval();
    } else {
        present_bezel(v, w, h);
        present_target_quad(src.tex, src.tw, GL_VRAM_H, src.x, y, std::max(width, 1),
                            std::max(height, 1), smooth != 0, v, h, true, true, src.scale);
        // Recorded before the swap because the optional probe reads the back buffer.
        pres_record(0, x, y, width, height, v[0], v[1], v[2], v[3]);
        gpu_timeline_note(6, 2, uint32_t(x) | uint32_t(y) << 16);
        // Taken before the overlays are drawn, so a replay does not contain them already when it
        // draws its own.
        hold_capture_drawable(w, h);
        present_swap_marked();
        coh_record(8, x0, y0, x1, y1);
    }
    clear_dirty(x0, y0, x1, y1);
    count_down_forced();
    gls.s_last_dx = x;
    gls.s_last_dy = y;
    gls.s_last_dw = width;
    gls.s_last_dh = height;
    // The other presents store another value here, which makes the next VRAM present draw even if
    // VRAM is unchanged.
    gls.s_last_present_path = 0;
    gl_restore_draw_state();
}

void gl_renderer_present(const uint32_t* pixels, int width, int height, int smooth, int force_4_3,
                         int crop) {
    if (!has_context() || !pixels || width <= 0 || height <= 0) return;
    interp_blend_reset();
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    if (w <= 0 || h <= 0) return;
    present_begin_window(w, h, true);
    int v[4];
    gl_present_fit(w, h, force_4_3, v);
    if (height >= 1 && height <= 191) {
        // Pictures of fewer than 192 lines keep the line height of a 240-line picture and are
        // centred. 160 lines in a viewport 1080 high give 160 * 1080 / 240 = 720, moved down by
        // 180.
        const int64_t product = int64_t(height) * v[3];
        const int vh = product < 240 ? 1 : int(product / 240);
        v[1] += (v[3] - vh) / 2;
        v[3] = vh;
    }
    const bool cropped = crop >= 1 && crop < width;
    // The left edge stays put, so the columns cropped on the right remain black. Cropping 320 to
    // 256 narrows a viewport of 1440 to 1152.
    if (cropped) v[2] = std::max(int(int64_t(crop) * v[2] / width), 1);

    const GlPresentUniforms& u = gls.present_u;
    gl.p_glUseProgram(gls.s_present_prog);
    gl_upload_bgra(gls.s_present_tex, &gls.s_present_w, &gls.s_present_h, pixels, width, height);
    // -1 samples nearest, 0 linear, and higher values select a shader mode that also needs the two
    // sizes below. Without smooth the configured filter is ignored.
    const int sharp = smooth ? s.s_fmv_filter_cfg - 1 : -1;
    present_set_filter(gls.s_present_tex, sharp >= 0);
    gl.p_glUniform1i(u.u_tex, 0);
    gl.p_glUniform1i(u.u_sharp, std::max(sharp, 0));
    if (sharp > 0) {
        gl.p_glUniform2f(u.u_tex_size, float(width), float(height));
        gl.p_glUniform2f(u.u_sharp_scale, float(v[2]) / width, float(v[3]) / height);
    }
    present_set_finish(u.finish, s.s_present_gamma, s.s_scanline_on, float(height),
                       float(v[3]) / float(height));
    // Ends half a texel inside the last column shown: for 256 of 320 that is 255.5 / 320.
    const float right = (cropped ? float(crop) / width : 1.0f) - 0.5f / width;
    gl.p_glUniform4f(u.finish.u_uv_rect, 0.5f / width, 0.5f / height, right, 1.0f - 0.5f / height);
    present_set_viewport(v, h);
    present_draw_triangle();
    pres_record(2, 0, 0, width, height, v[0], v[1], v[2], v[3]);
    hold_capture_drawable(w, h);
    present_swap_marked();
    count_down_forced();
    gls.s_last_present_path = 2;
    gl_restore_draw_state();
}

void gl_renderer_present_blank(void) {
    if (!has_context()) return;
    interp_blend_reset();
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    present_begin_window(w, h, true);
    pres_record(3, 0, 0, 0, 0, 0, 0, w, h);
    // The black frame replaces the hold copy, so holding after a blank shows black and not the
    // older picture.
    hold_capture_drawable(w, h);
    present_swap_marked();
    count_down_forced();
    gls.s_last_present_path = 3;
}

// Returns 0 without swapping if there is no copy or no window area, so the caller can tell that
// nothing was shown.
int gl_renderer_present_hold_last(void) {
    if (!has_context() || !gls.s_win || !gls.s_hold_kind || !s.s_hold_tex) return 0;
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    if (w <= 0 || h <= 0) return 0;
    present_begin_window(w, h, true);
    const int tw = s.s_hold_tw, th = s.s_hold_th;
    if (gls.s_hold_kind == 1) {
        int v[4] = {0, 0, w, h};
        // Cross-multiplying compares proportions without rounding. A 1280 x 720 copy in a 1920 x
        // 1200 window is limited by width: height 1080, top edge 60.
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
        // The replay is now a finished window, so it replaces the raw copy as kind 1 and later
        // holds skip gamma and scanlines. This must follow the draw, since it can reallocate the
        // texture being drawn.
        hold_capture_drawable(w, h);
    }
    gpu_timeline_note(6, 4, 0);
    present_swap_marked();
    gl_restore_draw_state();
    return 1;
}

}  // extern "C"

// The pieces the native-wide present shares (gl_present_wide.cpp).
void gl_present_begin(int win_w, int win_h, const int v[4]) {
    present_begin_window(win_w, win_h, present_leaves_bars(v, win_w, win_h));
}
void gl_present_draw_target(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, int smooth,
                            const int v[4], int win_h, int scale) {
    present_target_quad(tex, tw, th, sx, sy, sw, sh, smooth != 0, v, win_h, true, true, scale);
}
void gl_present_swap(int win_w, int win_h) {
    hold_capture_drawable(win_w, win_h);
    present_swap_marked();
}
void gl_present_count_down_forced(void) { count_down_forced(); }

// Context teardown forgets the hold copy with the context's objects.
void gl_present_release(void) {
    // Names can be deleted only while the context exists, but they are forgotten in either case,
    // so a new context never meets stale ones.
    if (gls.s_ctx) {
        if (s.s_hold_fbo) gl.p_glDeleteFramebuffers(1, &s.s_hold_fbo);
        if (s.s_hold_tex) gl.p_glDeleteTextures(1, &s.s_hold_tex);
    }
    s.s_hold_fbo = s.s_hold_tex = 0;
    s.s_hold_tw = s.s_hold_th = 0;
    gls.s_hold_kind = 0;
    interp_release();
}
