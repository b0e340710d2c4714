// Textured triangles and sprites on the GPU: each primitive becomes
// textured triangles whose vertices tell the textured program where its page
// and CLUT lie, how deep its texels are and which window, limits and
// blending apply. They collect in the textured batch, drawn in the passes
// the semi-transparency and the mask controls need. The program samples the
// raw target, so what was drawn over a page since the last pack is packed
// before the page is sampled.
#include <initializer_list>

#include "render/gl/gl_hires.h"
#include "render/gl/gl_internal.h"
#include "render/gl/gl_renderer.h"
#include "render/gl/gl_texture_bank_source.h"
#include "render/gl/gl_wide.h"
#include "runtime/gpu/sw/sw_renderer.h"

// Turns textured triangles and rectangles into vertices, gathers them and draws them together. The
// entry points call the software rasteriser where it draws too, then gpu_textured_triangle, which
// brings the sampled VRAM up to date, compares the primitive with the state in gls.s_tb_* and
// appends to s_tb. A mismatch, a full array or a primitive that must stand alone sends the batch
// through flush_tex_batch, which binds it and picks its passes. gls.s_tb_n counts the vertices in
// use, and the batch state has meaning only while that count is above zero.
GlTexVertex s_tb[GL_TB_MAX];

namespace {

// The values index gls.s_batch_reason, so a new reason or a new order also changes what those
// counters mean.
enum BreakReason {
    kReasonShare,
    kReasonBlend,
    kReasonMask,
    kReasonFilter,
    kReasonGate,
    kReasonWindow,
    kReasonFull
};

// What every vertex of one primitive carries besides position, texture
// coordinate and colour.
struct TexPrim {
    // Page and CLUT positions are in VRAM words. semi is 0 for an opaque primitive and the blend
    // mode plus 1 otherwise; lim holds u low, v low, u high, v high.
    float page_x, page_y, clut_x, clut_y, depth, raw, semi, tw;
    int lim[4];
};

using Rgb = GlRgb;

// Both boxes include their last column and row, so boxes that share a single pixel overlap: 0 to
// 63 meets 63 to 70 but not 64 to 70.
bool overlaps(const GlVramRegion& r, int x0, int y0, int x1, int y1) {
    return r.valid && r.x0 <= x1 && x0 <= r.x1 && r.y0 <= y1 && y0 <= r.y1;
}

// Pack before sampling: the page's or the CLUT's footprint drawn over since
// the last pack is packed into the raw target first. A bank's texels do not
// come from VRAM, so only a live-CLUT bank's CLUT counts.
void pack_before_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y) {
    const GlVramRegion& d = gls.s_pack_dirty;
    if (!d.valid) return;
    // A bank that supplies its own CLUT reads nothing from VRAM, so no pack can matter to it.
    if (gls.s_selected_bank_tex != 0 && !gls.s_selected_bank_live_clut) return;
    // A page is 256 texels wide: 64 words at 4 bits a texel, 128 at 8 bits and 256 at 16 bits.
    const int page_w = depth == 0 ? 64 : (depth == 1 ? 128 : 256);
    bool hit = gls.s_selected_bank_tex == 0 &&
               overlaps(d, page_x, page_y, page_x + page_w - 1, page_y < 256 ? 255 : 511);
    // Only depths 0 and 1 look colours up. Their CLUT is one row of 16 or 256 words.
    if (!hit && depth < 2)
        hit = overlaps(d, clut_x, clut_y, clut_x + (depth == 0 ? 15 : 255), clut_y);
    // The batches go first: what they still hold must reach the colour target before pack_flush
    // copies from it.
    if (!hit) return;
    flush_batches();
    pack_flush();
}

