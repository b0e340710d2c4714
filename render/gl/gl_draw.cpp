// Flat-colour drawing on the GPU: triangles, rectangles and lines collect in
// the flat batch and reach the colour target in one draw per batch; the
// console's semi-transparency modes become blend state and the mask
// controls stencil state. Every slot first decides whether the software
// rasteriser draws the same primitive into the host copy, and marks what the
// GPU writes for the coherency of the three VRAM copies.
#include <initializer_list>

#include "render/gl/gl_hires.h"
#include "render/gl/gl_internal.h"
#include "render/gl/gl_renderer.h"
#include "render/gl/gl_wide.h"
#include "runtime/gpu/sw/sw_renderer.h"

GlFlatVertex s_fb[GL_FB_MAX + 2 * GL_FBL_MAX];
GlFlatVertex s_fbl[2 * GL_FBL_MAX];
int s_fbl_at[GL_FBL_MAX];

namespace {

// Ways a line reaches the target.
enum LineWay { kLineBatch, kLineAtOnce, kQuadBatch };

// The vertex alpha carries the mask bit the primitive sets.
float mask_alpha() { return gls.s_mask_set ? 1.0f : 0.0f; }

GlFlatVertex flat_vertex(float x, float y, uint16_t c) {
    return {x,
            y,
            float((c & 31) << 3) / 255.0f,
            float(((c >> 5) & 31) << 3) / 255.0f,
            float(((c >> 10) & 31) << 3) / 255.0f,
            mask_alpha()};
}

void flush_queued_uploads(void) {
    if (gls.s_raster_ok && gls.s_up_nrects > 0) flush_cpu_upload();
}

// The flat batch takes a primitive of this mode; it is drawn first when its
// state differs or `room` more vertices would not fit.
void batch_take(int mode, int code, int gate, bool compare_gate, int room) {
    if (gls.s_fb_n > 0 &&
        (gls.s_fb_mode != mode || gls.s_fb_semi != code || gls.s_fb_mask != gls.s_mask_set ||
         (compare_gate && gls.s_fb_gate != gate)))
        flush_flat_batch();
    if (gls.s_fb_n > GL_FB_MAX - room) flush_flat_batch();
    gls.s_fb_mode = mode;
    gls.s_fb_semi = code;
    gls.s_fb_mask = gls.s_mask_set;
    gls.s_fb_gate = gate;
}

// The triangle form of the geometry: one flat or Gouraud triangle.
void geometry_triangle(const int* xs, const int* ys, const float* fx, const float* fy,
                       const uint16_t* cs, int code) {
    flush_tex_batch();
    flush_queued_uploads();
    mark_prim_dirty(xs, ys, 3);
    const int gate = bd_prim_gate(xs, 3, 0);
    batch_take(GL_TRIANGLES, code, gate, true, 3);
    for (int i = 0; i < 3; ++i) s_fb[gls.s_fb_n++] = flat_vertex(fx[i], fy[i], cs[i]);
}

// At scale 1 the rows the software rasteriser fills reach the batch as
// rectangles, which GL covers exactly: GL's own edges and interpolation
// would part from the console's on edge pixels and by a step of colour. A
// shaded row is one rectangle where the row shader gives its colours, and
// is otherwise cut where its colour changes.
struct RowRuns {
    int code, gate;
    uint16_t flat;  // the colour of a flat triangle
    bool quarter;   // colours quartered for additive blending
};

// The runs' state for the current blending. Background plus a quarter of
// the colour is drawn as the sum with each channel quartered first, as the
// console truncates it: GL's product would keep the quarter's fraction in the
// target's low bits, and a pixel drawn twice (a polyline's corner) would then
// blend from a colour the console never holds.
RowRuns runs_for(int gate, uint16_t flat) {
    const int code = blend_code();
    return RowRuns{code == 3 ? 1 : code, gate, flat, code == 3};
}

uint16_t quartered(uint16_t c) {
    const int r = (c & 31) >> 2, g = ((c >> 5) & 31) >> 2, b = ((c >> 10) & 31) >> 2;
    return uint16_t(r | g << 5 | b << 10);
}

// The rectangle l .. r by t .. u as two triangles in the batch, every
// corner with the same three values after its position.
void emit_rect(float l, float r, float t, float u, float c0, float c1, float c2) {
    const float a = mask_alpha();
    const GlFlatVertex q[4] = {
        {l, t, c0, c1, c2, a}, {r, t, c0, c1, c2, a}, {l, u, c0, c1, c2, a}, {r, u, c0, c1, c2, a}};
    for (int k : {0, 1, 2, 1, 2, 3}) s_fb[gls.s_fb_n++] = q[k];
}

// Columns a .. b - 1 of row y in one colour as a rectangle in the batch.
void batch_run(const RowRuns& rr, int y, int a, int b, uint16_t c) {
    if (rr.quarter) c = quartered(c);
    batch_take(GL_TRIANGLES, rr.code, rr.gate, true, 6);
    const GlFlatVertex v = flat_vertex(0.0f, 0.0f, c);
    emit_rect(float(a), float(b), float(y), float(y + 1), v.r, v.g, v.b);
}

// Whether one channel (at `shift`) of a row's n colours steps from the left
// one by d as the row shader steps it: left + sign(d) x (|d| x k / n).
bool channel_follows(const uint16_t* colours, int n, int shift, int d) {
    const int left = (colours[0] >> shift) & 31, sign = d < 0 ? -1 : 1, a = d < 0 ? -d : d;
    int q = 0, rest = 0;  // |d| x k / n and what it leaves
    for (int k = 0; k < n; ++k) {
        if (((colours[k] >> shift) & 31) != left + sign * q) return false;
        for (rest += a; rest >= n; rest -= n) ++q;
    }
    return true;
}

// The change of one channel across a row of n > 1 colours that the row
// shader follows, or kNoChange. Its pixel n - 1 fixes |d| x (n - 1) / n,
// which leaves a value or two of d to try.
constexpr int kNoChange = 64;

int channel_change(const uint16_t* colours, int n, int shift) {
    const int e = ((colours[n - 1] >> shift) & 31) - ((colours[0] >> shift) & 31);
    const int m = e < 0 ? -e : e;
    const int lo = (m * n + n - 2) / (n - 1), hi = ((m + 1) * n + n - 2) / (n - 1) - 1;
    for (int a = lo; a <= hi && a <= 31; ++a)
        if (channel_follows(colours, n, shift, e < 0 ? -a : a)) return e < 0 ? -a : a;
    return kNoChange;
}

// Columns x0 .. x1 of row y as one rectangle the row shader colours, when
// it gives every one of their colours; false leaves the row to its runs.
bool batch_shaded_row(const RowRuns& rr, int y, int x0, int x1, const uint16_t* colours) {
    const int n = x1 - x0 + 1;
    if (n < 2 || x0 < 0 || x1 > 1023) return false;
    int d[3];
    for (int ch = 0; ch < 3; ++ch)
        if ((d[ch] = channel_change(colours, n, 5 * ch)) == kNoChange) return false;
    batch_take(GL_TRIANGLES, rr.code, rr.gate, true, 6);
    gls.s_fb_rows = 1;
    const float left = -1.0f - float((colours[0] & 0x7FFF) | (rr.quarter ? 0x8000 : 0));
    const float span = float(x0 | n << 10);
    const float change = float((d[0] + 32) | (d[1] + 32) << 6 | (d[2] + 32) << 12);
    emit_rect(float(x0), float(x1 + 1), float(y), float(y + 1), left, span, change);
    return true;
}

void row_runs(void* ctx, int y, int x0, int x1, const uint16_t* colours) {
    const RowRuns& rr = *static_cast<const RowRuns*>(ctx);
    if (colours && batch_shaded_row(rr, y, x0, x1, colours)) return;
    for (int a = x0; a <= x1;) {
        int b = x1 + 1;
        uint16_t c = rr.flat;
        if (colours) {
            c = colours[a - x0];
            for (b = a + 1; b <= x1 && colours[b - x0] == c;) ++b;
        }
        batch_run(rr, y, a, b, c);
        a = b;
    }
}

// A line's points at scale 1, joined while they follow each other along a
// row in one colour.
struct LineRun {
    RowRuns rr;
    int y = 0, a = 0, b = 0;
    uint16_t c = 0;
    void flush() {
        if (b > a) batch_run(rr, y, a, b, c);
        a = b = 0;
    }
};

void line_point(void* ctx, int x, int y, uint16_t c) {
    LineRun& run = *static_cast<LineRun*>(ctx);
    if (run.b > run.a && y == run.y && c == run.c && x == run.b) {
        ++run.b;
        return;
    }
    run.flush();
    run.y = y, run.a = x, run.b = x + 1, run.c = c;
}

void triangle(const int* xs, const int* ys, const uint16_t* cs) {
    if (gl_exact_rows()) {
        flush_tex_batch();
        flush_queued_uploads();
        mark_prim_dirty(xs, ys, 3);
        RowRuns rr = runs_for(bd_prim_gate(xs, 3, 0), cs[0]);
        const bool shaded = cs[1] != cs[0] || cs[2] != cs[0];
        sw_triangle_rows(xs, ys, shaded ? cs : nullptr, gls.s_area_x1, gls.s_area_y1, gls.s_area_x2,
                         gls.s_area_y2, row_runs, &rr);
        return;
    }
    float fx[3], fy[3];
    for (int i = 0; i < 3; ++i) {
        fx[i] = gls.s_pc_valid ? gls.s_pc_x[i] : float(xs[i]);
        fy[i] = gls.s_pc_valid ? gls.s_pc_y[i] : float(ys[i]);
    }
    geometry_triangle(xs, ys, fx, fy, cs, blend_code());
}

void upload_vertices(const GlFlatVertex* v, int n) {
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_geo_vbo);
    gl.p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(GlFlatVertex)) * n, v, GL_STREAM_DRAW);
}

