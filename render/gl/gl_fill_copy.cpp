// Rectangle fill and VRAM-to-VRAM copy on the GPU, in the colour target at
// its full scale. A fill ignores the drawing area and the mask bits and
// leaves its pixels without mask bit; a copy honours the check and set-mask
// and carries each source pixel's own bit. Both wrap at column 1,024 and
// row 512 as the console does. With the high-resolution window both reach
// its tiles too: fills cleared there, copies drawn again at the internal
// scale from what the tiles hold of the source.
#include <algorithm>

#include "render/gl/gl_hires.h"
#include "render/gl/gl_internal.h"
#include "render/gl/gl_renderer.h"
#include "runtime/gpu/sw/sw_renderer.h"

namespace {

// A non-wrapping part of a wrapped rectangle: its offset inside the
// rectangle and its size.
struct Part {
    int ox, oy, w, h;
};

// Cuts [0, n) where start + k crosses `size` for either start: up to three
// runs. Returns the number of cut points written (the ends included).
int cuts(int a, int b, int n, int size, int* out) {
    int k = 0;
    out[k++] = 0;
    int first = size - a, second = size - b;
    if (first > second) {
        const int t = first;
        first = second;
        second = t;
    }
    if (first > 0 && first < n) out[k++] = first;
    if (second > 0 && second < n && second != first) out[k++] = second;
    out[k++] = n;
    return k;
}

// The parts of a w x h rectangle that keep both the source at (sx, sy) and
// the destination at (dx, dy) inside VRAM; at most nine.
int split(int sx, int sy, int dx, int dy, int w, int h, Part* parts) {
    int cx[4], cy[4];
    const int nx = cuts(sx, dx, w, GL_VRAM_W, cx), ny = cuts(sy, dy, h, GL_VRAM_H, cy);
    int n = 0;
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i)
            parts[n++] = {cx[i], cy[j], cx[i + 1] - cx[i], cy[j + 1] - cy[j]};
    return n;
}

bool host_draws(void) { return gls.s_cpu_auth_dual || gls.s_depth24_skip_up; }

void mark_written(int x0, int y0, int x1, int y1) {
    region_grow(&gls.s_pack_dirty, x0, y0, x1, y1);
    if (!host_draws()) region_grow(&gls.s_cpu_dirty, x0, y0, x1, y1);
}

void fill_segment(int x, int y, int w, int h, float r, float g, float b) {
    const int hs = gls.s_hr_scale;
    gl.p_glScissor(hs * x, hs * y, hs * w, hs * h);
    gl.p_glClearColor(r, g, b, 0.0f);
    gl.p_glStencilMask(0xFF);
    gl.p_glClearStencil(0);
    gl.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const int x1 = x + w - 1 < GL_VRAM_W - 1 ? x + w - 1 : GL_VRAM_W - 1;
    const int y1 = y + h - 1 < GL_VRAM_H - 1 ? y + h - 1 : GL_VRAM_H - 1;
    if (x1 >= x && y1 >= y) mark_written(x, y, x1, y1);
}