// One axis of a triangle's UV limits and adjustment; c holds the three
// coordinates and is adjusted in place.
void triangle_axis(int a, int dcdx, int dcdy, int* c, int* lo_out, int* hi_out) {
    // g takes the sign of the coordinate's growth on screen, and only when it changes along
    // exactly one screen axis. Dividing by the area would give the true slope; multiplying by the
    // area's sign is enough here. A skewed, constant or zero-area triangle keeps g at 0 and is not
    // adjusted.
    int g = 0;
    if (a != 0 && ((dcdx != 0) != (dcdy != 0))) g = (dcdx != 0 ? dcdx : dcdy) * (a < 0 ? -1 : 1);
    int lo = c[0], hi = c[0];
    for (int i = 1; i < 3; ++i) {
        lo = c[i] < lo ? c[i] : lo;
        hi = c[i] > hi ? c[i] : hi;
    }
    // The far coordinate lies one past the last texel shown. With u from 0 to 16 over 16 pixels,
    // hi becomes 15; mirrored, lo becomes 1 instead.
    if (lo < hi && g > 0) --hi;
    if (lo < hi && g < 0) ++lo;
    // This follows the trimming, so that 240 to 256 ends at 255 and stays in one page. A range
    // such as 240 to 271 crosses into the next 256 texels and wraps, so the limits open to 0 and
    // 255.
    const bool one_page = (lo >> 8) == (hi >> 8);
    *lo_out = one_page ? lo & 255 : 0;
    *hi_out = one_page ? hi & 255 : 255;
    // Mirrored coordinates move up by one to agree with the trimmed limits. For 16 down to 0 the
    // ends become 17 and 1, so pixel centres run from 16.5 to 1.5, inside the limits 1 to 16.
    if (g < 0)
        for (int i = 0; i < 3; ++i) ++c[i];
}

// Works out both axes from the screen positions and writes the adjusted coordinates back into us
// and vs. A caller that needs the originals must keep its own copy.
void triangle_limits(const int* xs, const int* ys, int* us, int* vs, int* lim) {
    // Twice the signed area, multiplied in 64 bits; only its sign is used.
    const int64_t a =
        int64_t(ys[2] - ys[0]) * (xs[1] - xs[0]) - int64_t(xs[2] - xs[0]) * (ys[1] - ys[0]);
    const int sa = a > 0 ? 1 : (a < 0 ? -1 : 0);
    const int* cs[2] = {us, vs};
    for (int axis = 0; axis < 2; ++axis) {
        const int* c = cs[axis];
        // These are the slopes in x and y multiplied by that same doubled area, which is why
        // triangle_axis needs the sign to recover the direction.
        const int dcdx = c[0] * (ys[1] - ys[2]) + c[1] * (ys[2] - ys[0]) + c[2] * (ys[0] - ys[1]);
        const int dcdy = c[0] * (xs[2] - xs[1]) + c[1] * (xs[0] - xs[2]) + c[2] * (xs[1] - xs[0]);
        triangle_axis(sa, dcdx, dcdy, axis ? vs : us, &lim[axis], &lim[axis + 2]);
    }
}

// One axis of a rectangle's limits and mirrored-sprite adjustment.
void rect_axis(int* c0, int* c1, int* lo_out, int* hi_out) {
    // The same trimming as in triangle_axis, with the direction read straight from the two ends.
    // Equal ends are left alone, so a range of one coordinate stays valid.
    int lo = *c0 < *c1 ? *c0 : *c1, hi = *c0 < *c1 ? *c1 : *c0;
    if (*c1 - *c0 > 0 && lo < hi) --hi;
    if (*c1 - *c0 < 0 && lo < hi) ++lo;
    const bool one_page = (lo >> 8) == (hi >> 8);
    *lo_out = one_page ? lo & 255 : 0;
    *hi_out = one_page ? hi & 255 : 255;
    if (*c1 < *c0) ++*c0, ++*c1;
}

// Packs the texture window at bits 0, 5, 10 and 15. While each field stays below 32 the word is
// below 2 to the 20th, which a float vertex attribute holds exactly. A mask_x of 3 with an off_x
// of 2 gives 3 + 2048 = 2051.
uint32_t window_word(void) {
    return uint32_t(gls.s_tw_mask_x) | uint32_t(gls.s_tw_mask_y) << 5 |
           uint32_t(gls.s_tw_off_x) << 10 | uint32_t(gls.s_tw_off_y) << 15;
}

// Filter 2 is kept only where precise positions or perspective values came with the triangle, and
// for given limits only with projected coordinates as well. Otherwise it falls to 0, not to 1;
// other settings pass through.
int stable_filter_downgrade(bool given_limits) {
    const int f = gls.s_tex_filter;
    if (f != 2) return f;
    if (given_limits && !gls.s_projected_uv_valid) return 0;
    return (gls.s_pc_valid || gls.s_pq_valid) ? 2 : 0;
}

