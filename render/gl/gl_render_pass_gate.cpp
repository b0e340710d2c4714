// The render-pass write gate: while a pass runs, a VRAM write outside the
// pass rectangle is saved into the undo journal before it lands (host
// words, colour with stencil, raw words) or refused. Also the image and
// blit helpers the pass files share.
#include <cstdio>

#include "render/gl/gl_render_pass_internal.h"

namespace {

// Saves (x, y, w, h), clipped to VRAM, as journal entry n.
int journal_entry(int x, int y, int w, int h) {
    // The journal's count before the add is the index of the entry about to be made, so the images
    // in s_pj and the host words in s_pj_cpu share one number.
    const int n = pss.s_pj_cpu.count, s = gls.s_hr_scale;
    if (n < 0 || n >= RENDER_PASS_JOURNAL_MAX) return 0;
    GlPassJournalImages& e = pss.s_pj[n];
    int cw = int(e.color_w), ch = int(e.color_h), rw = int(e.raw_w), rh = int(e.raw_h);
    // Both images are made before anything is saved, so a failed allocation refuses the write with
    // the journal still unchanged. At scale 4 a 64x32 piece takes a 256x128 colour image and a
    // 64x32 raw one.
    const int made = pass_make_color_fbo(&e.color_tex, &e.color_rb, &e.color_fbo, &cw, &ch, w * s,
                                         h * s, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE) &&
                     pass_make_color_fbo(&e.raw_tex, nullptr, &e.raw_fbo, &rw, &rh, w, h, GL_R16UI,
                                         GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    e.color_w = uint32_t(cw), e.color_h = uint32_t(ch), e.raw_w = uint32_t(rw),
    e.raw_h = uint32_t(rh);
    if (!made) return 0;
    // Queued draws and uploads belong to the time before this write, so they go out first;
    // otherwise the saved copy would lack them and a rollback would lose them.
    flush_batches();
    if (gls.s_up_nrects > 0) flush_cpu_upload();
    // The add must answer n, the entry whose images were just prepared; any other answer refuses
    // the write.
    if (render_pass_journal_add(&pss.s_pj_cpu, gls.s_vram, GL_VRAM_W, x, y, w, h) != n) return 0;
    pass_blit(gls.s_hr_fbo, e.color_fbo, x * s, y * s, 0, 0, w * s, h * s,
              GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(gls.s_raw_fbo, e.raw_fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    ++pss.s_pj_total;
    return 1;
}

// One piece of a write that does not wrap: 1 when it may land.
int gate_piece(const char* word, int x, int y, int w, int h) {
    int32_t cx = x, cy = y, cw = w, ch = h;
    // Policy 0 lets the piece land as it is, 1 lets it land once it is saved, and anything else
    // refuses it. The rectangle goes in by address, and what comes back is what gets journalled.
    const int policy =
        render_pass_vram_policy(&pss.s_pj_cpu, pss.s_pass_x, pss.s_pass_y, pss.s_pass_w,
                                pss.s_pass_h, GL_VRAM_W, GL_VRAM_H, 1, &cx, &cy, &cw, &ch);
    if (policy == 0 || (policy == 1 && journal_entry(cx, cy, cw, ch))) return 1;
    // Only the first eight refusals are printed, while the count goes on.
    if (pss.s_pass_leaks < 8)
        std::fprintf(stderr, "brantovex: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n",
                     word, int(cx), int(cy), int(cw), int(ch), pss.s_pass_x, pss.s_pass_y,
                     pss.s_pass_w, pss.s_pass_h);
    ++pss.s_pass_leaks;
    return 0;
}

}  // namespace

// Answers 1 when the caller may write and 0 when it must drop the whole write. Outside a pass
// nothing is journalled.
int pass_write_gate(const char* word, int x, int y, int w, int h) {
    if (!gls.s_pass_active) return 1;
    // The writers wrap at column 1,024 and row 512, so the journal saves
    // every piece a write lands in, not only the piece before the edge.
    if (w <= 0 || h <= 0) return 1;
    x &= GL_VRAM_W - 1, y &= GL_VRAM_H - 1;
    w = w < GL_VRAM_W ? w : GL_VRAM_W, h = h < GL_VRAM_H ? h : GL_VRAM_H;
    // A write at x 1,000 of width 100 splits into 24 columns from 1,000 and 76 from 0. With both
    // edges crossed there are four pieces, and a piece of zero size is skipped below.
    const int w0 = x + w > GL_VRAM_W ? GL_VRAM_W - x : w,
              h0 = y + h > GL_VRAM_H ? GL_VRAM_H - y : h;
    const int xs[2] = {x, 0}, ws[2] = {w0, w - w0}, ys[2] = {y, 0}, hs[2] = {h0, h - h0};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            if (ws[i] > 0 && hs[j] > 0 && !gate_piece(word, xs[i], ys[j], ws[i], hs[j])) return 0;
    return 1;
}

// The size slots double as the mark of a finished image: they are zeroed before the rebuild and
// set only once the framebuffer is made, so a failed attempt is built anew on the next call.
int pass_make_color_fbo(GLuint* tex, GLuint* rb, GLuint* fbo, int* w_slot, int* h_slot, int w,
                        int h, GLenum internal, GLenum format, GLenum type) {
    if (*fbo && *w_slot == w && *h_slot == h) return 1;
    if (*fbo) gl.p_glDeleteFramebuffers(1, fbo);
    if (*tex) gl.p_glDeleteTextures(1, tex);
    if (rb && *rb) gl.p_glDeleteRenderbuffers(1, rb);
    *fbo = *tex = 0;
    if (rb) *rb = 0;
    *w_slot = *h_slot = 0;
    ++pss.s_pass_allocs;
    *tex = gl_new_texture();
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, format, type, nullptr);
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    if (rb) {
        gl.p_glGenRenderbuffers(1, rb);
        gl.p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
        gl.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        gl.p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    if (!*tex || !make_fbo(fbo, *tex, rb ? *rb : 0)) return 0;
    *w_slot = w, *h_slot = h;
    return 1;
}

void pass_blit(GLuint read_fbo, GLuint draw_fbo, int sx, int sy, int dx, int dy, int w, int h,
               GLbitfield mask) {
    // The scissor test would clip the blit to the last draw area. It stays off afterwards, so
    // later drawing must set it again.
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo);
    gl.p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// One framebuffer serves every texture, so the result holds only until the next call attaches
// another.
GLuint pass_tex_fbo(GLuint tex) {
    if (!pss.s_pass_tex_fbo) gl.p_glGenFramebuffers(1, &pss.s_pass_tex_fbo);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, pss.s_pass_tex_fbo);
    gl.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    const GLenum status = gl.p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return status == GL_FRAMEBUFFER_COMPLETE ? pss.s_pass_tex_fbo : 0;
}

// Intersects the rectangle with the pass, x2 and y2 being exclusive. Without overlap the result
// has x2 <= x1 or y2 <= y1.
void pass_clip(int* x1, int* y1, int* x2, int* y2) {
    const int px2 = pss.s_pass_x + pss.s_pass_w, py2 = pss.s_pass_y + pss.s_pass_h;
    *x1 = *x1 > pss.s_pass_x ? *x1 : pss.s_pass_x;
    *y1 = *y1 > pss.s_pass_y ? *y1 : pss.s_pass_y;
    *x2 = *x2 < px2 ? *x2 : px2;
    *y2 = *y2 < py2 ? *y2 : py2;
}