// The batch's vertices with its side-list lines drawn as true one-pixel
// lines in place of their quads.
void draw_with_side_list(int n, int nl) {
    for (int i = 0; i < 2 * nl; ++i) s_fb[n + i] = s_fbl[i];
    upload_vertices(s_fb, n + 2 * nl);
    gl.p_glLineWidth(float(gls.s_hr_scale));
    int pos = 0;
    for (int i = 0; i < nl;) {
        int j = i;
        while (j + 1 < nl && s_fbl_at[j + 1] == s_fbl_at[j] + 6) ++j;
        if (s_fbl_at[i] > pos) gl.p_glDrawArrays(GL_TRIANGLES, pos, s_fbl_at[i] - pos);
        gl.p_glDrawArrays(GL_LINES, n + 2 * i, 2 * (j - i + 1));
        pos = s_fbl_at[j] + 6;
        i = j + 1;
    }
    if (n > pos) gl.p_glDrawArrays(GL_TRIANGLES, pos, n - pos);
}

LineWay line_way(int gate) {
    if (gls.s_hr_scale == 1 && !gls.s_hiw && gls.g_wide_cur && gate == 0) return kLineBatch;
    if (gls.s_out_scale <= 1 || gate != 0) return kLineAtOnce;
    return kQuadBatch;
}