// The first reason the batch cannot take the primitive, or -1.
int break_reason(bool own, int code, int filter, int gate, uint32_t tw) {
    // A primitive that must stand alone counts as a sharing break, even when its bank matches the
    // batch.
    if (gls.s_tb_bank_tex != gls.s_selected_bank_tex ||
        gls.s_tb_bank_live_clut != gls.s_selected_bank_live_clut || own)
        return kReasonShare;
    if (gls.s_tb_semi != code) return kReasonBlend;
    if (gls.s_tb_mask != gls.s_mask_set) return kReasonMask;
    if (gls.s_tb_filter != filter) return kReasonFilter;
    if (gls.s_tb_gate != gate) return kReasonGate;
    // Each vertex carries its own window, so windows may differ within a batch when that batching
    // is on and the mask check is off. Otherwise the whole batch must use one window.
    if (!(gls.s_twin_batching && !gls.s_mask_check) && gls.s_tb_twin != tw) return kReasonWindow;
    // A triangle needs three free slots: at GL_TB_MAX - 3 it still fits and fills the array
    // exactly.
    if (gls.s_tb_n >= GL_TB_MAX - 2) return kReasonFull;
    return -1;
}

// The batch's state, taken from its first primitive.
void begin_tex_batch(int code, int gate, int filter, uint32_t tw) {
    // A batch in progress keeps its state, so a caller must flush a mismatch before coming here.
    // The mask check is not recorded: flush_tex_batch reads the value current when it draws.
    if (gls.s_tb_n > 0) return;
    gls.s_tb_semi = code;
    gls.s_tb_mask = gls.s_mask_set;
    gls.s_tb_gate = gate;
    gls.s_tb_filter = filter;
    gls.s_tb_twin = tw;
    gls.s_tb_bank_tex = gls.s_selected_bank_tex;
    gls.s_tb_bank_live_clut = gls.s_selected_bank_live_clut;
}

// Travels through the rasteriser's untyped context pointer to tex_row. Besides the shared vertex
// values it carries what is needed to reopen the batch when one triangle's rows overflow it.
struct TexRows {
    GlTexVertex proto;
    int code, gate, filter;
    uint32_t tw;
    bool shaded;
};

// One row as a rectangle; the batch is drawn first when it is full.
void tex_row(void* ctx, const SwTexturedRow* r) {
    TexRows& t = *static_cast<TexRows*>(ctx);
    // A row takes six vertices. The flush leaves the count at 0, so the batch state must be set
    // again before more are added.
    if (gls.s_tb_n > GL_TB_MAX - 6) {
        flush_tex_batch();
        begin_tex_batch(t.code, t.gate, t.filter, t.tw);
    }
    GlTexVertex v = t.proto;
    // The row's start values and steps are repeated on all six vertices. Ordinary triangles set
    // row_w to 0.
    v.row_x = float(r->x_left);
    v.row_w = r->width;
    v.ul = r->ul, v.du = r->du, v.vl = r->vl, v.dv = r->dv;
    for (int ch = 0; ch < 3; ++ch) {
        // A negative start colour marks a row without per-row shading.
        v.cl[ch] = t.shaded ? r->cl[ch] : -1.0f;
        v.dc[ch] = t.shaded ? r->dc[ch] : 0.0f;
    }
    // x1 is the last pixel covered, so the right edge is x1 + 1: pixels 10 to 19 span 10.0 to
    // 20.0.
    const float xs[4] = {float(r->x0), float(r->x1 + 1), float(r->x0), float(r->x1 + 1)};
    const float ys[4] = {float(r->y), float(r->y), float(r->y + 1), float(r->y + 1)};
    for (int k : {0, 1, 2, 1, 2, 3}) {
        v.x = xs[k], v.y = ys[k];
        s_tb[gls.s_tb_n++] = v;
    }
}

}  // namespace

