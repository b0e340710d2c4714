// Drawing into the current native-wide surface: each batch, once drawn into
// the colour target, either stays out of the surface (it lies inside the
// 4:3 centre band, which the centre blit brings over), is queued with the
// window's replay, or is drawn again at once with the column offset that
// puts the framebuffer base at the surface's centre band, stretched when it
// is a backdrop.
#include <cmath>

#include "render/gl/gl_hires.h"
#include "render/gl/gl_wide.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/gpu/sw/sw_wide_services.h"

namespace {

// Floats per vertex, used as the stride from one x to the next, so x must stay the first member of
// both vertex types. The six of a flat vertex are x, y and the four colour channels.
enum { kTexWords = sizeof(GlTexVertex) / sizeof(float), kGeoWords = 6 };

// Native columns left between the two margins: a surface of 426 with an offset of 53 gives 320.
// Zero or less means there is no band, which the callers test for.
int centre_width(void) { return gls.g_wide_w - 2 * gls.g_wide_off; }

bool window_has_tiles(void) { return gls.s_hiw && hiws.s_hiw_n > 0; }

// The column offset that moves the framebuffer base to the centre band.
int wide_xoff(void) { return gls.view_shift + gls.g_wide_off - gls.g_wide_cur_base; }

// The program's own u_shift location.
GLint shift_loc(GLuint program) {
    return program == gls.s_tex_prog ? gls.tex_u.u_shift : gls.geo_u.u_shift;
}

// Uniforms keep their values in the program, so a stretch left standing would also distort the
// next batch drawn into the colour target.
void reset_stretch(GLint xscale_loc, GLint xcenter_loc) {
    gl.p_glUniform1f(xscale_loc, 1.0f);
    gl.p_glUniform1f(xcenter_loc, 0.0f);
}

void upload_flat(const GlFlatVertex* v, int n) {
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_geo_vbo);
    gl.p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(GlFlatVertex)) * n, v, GL_STREAM_DRAW);
}

}  // namespace

namespace {

// The tests run in order of precedence: the flat-backdrop switch passes whatever skip_flat does
// not hold back, phase mode leaves the answer to the tags, and otherwise an untagged primitive
// passes when its columns stay in the centre band widened by the threshold. With base 0, a band of
// 320 and a threshold of 8, columns -8 to 328 give 1 and -9 to 328 give 0. That last test reads
// xs[0], so n must be at least 1.
int backdrop_gate(const int* xs, int n, int skip_flat) {
    if (gpu_ws_nw_flat_backdrop_enabled() && !skip_flat) return 1;
    if (g_ws_bd_phase_mode) return psx_ws_prim_in_backdrop();
    const int c = centre_width();
    if (c <= 0 || psx_ws_prim_is_tagged()) return 0;
    int lo = xs[0], hi = xs[0];
    for (int i = 1; i < n; ++i) {
        lo = xs[i] < lo ? xs[i] : lo;
        hi = xs[i] > hi ? xs[i] : hi;
    }
    const int base = gls.g_wide_cur_base, t = g_ws_bd_phase_thresh;
    return lo >= base - t && hi <= base + c + t ? 1 : 0;
}

}  // namespace

void wide_take_centre(int gate) {
    const GLuint fbo = GLuint(gls.g_wide_cur);
    if (gate == 0 || !g_gpu_ws.g_ws_bd_stretch_on || !fbo || gls.s_ws_ablate == 1 ||
        window_has_tiles() || wide_centre_direct(fbo))
        return;
    // The blit has to come before the mark, since wide_blit_center does nothing for a surface
    // already marked.
    wide_blit_center(fbo, gls.g_wide_cur_base);
    for (int i = 0; i < GL_WIDE_SLOTS; ++i)
        if (wides.s_wide_fbo[i] == fbo) wides.s_wide_centre_direct[i] = 1;
}

// A gate of 0 is still passed to bdg_note_source, but nothing is noted while there is no surface
// width or the stretch is off.
int bd_prim_gate(const int* xs, int n, int skip_flat) {
    if (gls.g_wide_w <= 0 || !g_gpu_ws.g_ws_bd_stretch_on) return 0;
    const int gate = backdrop_gate(xs, n, skip_flat);
    bdg_note_source(gate);
    return gate;
}