// The two mask passes of a copy drawing the scratch into (x, y, w, h):
// source pixels without their mask bit in the standard mask state, then
// those with it, which mark the stencil under the check or set it without.
void copy_passes(GLint pass_loc) {
    gl.p_glUniform1i(pass_loc, 1);
    apply_mask_stencil(gls.s_mask_set, gls.s_mask_check);
    gl.p_glDrawArrays(GL_TRIANGLES, 0, 6);
    gl.p_glUniform1i(pass_loc, 2);
    if (gls.s_mask_check) {
        gl.p_glStencilFunc(GL_EQUAL, 0, 1);
        gl.p_glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
        gl.p_glStencilFunc(GL_ALWAYS, 1, 1);
        gl.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    gl.p_glDrawArrays(GL_TRIANGLES, 0, 6);
}

void rect_vertices(int x, int y, int w, int h) {
    const float x0 = float(x), y0 = float(y), x1 = float(x + w), y1 = float(y + h);
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_blit_vbo);
    gl.p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The tile columns [a, b) of native columns [x0, x1), clipped; false when
// empty.
bool tile_overlap(const GlHiresTile& t, int x0, int x1, int* a, int* b) {
    *a = x0 > t.x0 ? x0 : t.x0;
    *b = x1 < t.x1 ? x1 : t.x1;
    return *a < *b;
}

// Where the window scratch holds the tiles' source pixels of a copy: the
// destination column that lands at its column 0 and the copy row at its
// row 0.
struct HiBase {
    int col, row;
};

// Takes the source pixels the tiles hold for destination columns [j, k) of
// a part (sx, sy) to (dx, dy), h rows, into the window scratch at the
// internal scale, and marks in hi (indexed from j) the columns so taken.
void capture_from_tiles(int j, int k, int sx, int sy, int dx, int h, HiBase base, uint8_t* hi) {
    const int s = gls.s_out_scale, shift = sx - dx;
    for (int i = 0; i < hiws.s_hiw_n; ++i) {
        const GlHiresTile& t = hiws.s_hiw_t[i];
        int a, b;
        if (!tile_overlap(t, j + shift, k + shift, &a, &b)) continue;
        gl.p_glDisable(GL_SCISSOR_TEST);
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
        gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hiws.s_hiw_scratch_fbo);
        gl.p_glBlitFramebuffer((a - t.x0) * s, sy * s, (b - t.x0) * s, (sy + h) * s,
                               (a - shift - base.col) * s, base.row * s, (b - shift - base.col) * s,
                               (base.row + h) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        for (int c = a - shift; c < b - shift; ++c) hi[c - j] = 1;
    }
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Draws destination columns [j, k) of a part at (dx, dy), h rows, into the
// tiles: columns marked in hi from the window scratch at base, the others
// from the copy scratch's 1x pixels (the part at (ox, oy) there), magnified.
void draw_into_tiles(int j, int k, int dx, int dy, int h, int ox, int oy, HiBase base,
                     const uint8_t* hi) {
    const int s = gls.s_out_scale;
    for (uint8_t kind = 0; kind < 2; ++kind) {
        bool drew = false;
        for (int i = 0; i < hiws.s_hiw_n; ++i) {
            const GlHiresTile& t = hiws.s_hiw_t[i];
            int a, b;
            if (!tile_overlap(t, j, k, &a, &b)) continue;
            bool begun = false;
            for (int c0 = a; c0 < b;) {
                int c1 = c0 + 1;
                while (c1 < b && hi[c1 - j] == hi[c0 - j]) ++c1;
                if (hi[c0 - j] == kind) {
                    if (!begun) {
                        if (kind)
                            hiw_blit_begin(t, hiws.s_hiw_scratch_tex, 1, s * (t.x0 - base.col),
                                           s * (base.row - dy), gls.s_mask_set);
                        else
                            hiw_blit_begin(t, gls.s_scratch_tex, s, t.x0 - dx + ox, oy - dy,
                                           gls.s_mask_set);
                        begun = drew = true;
                    }
                    gl.p_glScissor((c0 - t.x0) * s, dy * s, (c1 - c0) * s, h * s);
                    rect_vertices(c0, dy, c1 - c0, h);
                    copy_passes(gls.blit_hi_u.u_stp_pass);
                }
                c0 = c1;
            }
        }
        if (drew) gl_restore_draw_state();
    }
}

bool grow_hi_scratch(int w, int h) {
    return hiws.s_hiw_scratch_fbo &&
           stage_tex_grow(hiws.s_hiw_scratch_tex, &hiws.s_hiw_scratch_w, &hiws.s_hiw_scratch_h, w,
                          h, "high-resolution copy scratch", &hiws.s_hiw_scratch_refused_logged);
}

// One chunk [j, k) of destination columns of a copy redrawn in the tiles.
// The source columns some tile holds are taken from it at the internal
// scale into the window scratch first (so a copy within a tile reads what
// it had before); the others are the copy scratch's 1x pixels, magnified.
void copy_chunk_in_tiles(int j, int k, int sx, int sy, int dx, int dy, int h, int ox, int oy) {
    const int s = gls.s_out_scale, shift = sx - dx;
    uint8_t hi[GL_VRAM_W] = {};
    bool any = false;
    for (int i = 0; i < hiws.s_hiw_n && !any; ++i) {
        int a, b;
        any = tile_overlap(hiws.s_hiw_t[i], j + shift, k + shift, &a, &b);
    }
    if (any && grow_hi_scratch((k - j) * s, h * s))
        capture_from_tiles(j, k, sx, sy, dx, h, {j, 0}, hi);
    draw_into_tiles(j, k, dx, dy, h, ox, oy, {j, 0}, hi);
}

// The columns of [x, x + w) some tile holds.
bool hull_in_tiles(int x, int w, int* f, int* e) {
    *f = x + w;
    *e = x;
    for (int i = 0; i < hiws.s_hiw_n; ++i) {
        int a, b;
        if (!tile_overlap(hiws.s_hiw_t[i], x, x + w, &a, &b)) continue;
        *f = a < *f ? a : *f;
        *e = b > *e ? b : *e;
    }
    return *f < *e;
}

// A copy part already drawn into the colour target, (sx, sy) to (dx, dy),
// w x h without wrapping, its source at (ox, oy) of the copy scratch: the
// destination columns inside tiles drawn again at the internal scale, in
// chunks the GPU limit allows, ordered so that no chunk reads columns an
// earlier one wrote.
void copy_in_tiles(int sx, int sy, int dx, int dy, int w, int h, int ox, int oy) {
    int f, e;
    if (!hull_in_tiles(dx, w, &f, &e)) return;
    const int per = gls.s_gl_max_dim / gls.s_out_scale;
    const int n = gls.s_gl_max_dim > 0 ? (per > 1 ? per : 1) : e - f;
    for (int done = 0; done < e - f;) {
        const int len = n < e - f - done ? n : e - f - done;
        const int j = sx < dx ? e - done - len : f + done;
        copy_chunk_in_tiles(j, j + len, sx, sy, dx, dy, h, ox, oy);
        done += len;
    }
}

// The parts of a copy that wraps, redrawn in the tiles. One part may read
// columns another writes, so every part's source is taken from the tiles
// into the window scratch (laid out as the copy scratch is) before any part
// is drawn. When the scratch cannot hold the whole copy, part by part.
void copy_parts_in_tiles(const Part* parts, int n, int sx, int sy, int dx, int dy, int w, int h) {
    if (!gls.s_hiw || w < 1 || h < 1) return;
    hiw_empty_queue();
    const int s = gls.s_out_scale;
    auto at = [](int base, int off, int size) { return (base + off) & (size - 1); };
    if (n == 1 || !grow_hi_scratch(w * s, h * s)) {
        for (int i = 0; i < n; ++i) {
            const Part& p = parts[i];
            copy_in_tiles(at(sx, p.ox, GL_VRAM_W), at(sy, p.oy, GL_VRAM_H), at(dx, p.ox, GL_VRAM_W),
                          at(dy, p.oy, GL_VRAM_H), p.w, p.h, p.ox, p.oy);
        }
        return;
    }
    static uint8_t hi[9][GL_VRAM_W];
    int f[9], e[9];
    for (int i = 0; i < n; ++i) {
        const Part& p = parts[i];
        const int px = at(dx, p.ox, GL_VRAM_W);
        std::fill(hi[i], hi[i] + GL_VRAM_W, uint8_t(0));
        if (!hull_in_tiles(px, p.w, &f[i], &e[i])) continue;
        capture_from_tiles(f[i], e[i], at(sx, p.ox, GL_VRAM_W), at(sy, p.oy, GL_VRAM_H), px, p.h,
                           {px - p.ox, p.oy}, hi[i]);
    }
    for (int i = 0; i < n; ++i) {
        const Part& p = parts[i];
        const int px = at(dx, p.ox, GL_VRAM_W);
        if (f[i] >= e[i]) continue;
        draw_into_tiles(f[i], e[i], px, at(dy, p.oy, GL_VRAM_H), p.h, p.ox, p.oy, {px - p.ox, p.oy},
                        hi[i]);
    }
}

// A band of a copy, all of whose source rows are read before any of its
// destination rows is written; false when the scratch cannot hold it.
bool copy_band(int sx, int sy, int dx, int dy, int w, int h) {
    const int hs = gls.s_hr_scale;
    if (!stage_tex_grow(gls.s_scratch_tex, &gls.s_scratch_w, &gls.s_scratch_h, hs * w, hs * h,
                        "copy/stencil scratch", &gls.s_scratch_refused_logged))
        return false;
    Part parts[9];
    const int n = split(sx, sy, dx, dy, w, h, parts);

    // The whole source, part by part, into the scratch at its offsets.
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, gls.s_hr_fbo);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gls.s_scratch_fbo);
    for (int i = 0; i < n; ++i) {
        const Part& p = parts[i];
        const int px = (sx + p.ox) & (GL_VRAM_W - 1), py = (sy + p.oy) & (GL_VRAM_H - 1);
        gl.p_glBlitFramebuffer(hs * px, hs * py, hs * (px + p.w), hs * (py + p.h), hs * p.ox,
                               hs * p.oy, hs * (p.ox + p.w), hs * (p.oy + p.h), GL_COLOR_BUFFER_BIT,
                               GL_NEAREST);
    }

    hr_begin(0);
    gl.p_glDisable(GL_BLEND);
    gl.p_glUseProgram(gls.s_blit_prog);
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, gls.s_scratch_tex);
    gl.p_glUniform1i(gls.blit_u.u_src, 0);
    gl.p_glUniform1i(gls.blit_u.u_maskset, gls.s_mask_set);
    gl.p_glUniform1i(gls.blit_u.u_src_div, 1);
    gl.p_glBindVertexArray(gls.s_blit_vao);
    for (int i = 0; i < n; ++i) {
        const Part& p = parts[i];
        const int px = (dx + p.ox) & (GL_VRAM_W - 1), py = (dy + p.oy) & (GL_VRAM_H - 1);
        gl.p_glScissor(hs * px, hs * py, hs * p.w, hs * p.h);
        gl.p_glUniform2i(gls.blit_u.u_src_off, hs * (p.ox - px), hs * (p.oy - py));
        rect_vertices(px, py, p.w, p.h);
        copy_passes(gls.blit_u.u_stp_pass);
    }
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_draw_state();

    copy_parts_in_tiles(parts, n, sx, sy, dx, dy, w, h);
    for (int i = 0; i < n; ++i) {
        const Part& p = parts[i];
        const int qx = (sx + p.ox) & (GL_VRAM_W - 1), qy = (sy + p.oy) & (GL_VRAM_H - 1);
        const int px = (dx + p.ox) & (GL_VRAM_W - 1), py = (dy + p.oy) & (GL_VRAM_H - 1);
        mark_written(px, py, px + p.w - 1, py + p.h - 1);
        coh_record(3, qx, qy, qx + p.w - 1, qy + p.h - 1);
        coh_record(4, px, py, px + p.w - 1, py + p.h - 1);
    }
    return true;
}