// Queues one triangle. A non-null given supplies finished limits, rows allows the exact-row path,
// shade holds the colour words for rows and may be null, and a negative mode means opaque. The
// steps keep drawing order: first VRAM is made current, then the batch is matched or flushed, and
// only then are vertices written.
void gpu_textured_triangle(const int* xs, const int* ys, const int* us_in, const int* vs_in,
                           const Rgb* colours, int page, int clut_x, int clut_y, int raw, int mode,
                           const int* given, int rows, const uint32_t* shade) {
    const int filter = stable_filter_downgrade(given != nullptr);
    int us[3] = {us_in[0], us_in[1], us_in[2]}, vs[3] = {vs_in[0], vs_in[1], vs_in[2]};
    TexPrim p{};
    // Given limits come with coordinates that rect_axis has already shifted; triangle_limits would
    // shift a mirrored sprite twice.
    if (given)
        for (int i = 0; i < 4; ++i) p.lim[i] = given[i];
    else
        triangle_limits(xs, ys, us, vs, p.lim);
    // Bits 7 and 8 give the depth, with 3 treated as 2. Page 0x95 means depth 1 at x = 5 * 64 =
    // 320 and y = 256.
    const int depth = ((page >> 7) & 3) == 3 ? 2 : (page >> 7) & 3;
    const int page_x = (page & 15) * 64, page_y = ((page >> 4) & 1) * 256;
    p.page_x = float(page_x);
    p.page_y = float(page_y);
    p.clut_x = float(clut_x);
    p.clut_y = float(clut_y);
    p.depth = float(depth);
    p.raw = raw ? 1.0f : 0.0f;
    p.semi = mode < 0 ? 0.0f : float(mode + 1);
    const uint32_t tw = window_word();
    p.tw = float(tw);
    ++gls.s_scene_prims_tex;

    // Queued host writes must be in the raw target before this triangle samples it, and the flush
    // also draws earlier primitives that should not see them.
    if (gls.s_up_nrects > 0) flush_cpu_upload();
    pack_before_sampling(page_x, page_y, depth, clut_x, clut_y);
    mark_prim_dirty(xs, ys, 3);
    flush_flat_batch();
    const int gate = bd_prim_gate(xs, 3, 1);

    // Without the mask check, modes 0, 1 and 3 share code 4 and one batch, since each vertex
    // carries its mode in semi. Mode 2 keeps its own code, and under the check each mode does.
    const int code = mode < 0 ? -1 : (gls.s_mask_check ? mode : (mode == 2 ? 2 : 4));
    const bool own = mode >= 0 && !mod_texture_bank_batchable(gls.s_selected_bank_tex != 0,
                                                              gls.s_mask_check, mode);
    if (gls.s_tb_n > 0) {
        const int reason = break_reason(own, code, filter, gate, tw);
        if (reason >= 0) {
            ++gls.s_batch_reason[reason];
            flush_tex_batch();
        }
    }
    begin_tex_batch(code, gate, filter, tw);
    // Exact rows need unfiltered texels and neither perspective nor projected coordinates, because
    // a row steps its coordinates linearly.
    if (rows && gl_exact_rows() && filter == 0 && !gls.s_pq_valid && !gls.s_projected_uv_valid) {
        TexRows t{};
        GlTexVertex& v = t.proto;
        v.r = colours[0].r, v.g = colours[0].g, v.b = colours[0].b, v.a = 1.0f;
        v.page_x = p.page_x, v.page_y = p.page_y, v.clut_x = p.clut_x, v.clut_y = p.clut_y;
        v.depth = p.depth, v.raw = p.raw, v.semi = p.semi, v.tw = p.tw;
        // Rows sample the texels the rasteriser does, which no limits hold.
        const float open[4] = {0.0f, 0.0f, 255.0f, 255.0f};
        for (int k = 0; k < 4; ++k) v.lim[k] = open[k];
        t.code = code, t.gate = gate, t.filter = filter, t.tw = tw, t.shaded = shade != nullptr;
        // The rasteriser gets the caller's coordinates rather than us and vs, which
        // triangle_limits may have moved.
        sw_textured_triangle_rows(xs, ys, us_in, vs_in, shade, gls.s_area_x1, gls.s_area_y1,
                                  gls.s_area_x2, gls.s_area_y2, tex_row, &t);
        // Drawing at once keeps the next primitive from joining. If no row was produced, the flush
        // finds an empty batch and returns.
        if (own) flush_tex_batch();
        return;
    }
    for (int i = 0; i < 3; ++i) {
        GlTexVertex& v = s_tb[gls.s_tb_n++];
        v.row_x = v.row_w = 0.0f;
        // Precise positions replace the integer ones where they were supplied; the limits above
        // still came from the integers.
        v.x = gls.s_pc_valid ? gls.s_pc_x[i] : float(xs[i]);
        v.y = gls.s_pc_valid ? gls.s_pc_y[i] : float(ys[i]);
        v.u = gls.s_projected_uv_valid ? gls.s_projected_u[i] : float(us[i]);
        v.v = gls.s_projected_uv_valid ? gls.s_projected_v[i] : float(vs[i]);
        v.r = colours[i].r;
        v.g = colours[i].g;
        v.b = colours[i].b;
        v.a = 1.0f;
        v.page_x = p.page_x;
        v.page_y = p.page_y;
        v.clut_x = p.clut_x;
        v.clut_y = p.clut_y;
        v.depth = p.depth;
        v.raw = p.raw;
        for (int k = 0; k < 4; ++k) v.lim[k] = float(p.lim[k]);
        v.semi = p.semi;
        // A q of 0 stands for a vertex without a perspective value.
        v.q = gls.s_pq_valid ? gls.s_pq[i] : 0.0f;
        v.tw = p.tw;
    }
    if (own) flush_tex_batch();
}