void wide_band_scissor_x(int x, int w) {
    const int s = gls.s_out_scale;
    // The drawing area's rows; a running render pass keeps to its own rows,
    // which its backup covers at the full surface width.
    int x1 = 0, x2 = 1, y1 = gls.s_area_y1, y2 = gls.s_area_y2 + 1;
    if (gls.s_pass_active) pass_clip(&x1, &y1, &x2, &y2);
    // y2 is one past the last row. An area of rows 16 to 255 at scale 2 gives a scissor from 32
    // with a height of 480. An inverted area becomes zero rows, because glScissor rejects a
    // negative height.
    const int r0 = y1 > 0 ? y1 : 0;
    const int r1 = y2 - 1 < GL_VRAM_H - 1 ? y2 - 1 : GL_VRAM_H - 1;
    const int rows = r1 >= r0 ? r1 - r0 + 1 : 0;
    gl.p_glScissor(x * s, r0 * s, w > 0 ? w * s : 0, rows * s);
}

// Each call needs its wide_target_end, which puts back the uniforms changed here. Ablation value 3
// leaves the framebuffer binding alone but still makes the other state changes.
void wide_target_begin(int xoff, GLuint program, GLint xoff_loc, GLint xhalf_loc) {
    if (gls.s_ws_ablate != 3) gl.p_glBindFramebuffer(GL_FRAMEBUFFER, GLuint(gls.g_wide_cur));
    gl.p_glUseProgram(program);
    if (gls.s_hiw) gl.p_glUniform1f(shift_loc(program), gls.s_shift_hi);
    const int s = gls.s_out_scale;
    gl.p_glViewport(0, 0, gls.g_wide_w * s, GL_VRAM_H * s);
    gl.p_glEnable(GL_SCISSOR_TEST);
    wide_band_scissor_x(wides.view_pad_left,
                        gls.g_wide_w - wides.view_pad_left - wides.view_pad_right);
    gl.p_glUniform1f(xoff_loc, float(xoff));
    // Half the target's width in native columns, 213 for a surface of 426; wide_target_end returns
    // it to the colour target's 512.
    gl.p_glUniform1f(xhalf_loc, float(gls.g_wide_w) * 0.5f);
}

// The program must still be in use here, as glUniform writes to the current program.
void wide_target_end(GLuint program, GLint xoff_loc, GLint xhalf_loc) {
    if (gls.s_hiw) gl.p_glUniform1f(shift_loc(program), gls.s_shift_hr);
    gl.p_glUniform1f(xoff_loc, 0.0f);
    gl.p_glUniform1f(xhalf_loc, 512.0f);
    if (gls.s_ws_ablate != 3) hr_begin(1);
}

// The outputs start as the identity, so an early return leaves the batch unstretched. Without a
// percentage the factor widens the band to the whole surface: 426 over 320 is about 1.33. The
// centre is the middle of the band in framebuffer columns, so base 320 with a band of 320 gives
// 480.
void wide_bd_scale(int gate, float* stretch, float* centre) {
    *stretch = 1.0f;
    *centre = 0.0f;
    const int c = centre_width();
    if (gate == 0 || !g_gpu_ws.g_ws_bd_stretch_on || gls.g_wide_w <= 0 || c <= 0) return;
    float k = g_gpu_ws.g_ws_bd_stretch_pct > 0 ? float(g_gpu_ws.g_ws_bd_stretch_pct) / 100.0f
                                               : float(gls.g_wide_w) / float(c);
    *centre = float(gls.g_wide_cur_base) + float(c) * 0.5f;
    // Gate 2 is passed on as a negative factor: an edge percentage of 110 gives -1.1, and without
    // one the ordinary factor is negated. It is counted even at a factor of 1, unlike the other
    // gates.
    if (gate == 2) {
        k = -(g_ws_tex_edge_pct > 0 ? float(g_ws_tex_edge_pct) / 100.0f : k);
        ++gls.s_bdg_applied;
    } else if (k != 1.0f) {
        ++gls.s_bdg_applied;
    }
    *stretch = k;
}