// Whether columns [a, a + w) and [b, b + w), taken round the VRAM width,
// share a column.
bool columns_meet(int a, int b, int w) {
    const int d = (b - a) & (GL_VRAM_W - 1);
    return w >= GL_VRAM_W || d < w || GL_VRAM_W - d < w;
}

}  // namespace

extern "C" {

int glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!pass_write_gate("fill", x, y, w, h)) return 0;
    draw_prologue();
    if (software_draws_too()) sw_fill_rect(x, y, w, h, colour);
    if (!gls.s_raster_ok || w < 1 || h < 1) return 0;
    flush_batches();
    const int fx = x & (GL_VRAM_W - 1), fy = y & (GL_VRAM_H - 1);
    const int fw = w < GL_VRAM_W ? w : GL_VRAM_W, fh = h < GL_VRAM_H ? h : GL_VRAM_H;
    // The target's channel scale: c * 8 / 255, as uploads write it.
    const float r = float((colour & 31) << 3) / 255.0f,
                g = float(((colour >> 5) & 31) << 3) / 255.0f,
                b = float(((colour >> 10) & 31) << 3) / 255.0f;
    hr_begin(0);
    Part parts[9];
    const int n = split(fx, fy, fx, fy, fw, fh, parts);
    for (int i = 0; i < n; ++i)
        fill_segment((fx + parts[i].ox) & (GL_VRAM_W - 1), (fy + parts[i].oy) & (GL_VRAM_H - 1),
                     parts[i].w, parts[i].h, r, g, b);
    gl_restore_draw_state();
    for (int i = 0; i < n; ++i)
        hiw_clear_rect((fx + parts[i].ox) & (GL_VRAM_W - 1), (fy + parts[i].oy) & (GL_VRAM_H - 1),
                       parts[i].w, parts[i].h, r, g, b);
    if (!host_draws()) gls.s_gpu_dirty = 1;
    coh_record(2, fx, fy, fx + fw - 1, fy + fh - 1);
    return 0;
}