void line_at_once(const GlFlatVertex line[2], int gate) {
    flush_flat_batch();
    GlFlatVertex quad[6];
    const bool as_quad = gls.s_hr_scale >= 2, quad_offered = gls.s_out_scale > 1;
    if (quad_offered) line_to_quad(line, quad);
    wide_take_centre(gate);
    hr_begin(1);
    const int code = blend_code();
    flat_draw_state(code, gls.s_mask_set);
    if (as_quad) {
        upload_vertices(quad, 6);
        gl.p_glDrawArrays(GL_TRIANGLES, 0, 6);
    } else {
        upload_vertices(line, 2);
        gl.p_glLineWidth(float(gls.s_hr_scale));
        gl.p_glDrawArrays(GL_LINES, 0, 2);
    }
    if (quad_offered)
        wide_offer_flat(quad, 6, GL_TRIANGLES, code, gls.s_mask_set, gate);
    else
        wide_offer_flat(line, 2, GL_LINES, code, gls.s_mask_set, gate);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_restore_draw_state();
}

// The line form of the geometry.
void geometry_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    flush_tex_batch();
    flush_queued_uploads();
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    mark_prim_dirty(xs, ys, 2);
    const int gate = bd_prim_gate(xs, 2, 0);
    if (gl_exact_rows()) {
        LineRun run;
        run.rr = runs_for(gate, c0);
        sw_line_points(x0, y0, c0, x1, y1, c1, gls.s_area_x1, gls.s_area_y1, gls.s_area_x2,
                       gls.s_area_y2, line_point, &run);
        run.flush();
        return;
    }
    const GlFlatVertex line[2] = {flat_vertex(float(x0), float(y0), c0),
                                  flat_vertex(float(x1), float(y1), c1)};
    const int code = blend_code();
    switch (line_way(gate)) {
        case kLineBatch:
            batch_take(GL_LINES, code, 0, true, 2);
            s_fb[gls.s_fb_n++] = line[0];
            s_fb[gls.s_fb_n++] = line[1];
            break;
        case kLineAtOnce:
            line_at_once(line, gate);
            break;
        case kQuadBatch: {
            GlFlatVertex quad[6];
            line_to_quad(line, quad);
            // Reached with 8,185 vertices or more, the batch is drawn first.
            batch_take(GL_TRIANGLES, code, gate, false, 6);
            if (gls.s_hiw && gls.s_fbl_n < GL_FBL_MAX) {
                s_fbl[2 * gls.s_fbl_n] = line[0];
                s_fbl[2 * gls.s_fbl_n + 1] = line[1];
                s_fbl_at[gls.s_fbl_n++] = gls.s_fb_n;
            }
            for (const GlFlatVertex& v : quad) s_fb[gls.s_fb_n++] = v;
            break;
        }
    }
}

}  // namespace