// Reads the gate from wides.s_bd_gate, so that must be set first, and the program owning these
// locations must be in use.
void wide_set_bd_scale(GLint xscale_loc, GLint xcenter_loc) {
    float k, c;
    wide_bd_scale(wides.s_bd_gate, &k, &c);
    gl.p_glUniform1f(xscale_loc, k);
    gl.p_glUniform1f(xcenter_loc, c);
}

int wide_fast_holds(const float* words, int count, int per_vertex) {
    const int c = centre_width();
    // These conditions match those under which wide_blit_center does nothing. They must stay in
    // step, or a skipped batch would never reach the surface.
    if (!wides.s_wide_fast || gpu_ws_background_requires_full_composite() || count <= 0 ||
        wides.view_enabled || c <= 0 || wide_centre_direct(GLuint(gls.g_wide_cur)))
        return 0;
    float lo = words[0], hi = words[0];
    for (int i = 1; i < count; ++i) {
        const float x = words[size_t(i) * size_t(per_vertex)];
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    const int base = gls.g_wide_cur_base;
    // The right edge is exclusive after rounding up: with base 0 and a band of 320, a batch
    // reaching 319 is held, while one reaching 319.5 rounds to 320 and is drawn into the surface.
    return std::floor(lo) >= float(base) && std::ceil(hi) < float(base + c) ? 1 : 0;
}

void wide_offer_flat(const GlFlatVertex* v, int count, int mode, int semi, int mask_set, int gate) {
    const bool tris = mode == GL_TRIANGLES;
    const float* words = &v[0].x;
    // While the stretch is on, the fast test is passed over and even a batch inside the band goes
    // to the surface. A batch kept out of the surface is still queued for the tiles, with 0
    // instead of 1 as the argument that includes the surface.
    if (!gls.g_wide_cur || gls.s_wide_suppress || gls.s_ws_ablate == 1 ||
        (!g_gpu_ws.g_ws_bd_stretch_on && wide_fast_holds(words, count, kGeoWords))) {
        if (tris && window_has_tiles()) hiw_enqueue_geo(words, count, semi, mask_set, 0, gate);
        return;
    }
    // A successful queueing covers the surface as well, so drawing it here too would blend a
    // semi-transparent batch twice. Lines are not queued and go on to the direct draw.
    if (tris && window_has_tiles() && hiw_enqueue_geo(words, count, semi, mask_set, 1, gate))
        return;
    wides.s_bd_gate = gate;
    wide_target_begin(wide_xoff(), gls.s_geo_prog, gls.geo_u.u_xoff, gls.geo_u.u_xhalf);
    wide_set_bd_scale(gls.geo_u.u_xscale, gls.geo_u.u_xcenter);
    if (gls.s_ws_ablate != 2) {
        flat_draw_state(semi, mask_set);
        upload_flat(v, count);
        // A line one native pixel wide has to cover s_out_scale pixels on the surface.
        if (!tris) gl.p_glLineWidth(float(gls.s_out_scale));
        gl.p_glDrawArrays(GLenum(mode), 0, count);
    }
    reset_stretch(gls.geo_u.u_xscale, gls.geo_u.u_xcenter);
    wide_target_end(gls.s_geo_prog, gls.geo_u.u_xoff, gls.geo_u.u_xhalf);
}

void wide_offer_tex(int count) {
    const float* words = &s_tb[0].x;
    const GLuint texture = gls.s_tb_bank_tex ? gls.s_tb_bank_tex : gls.s_raw_tex;
    const int semi = gls.s_tb_semi, mask_set = gls.s_tb_mask, filter = gls.s_tb_filter;
    const bool wide = gls.g_wide_cur && gls.s_ws_ablate != 1;
    // Only a gated batch bypasses the fast test here, whereas wide_offer_flat bypasses it for the
    // whole time the stretch is on.
    if (!wide || (gls.s_tb_gate == 0 && wide_fast_holds(words, count, kTexWords))) {
        hiw_enqueue_tex(words, count, semi, mask_set, filter, texture);
        return;
    }
    if (window_has_tiles() && gls.s_ws_ablate == 0) {
        if (GlHiresCommand* c = hiw_enqueue(1, words, count, kTexWords)) {
            // The replay comes later, when the target and batch state may have changed, so the
            // command carries the surface, offset and stretch as they are now.
            c->semi = int8_t(semi);
            c->mask_set = uint8_t(mask_set);
            c->filter = uint8_t(filter);
            c->texture = texture;
            c->wide_fbo = GLuint(gls.g_wide_cur);
            c->wide_xoff = wide_xoff();
            wide_bd_scale(gls.s_tb_gate, &c->stretch, &c->stretch_centre);
            return;
        }
        // The tiles miss the batch; the surface still gets it below.
        hiw_empty_queue();
        tex_bind_batch(count);
    } else if (window_has_tiles()) {
        // A failed queueing replays the queue, which leaves nothing bound.
        hiw_enqueue_tex(words, count, semi, mask_set, filter, texture);
        tex_bind_batch(count);
    }
    wides.s_bd_gate = gls.s_tb_gate;
    wide_target_begin(wide_xoff(), gls.s_tex_prog, gls.tex_u.u_xoff, gls.tex_u.u_xhalf);
    wide_set_bd_scale(gls.tex_u.u_xscale, gls.tex_u.u_xcenter);
    if (gls.s_ws_ablate != 2) tex_draw_passes_ex(count, semi, mask_set, gls.s_mask_check, 1);
    reset_stretch(gls.tex_u.u_xscale, gls.tex_u.u_xcenter);
    wide_target_end(gls.s_tex_prog, gls.tex_u.u_xoff, gls.tex_u.u_xhalf);
}

// Rows run from y up to but not including y2. The queue is emptied first so that earlier batches
// end up beneath the rectangle.
void wide_band_backdrop(int y, int y2, uint16_t colour, int code) {
    if (gls.s_ws_ablate == 1) return;
    hiw_empty_queue();
    hr_begin(1);
    const int w = gls.g_wide_w, s = gls.s_out_scale;
    if (w <= 0) {
        gl_restore_draw_state();
        return;
    }
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, GLuint(gls.g_wide_cur));
    gl.p_glViewport(0, 0, s * w, s * GL_VRAM_H);
    // The full width is opened, including the columns that the view's padding closes to ordinary
    // batches.
    wide_band_scissor_x(0, w);
    flat_draw_state(code, gls.s_mask_set);
    if (gls.s_hiw) gl.p_glUniform1f(gls.geo_u.u_shift, gls.s_shift_hi);
    // The vertices are already in surface columns, 0 to w, so no offset towards the band is
    // applied.
    gl.p_glUniform1f(gls.geo_u.u_xoff, 0.0f);
    gl.p_glUniform1f(gls.geo_u.u_xhalf, float(w) * 0.5f);
    const float a = gls.s_mask_set ? 1.0f : 0.0f;
    // Each five-bit channel is shifted up by three, so 31 becomes 248 of 255, while clear_state
    // maps 31 to full intensity.
    const float r = float((colour & 31) << 3) / 255.0f,
                g = float(((colour >> 5) & 31) << 3) / 255.0f,
                b = float(((colour >> 10) & 31) << 3) / 255.0f;
    const float fw = float(w), fy = float(y), fy2 = float(y2);
    const GlFlatVertex v[6] = {{0, fy, r, g, b, a},  {fw, fy, r, g, b, a}, {0, fy2, r, g, b, a},
                               {fw, fy, r, g, b, a}, {0, fy2, r, g, b, a}, {fw, fy2, r, g, b, a}};
    upload_flat(v, 6);
    gl.p_glDrawArrays(GL_TRIANGLES, 0, 6);
    if (gls.s_hiw) gl.p_glUniform1f(gls.geo_u.u_shift, gls.s_shift_hr);
    gl.p_glUniform1f(gls.geo_u.u_xhalf, 512.0f);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_restore_draw_state();
}