// The copy wraps as the console's does: source and destination are cut
// where either crosses column 1,024 or row 512, every source part of a band
// is taken into the scratch before any destination part is written, and
// each part is drawn, marked and recorded.
int glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!pass_write_gate("copy", dx, dy, w, h)) return 0;
    draw_prologue();
    if (software_draws_too()) sw_copy_rect(sx, sy, dx, dy, w, h);
    if (!gls.s_raster_ok || w < 1 || h < 1) return 0;
    flush_batches();
    sx &= GL_VRAM_W - 1;
    dx &= GL_VRAM_W - 1;
    sy &= GL_VRAM_H - 1;
    dy &= GL_VRAM_H - 1;
    w = w < GL_VRAM_W ? w : GL_VRAM_W;
    h = h < GL_VRAM_H ? h : GL_VRAM_H;
    // The console copies row by row from the top, each row read whole
    // before it is written: a destination below an overlapping source reads
    // rows written earlier in the same copy again. Bands of d rows keep that
    // order and let every band take its source aside at once.
    const int d = (dy - sy) & (GL_VRAM_H - 1);
    const int band = d > 0 && d < h && columns_meet(sx, dx, w) ? d : h;
    for (int n0 = 0; n0 < h; n0 += band)
        if (!copy_band(sx, (sy + n0) & (GL_VRAM_H - 1), dx, (dy + n0) & (GL_VRAM_H - 1), w,
                       band < h - n0 ? band : h - n0))
            return 0;
    if (!host_draws()) gls.s_gpu_dirty = 1;
    return 0;
}

}  // extern "C"