void flat_draw_state(int code, int set_mask, GLuint program) {
    if (code < 0)
        gl.p_glDisable(GL_BLEND);
    else
        apply_psx_blend(code);
    apply_mask_stencil(set_mask, gls.s_mask_check);
    gl.p_glUseProgram(program);
    gl.p_glBindVertexArray(gls.s_geo_vao);
}

void draw_prologue(void) {
    // Queued uploads go first: they are taken from the host copy when
    // flushed, and after the software rasteriser has drawn there they would
    // carry its primitive, which the GPU would then blend a second time.
    if (!gls.s_raster_ok) return;
    depth24_upload_policy();
    if (gls.s_up_nrects > 0) flush_cpu_upload();
}

bool software_draws_too(void) {
    return !gls.s_raster_ok || gls.s_cpu_auth_dual || gls.s_depth24_skip_up;
}

int blend_code(void) { return gls.s_semi_en ? gls.s_semi_mode : -1; }

bool gl_exact_rows(void) {
    return gls.s_hr_scale == 1 && !gls.s_pc_valid && !gls.s_hiw && !gls.g_wide_cur;
}

void clear_triangle_inputs(void) {
    gls.s_pc_valid = 0;
    gls.s_pq_valid = 0;
    gls.s_projected_uv_valid = 0;
}

void gl_restore_draw_state(void) {
    gl.p_glDisable(GL_BLEND);
    gl.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.p_glDisable(GL_STENCIL_TEST);
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glBindVertexArray(0);
    gl.p_glUseProgram(0);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hr_begin(int clip) {
    const int hs = gls.s_hr_scale;
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_hr_fbo);
    gl.p_glViewport(0, 0, GL_VRAM_W * hs, GL_VRAM_H * hs);
    gl.p_glEnable(GL_SCISSOR_TEST);
    if (!clip) {
        gl.p_glScissor(0, 0, GL_VRAM_W * hs, GL_VRAM_H * hs);
        return;
    }
    int x1 = gls.s_area_x1, y1 = gls.s_area_y1, x2 = gls.s_area_x2 + 1, y2 = gls.s_area_y2 + 1;
    if (gls.s_pass_active) pass_clip(&x1, &y1, &x2, &y2);
    const int w = x2 - x1, h = y2 - y1;
    gl.p_glScissor(x1 * hs, y1 * hs, w > 0 ? w * hs : 0, h > 0 ? h * hs : 0);
}