namespace {

Rgb modulation(void) {
    return {float(gls.s_mod_r) / 255.0f, float(gls.s_mod_g) / 255.0f, float(gls.s_mod_b) / 255.0f};
}

// Red is in the low byte and the top byte is ignored: 0x00FF8040 gives 64, 128 and 255 over 255.
Rgb colour_word(uint32_t c) {
    return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
            float((c >> 16) & 0xFF) / 255.0f};
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                       int clut_y, int page, int mode) {
    int lim[4];
    // The ends are adjusted before the corner arrays copy them, and both halves receive the same
    // limits, so the shared diagonal samples alike from either side.
    rect_axis(&u0, &u1, &lim[0], &lim[2]);
    rect_axis(&v0, &v1, &lim[1], &lim[3]);
    const Rgb m = modulation();
    const Rgb cs[3] = {m, m, m};
    const int ax[3] = {x, x + w, x}, ay[3] = {y, y, y + h};
    const int au[3] = {u0, u1, u0}, av[3] = {v0, v0, v1};
    const int bx[3] = {x + w, x, x + w}, by[3] = {y, y + h, y + h};
    const int bu[3] = {u1, u0, u1}, bv[3] = {v0, v1, v1};
    gpu_textured_triangle(ax, ay, au, av, cs, page, clut_x, clut_y, gls.s_mod_raw, mode, lim);
    gpu_textured_triangle(bx, by, bu, bv, cs, page, clut_x, clut_y, gls.s_mod_raw, mode, lim);
}

// Number 0 draws everything in one go; 1 is the unblended part and 2 the part whose texels have
// the mask bit.
void draw_pass(int count, int semipass) {
    gl.p_glUniform1i(gls.tex_u.u_semipass, semipass);
    gl.p_glDrawArrays(GL_TRIANGLES, 0, count);
}