void apply_psx_blend(int mode) {
    gl.p_glEnable(GL_BLEND);
    if (mode == 4) {
        gl.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        gl.p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        return;
    }
    // The alpha channel, the mask bit, always takes the incoming value.
    switch (mode & 3) {
        case 0:
            gl.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            gl.p_glBlendColor(0.0f, 0.0f, 0.0f, 0.5f);
            gl.p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
            break;
        case 1:
            gl.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            gl.p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
            break;
        case 2:
            gl.p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
            gl.p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
            break;
        default:
            gl.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            gl.p_glBlendColor(0.0f, 0.0f, 0.0f, 0.25f);
            gl.p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
            break;
    }
}

void apply_mask_stencil(int set_mask, int check_mask) {
    gl.p_glEnable(GL_STENCIL_TEST);
    gl.p_glStencilMask(1);
    if (check_mask) {
        gl.p_glStencilFunc(GL_EQUAL, 0, 1);
        gl.p_glStencilOp(GL_KEEP, GL_KEEP, set_mask ? GL_INVERT : GL_KEEP);
    } else {
        gl.p_glStencilFunc(GL_ALWAYS, set_mask ? 1 : 0, 1);
        gl.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void mark_prim_dirty(const int* xs, const int* ys, int n) {
    ++gls.s_scene_prims;
    ++gls.s_bdg_prims;
    int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < n; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    if (gls.s_pc_valid) ++x1, ++y1;
    x0 = x0 > gls.s_area_x1 ? x0 : gls.s_area_x1;
    x1 = x1 < gls.s_area_x2 ? x1 : gls.s_area_x2;
    y0 = y0 > gls.s_area_y1 ? y0 : gls.s_area_y1;
    y1 = y1 < gls.s_area_y2 ? y1 : gls.s_area_y2;
    const int vx0 = x0 > 0 ? x0 : 0, vy0 = y0 > 0 ? y0 : 0;
    const int vx1 = x1 < GL_VRAM_W - 1 ? x1 : GL_VRAM_W - 1;
    const int vy1 = y1 < GL_VRAM_H - 1 ? y1 : GL_VRAM_H - 1;
    const bool host_draws = gls.s_cpu_auth_dual || gls.s_depth24_skip_up;
    if (vx0 <= vx1 && vy0 <= vy1) {
        region_grow(&gls.s_pack_dirty, vx0, vy0, vx1, vy1);
        if (gls.s_out_scale > 1) region_grow(&gls.s_stencil_stale, vx0, vy0, vx1, vy1);
        if (!host_draws) {
            region_grow(&gls.s_cpu_dirty, vx0, vy0, vx1, vy1);
            gls.s_gpu_dirty = 1;
        }
    } else if (!host_draws) {
        gls.s_gpu_dirty = 1;
    }
    coh_record(5, x0, y0, x1, y1);
}

void line_to_quad(const GlFlatVertex line[2], GlFlatVertex quad[6]) {
    const float p0x = line[0].x + 0.5f, p0y = line[0].y + 0.5f;
    const float p1x = line[1].x + 0.5f, p1y = line[1].y + 0.5f;
    const float dx = p1x - p0x, dy = p1y - p0y;
    GlFlatVertex a = line[0], c = line[0], b = line[1], d = line[1];
    if ((dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy)) {
        const float o = dx < 0 ? -0.5f : 0.5f;
        const float g = dx == 0 ? 0.0f : dy * o / dx;
        a.x = c.x = p0x - o;
        b.x = d.x = p1x + o;
        a.y = p0y - g - 0.5f;
        c.y = p0y - g + 0.5f;
        b.y = p1y + g - 0.5f;
        d.y = p1y + g + 0.5f;
    } else {
        const float g = dy < 0 ? -0.5f : 0.5f;
        const float o = dx * g / dy;
        a.y = c.y = p0y - g;
        b.y = d.y = p1y + g;
        a.x = p0x - o - 0.5f;
        c.x = p0x - o + 0.5f;
        b.x = p1x + o - 0.5f;
        d.x = p1x + o + 0.5f;
    }
    quad[0] = a, quad[1] = b, quad[2] = c;
    quad[3] = b, quad[4] = c, quad[5] = d;
}

void flush_flat_batch(void) {
    if (gls.s_fb_n == 0) return;
    const int n = gls.s_fb_n, nl = gls.s_fbl_n;
    const bool rows = gls.s_fb_rows != 0;
    gls.s_fb_n = gls.s_fbl_n = gls.s_fb_rows = 0;
    wide_take_centre(gls.s_fb_gate);
    hr_begin(1);
    flat_draw_state(gls.s_fb_semi, gls.s_fb_mask, rows ? gls.s_geo_row_prog : gls.s_geo_prog);
    if (gls.s_fb_mode == GL_LINES) gl.p_glLineWidth(float(gls.s_hr_scale));
    if (nl == 0) {
        upload_vertices(s_fb, n);
        gl.p_glDrawArrays(GLenum(gls.s_fb_mode), 0, n);
    } else {
        draw_with_side_list(n, nl);
    }
    wide_offer_flat(s_fb, n, gls.s_fb_mode, gls.s_fb_semi, gls.s_fb_mask, gls.s_fb_gate);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_restore_draw_state();
}

void flush_batches(void) {
    flush_flat_batch();
    flush_tex_batch();
}

extern "C" {

int glb_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
    gls.s_pc_valid = on != 0;
    if (on) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            gls.s_pc_x[i] = float(xs[i]) / 65536.0f;
            gls.s_pc_y[i] = float(ys[i]) / 65536.0f;
        }
    }
    return sw_set_precise_triangle(on, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int on, float q0, float q1, float q2) {
    gls.s_pq_valid = on != 0 && q0 > 0 && q1 > 0 && q2 > 0;
    gls.s_pq[0] = q0;
    gls.s_pq[1] = q1;
    gls.s_pq[2] = q2;
    sw_set_perspective_triangle(on, q0, q1, q2);
}

int glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    draw_prologue();
    if (software_draws_too()) sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    if (gls.s_raster_ok) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {colour, colour, colour};
        triangle(xs, ys, cs);
    }
    clear_triangle_inputs();
    return 1;
}

int glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2) {
    draw_prologue();
    if (software_draws_too()) sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (gls.s_raster_ok) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const uint16_t cs[3] = {c0, c1, c2};
        triangle(xs, ys, cs);
    }
    clear_triangle_inputs();
    return 1;
}

int glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    draw_prologue();
    if (software_draws_too()) sw_draw_flat_rect(x, y, w, h, colour);
    if (!gls.s_raster_ok || w < 1 || h < 1) return 1;
    const int x2 = x + w, y2 = y + h;
    // A rectangle over the whole centre band of the current wide surface
    // is kept out of the surface's redraw.
    const int centre = gls.g_wide_w - 2 * gls.g_wide_off;
    const bool band_wide = gls.g_wide_cur && centre > 0 && x <= gls.g_wide_cur_base &&
                           x2 - gls.g_wide_cur_base >= centre;
    // The batch is drawn before and after the rectangle, so that the
    // suppression holds for the rectangle's two triangles alone: left in the
    // batch, they would reach the surface a second time at its flush.
    if (band_wide) {
        flush_flat_batch();
        gls.s_wide_suppress = 1;
    }
    const uint16_t cs[3] = {colour, colour, colour};
    const int code = blend_code();
    const int ax[3] = {x, x2, x}, ay[3] = {y, y, y2};
    const int bx[3] = {x2, x, x2}, by[3] = {y, y2, y2};
    const float fax[3] = {float(x), float(x2), float(x)}, fay[3] = {float(y), float(y), float(y2)};
    const float fbx[3] = {float(x2), float(x), float(x2)},
                fby[3] = {float(y), float(y2), float(y2)};
    geometry_triangle(ax, ay, fax, fay, cs, code);
    geometry_triangle(bx, by, fbx, fby, cs, code);
    if (band_wide) {
        flush_flat_batch();
        gls.s_wide_suppress = 0;
        wide_band_backdrop(y, y2, colour, code);
    }
    return 1;
}

int glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    draw_prologue();
    if (software_draws_too()) sw_draw_line(x0, y0, x1, y1, colour);
    if (gls.s_raster_ok) geometry_line(x0, y0, colour, x1, y1, colour);
    return 1;
}

int glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    draw_prologue();
    if (software_draws_too()) sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    if (gls.s_raster_ok) geometry_line(x0, y0, c0, x1, y1, c1);
    return 1;
}

}  // extern "C"