// Stencil of the semi-transparent texels' pass: under the check it passes
// where 0 and inverts, else every pixel passes and takes 1.
void masked_texel_stencil(int check_mask) {
    gl.p_glEnable(GL_STENCIL_TEST);
    gl.p_glStencilMask(1);
    if (check_mask) {
        gl.p_glStencilFunc(GL_EQUAL, 0, 1);
        // Replacing would write the reference value, which the test needs to be 0. Inverting turns
        // 0 into 1, so a later fragment on the same pixel fails the check.
        gl.p_glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
        gl.p_glStencilFunc(GL_ALWAYS, 1, 1);
        gl.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

}  // namespace

// Chooses between one and two draws of the bound vertices. Opaque batches and code 4 without the
// check need one colour draw; the other cases draw unblended texels first and blended ones second.
// Only a caller that passes track lets the draw change gls.s_stencil_valid.
void tex_draw_passes_ex(int count, int code, int set_mask, int check_mask, int track) {
    gl.p_glUniform1i(gls.tex_u.u_semimode, code > 0 ? code : 0);
    if (code < 0) {
        gl.p_glDisable(GL_BLEND);
        apply_mask_stencil(set_mask, check_mask);
        draw_pass(count, 0);
        if (check_mask) {
            // Texels with their own mask bit mark the stencil too.
            gl.p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            masked_texel_stencil(1);
            draw_pass(count, 2);
            gl.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!set_mask && track) {
            // This draw did not record the texels' mask bits in the stencil, so it no longer
            // matches the colour target.
            gls.s_stencil_valid = 0;
        }
        return;
    }
    if (code == 4 && !check_mask) {
        apply_psx_blend(4);
        if (set_mask) {
            masked_texel_stencil(0);
        } else {
            gl.p_glDisable(GL_STENCIL_TEST);
            if (track) gls.s_stencil_valid = 0;
        }
        draw_pass(count, 0);
        return;
    }
    // One draw cannot both replace and blend by this code, so the texels are split by mask bit.
    // The second draw sets its own stencil rule after the blend state.
    gl.p_glDisable(GL_BLEND);
    apply_mask_stencil(set_mask, check_mask);
    draw_pass(count, 1);
    apply_psx_blend(code);
    masked_texel_stencil(check_mask);
    draw_pass(count, 2);
}

void flush_tex_batch(void) {
    if (gls.s_tb_n == 0) return;
    const int n = gls.s_tb_n;
    // The count is cleared before the helpers run, so a nested flush returns at once; n keeps the
    // size, and s_tb still holds the vertices.
    gls.s_tb_n = 0;
    ++gls.s_batch_total;
    wide_take_centre(gls.s_tb_gate);
    hr_begin(1);
    tex_bind_batch(n);
    tex_draw_passes_ex(n, gls.s_tb_semi, gls.s_tb_mask, gls.s_mask_check, 1);
    // Comes before the unbinding below, while the program, textures and vertex buffer of this
    // batch are still in place.
    wide_offer_tex(n);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.p_glActiveTexture(GL_TEXTURE1);
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_draw_state();
}

// Reads the bank from the batch state, not the current selection, which may have changed since the
// first primitive was queued.
void tex_bind_batch(int n) {
    gl.p_glUseProgram(gls.s_tex_prog);
    // A bank replaces VRAM as the texel source, and as the CLUT source too
    // unless the batch takes its CLUT from live VRAM.
    const GLuint bank = gls.s_tb_bank_tex;
    gl.p_glActiveTexture(GL_TEXTURE1);
    gl.p_glBindTexture(GL_TEXTURE_2D, bank == 0 || gls.s_tb_bank_live_clut ? gls.s_raw_tex : bank);
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, bank != 0 ? bank : gls.s_raw_tex);
    gl.p_glUniform1i(gls.tex_u.u_vram, 0);
    gl.p_glUniform1i(gls.tex_u.u_palette, 1);
    gl.p_glUniform1i(gls.tex_u.u_maskset, gls.s_tb_mask);
    gl.p_glUniform1i(gls.tex_u.u_filter, gls.s_tb_filter);
    gl.p_glBindVertexArray(gls.s_tex_vao);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_tex_vbo);
    gl.p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(GlTexVertex)) * n, s_tb, GL_STREAM_DRAW);
}

extern "C" {

int glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page) {
    draw_prologue();
    if (software_draws_too())
        sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                  page);
    if (gls.s_raster_ok) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const Rgb m = modulation();
        const Rgb cs[3] = {m, m, m};
        gpu_textured_triangle(xs, ys, us, vs, cs, page, clut_x, clut_y, gls.s_mod_raw, blend_code(),
                              nullptr, 1);
    }
    // Runs even when nothing was drawn on the GPU, so inputs meant for this triangle do not reach
    // the next.
    clear_triangle_inputs();
    return 1;
}

int glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int page, int raw) {
    draw_prologue();
    if (software_draws_too())
        sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                         clut_x, clut_y, page, raw);
    if (gls.s_raster_ok) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const Rgb cs[3] = {colour_word(c0), colour_word(c1), colour_word(c2)};
        const uint32_t shade[3] = {c0, c1, c2};
        // A raw texture ignores vertex colours, so its rows get no shade words and tex_row marks
        // them unshaded.
        gpu_textured_triangle(xs, ys, us, vs, cs, page, clut_x, clut_y, raw, blend_code(), nullptr,
                              1, raw ? nullptr : shade);
    }
    clear_triangle_inputs();
    return 1;
}

int glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int page) {
    draw_prologue();
    if (software_draws_too()) sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
    // One texel per pixel: u = 32 and w = 16 give ends 32 and 48, trimmed to 32 and 47. Empty
    // sizes are turned away only on the GPU side.
    if (gls.s_raster_ok && w >= 1 && h >= 1)
        gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, page, blend_code());
    return 1;
}

int glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int page) {
    draw_prologue();
    if (software_draws_too())
        sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
    // The ends come from the caller, so u1 may be below u0, and rect_axis then treats the sprite
    // as mirrored.
    if (gls.s_raster_ok && w >= 1 && h >= 1)
        gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page, blend_code());
    return 1;
}

}  // extern "C"
