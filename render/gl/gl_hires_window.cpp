// The high-resolution window's tiles: made on demand over the displayed
// columns, merged or added (at most four, never shrunk), filled from the
// colour target, cleared with fills, and read for the display.
#include <cstdio>
#include <cstring>

#include "render/gl/gl_hires.h"

// Keeps high-resolution copies of column ranges of VRAM, each a texture, depth-stencil buffer and
// framebuffer of full VRAM height at s_out_scale. hiw_ensure returns a tile that holds the wanted
// columns or has hiw_alloc_tile build one, which is filled from the colour target and older tiles
// before it replaces those it was merged from. Clears and display reads then find their place by
// subtracting the tile's x0. The queue is emptied before tiles are looked up, changed or read, so
// that earlier work is in them. Column ranges are half-open and in native pixels.
GlHiresState hiws;

namespace {

// Zero names are skipped and the record is zeroed afterwards, so a half-built tile may be passed,
// and a second call does nothing.
void delete_tile(GlHiresTile& t) {
    if (t.fbo) gl.p_glDeleteFramebuffers(1, &t.fbo);
    if (t.rb) gl.p_glDeleteRenderbuffers(1, &t.rb);
    if (t.tex) gl.p_glDeleteTextures(1, &t.tex);
    t = GlHiresTile{};
}

const char* plural(int n) { return n == 1 ? "" : "s"; }

unsigned long long budget_mib(void) { return (unsigned long long)(gls.s_vram_budget >> 20); }

// The GL objects of a tile; 0 (nothing left behind) on a GL error or an
// incomplete framebuffer.
int make_tile_objects(GlHiresTile& t, int w, int h) {
    // Old errors are dropped first, so that the checks below judge this allocation alone.
    gl_drain_errors();
    t.tex = gl_new_texture();
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    gl.p_glGenRenderbuffers(1, &t.rb);
    gl.p_glBindRenderbuffer(GL_RENDERBUFFER, t.rb);
    gl.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    gl.p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (gl_drain_errors() == GL_NO_ERROR && make_fbo(&t.fbo, t.tex, t.rb) &&
        gl_drain_errors() == GL_NO_ERROR)
        return 1;
    delete_tile(t);
    return 0;
}

// The colour target's columns, then what older tiles hold of them.
void fill_tile(const GlHiresTile& t) {
    const int s = gls.s_out_scale, hs = gls.s_hr_scale;
    const int w = (t.x1 - t.x0) * s, h = GL_VRAM_H * s;
    // A blit obeys the scissor test, and a leftover rectangle would cut the fill short.
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, gls.s_hr_fbo);
    gl.p_glBlitFramebuffer(t.x0 * hs, 0, t.x1 * hs, GL_VRAM_H * hs, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    // Older tiles go on top because they hold detail the colour target lacks. At scale 4, a new
    // tile [256, 640) takes [256, 320) from an old [0, 320): source pixels 1024 to 1280 land at 0
    // to 256. Only colour is copied; the caller rebuilds the stencil.
    for (int i = 0; i < hiws.s_hiw_n; ++i) {
        const GlHiresTile& o = hiws.s_hiw_t[i];
        const int a = t.x0 > o.x0 ? t.x0 : o.x0, b = t.x1 < o.x1 ? t.x1 : o.x1;
        if (a >= b) continue;
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        gl.p_glBlitFramebuffer((a - o.x0) * s, 0, (b - o.x0) * s, h, (a - t.x0) * s, 0,
                               (b - t.x0) * s, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

}  // namespace

// Also clears the logged flag, so a refusal is reported again after a reset.
void hiw_reset(void) {
    hiw_free_queue();
    hiws = GlHiresState{};
}

// Needs the GL context current. The queue is emptied while the tiles still exist, and the names
// are deleted before hiw_reset forgets them.
void hiw_release(void) {
    hiw_empty_queue();
    for (int i = 0; i < hiws.s_hiw_n; ++i) delete_tile(hiws.s_hiw_t[i]);
    if (hiws.s_hiw_scratch_fbo) gl.p_glDeleteFramebuffers(1, &hiws.s_hiw_scratch_fbo);
    if (hiws.s_hiw_scratch_tex) gl.p_glDeleteTextures(1, &hiws.s_hiw_scratch_tex);
    hiw_reset();
}

// Does nothing until the window is on and the colour target exists. On failure the names and size
// go back to 0, so a nonzero size means a usable framebuffer.
void hiw_make_scratch(void) {
    if (!gls.s_hiw || !gls.s_hr_fbo) return;
    hiws.s_hiw_scratch_tex = gl_new_texture();
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    if (make_fbo(&hiws.s_hiw_scratch_fbo, hiws.s_hiw_scratch_tex, 0)) {
        hiws.s_hiw_scratch_w = hiws.s_hiw_scratch_h = 64;
        return;
    }
    if (hiws.s_hiw_scratch_fbo) gl.p_glDeleteFramebuffers(1, &hiws.s_hiw_scratch_fbo);
    gl.p_glDeleteTextures(1, &hiws.s_hiw_scratch_tex);
    hiws.s_hiw_scratch_fbo = hiws.s_hiw_scratch_tex = 0;
    hiws.s_hiw_scratch_w = hiws.s_hiw_scratch_h = 0;
}

// One tile must hold the whole span: [0, 320) and [320, 640) together do not answer for [256,
// 384). The pointer goes into the tile array, and a later allocation may move or replace what it
// points to.
GlHiresTile* hiw_find(int x0, int x1) {
    for (int i = 0; i < hiws.s_hiw_n; ++i)
        if (hiws.s_hiw_t[i].x0 <= x0 && x1 <= hiws.s_hiw_t[i].x1) return &hiws.s_hiw_t[i];
    return nullptr;
}

// Bit i of mask marks tile i as replaced by the new one; its cost is left out and its slot freed.
// On any null return the existing tiles are unchanged.
GlHiresTile* hiw_alloc_tile(int x0, int x1, unsigned mask) {
    const int s = gls.s_out_scale > 1 ? gls.s_out_scale : 1;
    uint64_t cost = hiw_tile_cost(x0, x1);
    int kept = 0;
    for (int i = 0; i < hiws.s_hiw_n; ++i)
        if (!(mask & (1u << i))) {
            cost += hiw_tile_cost(hiws.s_hiw_t[i].x0, hiws.s_hiw_t[i].x1);
            ++kept;
        }
    if (kept >= GL_HIW_MAX_TILES) return nullptr;
    const int w = (x1 - x0) * s, h = GL_VRAM_H * s;
    const int dim = gls.s_gl_max_dim;
    if (dim > 0 && (w > h ? w : h) > dim) return nullptr;
    if (gls.s_vram_budget > 0 && cost > gls.s_vram_budget) return nullptr;

    GlHiresTile t{};
    t.x0 = x0;
    t.x1 = x1;
    if (!make_tile_objects(t, w, h)) {
        if (!hiws.s_hiw_refused_logged) {
            std::printf(
                "brantovex: GL high-resolution window %dx%d failed to allocate; that "
                "display presents at 1x\n",
                w, h);
            hiws.s_hiw_refused_logged = 1;
        }
        return nullptr;
    }
    // Has to come before the deletions below, since it reads the tiles about to be replaced.
    fill_tile(t);
    int n = 0;
    // Kept tiles slide down over the deleted ones. With three tiles and mask 2, tile 1 is deleted,
    // tile 2 moves to slot 1 and the new tile lands in slot 2.
    for (int i = 0; i < hiws.s_hiw_n; ++i) {
        if (mask & (1u << i))
            delete_tile(hiws.s_hiw_t[i]);
        else
            hiws.s_hiw_t[n++] = hiws.s_hiw_t[i];
    }
    // Wipes the stale copies left by the move, so that no two slots own the same GL names.
    for (int i = n; i < GL_HIW_MAX_TILES; ++i) hiws.s_hiw_t[i] = GlHiresTile{};
    hiws.s_hiw_t[n] = t;
    hiws.s_hiw_n = n + 1;
    ++hiws.s_hiw_grows;
    // The fill brought over colour alone, so the stencil has to be derived from it before masked
    // drawing.
    rebuild_target_stencil(t.fbo, w, h);
    std::printf(
        "brantovex: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d "
        "tile%s)\n",
        x0, x1, s, w, h, (unsigned long long)(hiw_tile_cost(x0, x1) >> 20), hiws.s_hiw_n,
        plural(hiws.s_hiw_n));
    return &hiws.s_hiw_t[n];
}

GlHiresTile* hiw_ensure(int x0, int x1) {
    if (!gls.s_hiw) return nullptr;
    if (x0 < 0) x0 = 0;
    if (x1 > GL_VRAM_W) x1 = GL_VRAM_W;
    if (x0 >= x1) return nullptr;
    hiw_empty_queue();
    if (GlHiresTile* t = hiw_find(x0, x1)) return t;
    // Widening to whole granules lets small shifts of the display reuse a tile. If the granule
    // were 64, [100, 420) would become [64, 448).
    const int e = x0 / GL_HIW_GRANULE * GL_HIW_GRANULE;
    const int f = (x1 + GL_HIW_GRANULE - 1) / GL_HIW_GRANULE * GL_HIW_GRANULE;
    const int n = hiws.s_hiw_n;
    GlHiresTile* made = nullptr;
    if (n == 0) {
        made = hiw_alloc_tile(e, f, 0);
    } else {
        int all0 = e, all1 = f, ov0 = e, ov1 = f;
        unsigned overlap = 0;
        for (int i = 0; i < n; ++i) {
            const GlHiresTile& t = hiws.s_hiw_t[i];
            if (t.x0 < all0) all0 = t.x0;
            if (t.x1 > all1) all1 = t.x1;
            // Tiles that merely touch do not count as overlapping.
            if (t.x0 < f && e < t.x1) {
                overlap |= 1u << i;
                if (t.x0 < ov0) ov0 = t.x0;
                if (t.x1 > ov1) ov1 = t.x1;
            }
        }
        const unsigned all = (1u << n) - 1;
        // Three tries, from widest to narrowest. With tiles [0, 320) and [640, 960) and a wanted
        // [256, 576): first [0, 960) replacing both, then [0, 576) replacing the first.
        made = hiw_alloc_tile(all0, all1, all);
        // With no overlap this would repeat the try below, and with every tile overlapping the one
        // above, so both cases are skipped.
        if (!made && overlap != 0 && overlap != all) made = hiw_alloc_tile(ov0, ov1, overlap);
        // Replaces nothing, so it needs a free slot and may leave tiles sharing columns.
        if (!made) made = hiw_alloc_tile(e, f, 0);
    }
    if (made) return made;
    if (!hiws.s_hiw_refused_logged) {
        std::printf(
            "brantovex: GL high-resolution window [%d,%d) at %dx does not fit beside %d "
            "tile%s (GPU limit %d, %llu MiB budget); that display presents at 1x\n",
            e, f, gls.s_out_scale, n, plural(n), gls.s_gl_max_dim, budget_mib());
        hiws.s_hiw_refused_logged = 1;
    }
    return nullptr;
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b) {
    if (!gls.s_hiw || hiws.s_hiw_n == 0 || w < 1 || h < 1) return;
    hiw_empty_queue();
    const int s = gls.s_out_scale;
    gl.p_glEnable(GL_SCISSOR_TEST);
    // glClear obeys the stencil write mask as well as the scissor, so a narrowed mask would leave
    // old bits behind.
    gl.p_glStencilMask(0xFF);
    gl.p_glClearColor(r, g, b, 0.0f);
    gl.p_glClearStencil(0);
    for (int i = 0; i < hiws.s_hiw_n; ++i) {
        const GlHiresTile& t = hiws.s_hiw_t[i];
        // For x = 300, w = 100 and a tile [320, 640), the columns are [320, 400); at scale 4 the
        // scissor starts at 0 and is 320 wide.
        const int a = x > t.x0 ? x : t.x0, c = x + w < t.x1 ? x + w : t.x1;
        if (a >= c) continue;
        gl.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        gl.p_glViewport(0, 0, (t.x1 - t.x0) * s, GL_VRAM_H * s);
        gl.p_glScissor((a - t.x0) * s, y * s, (c - a) * s, h * s);
        gl.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    gl_restore_draw_state();
}

void hiw_capture_size(int w, int h, int force43, int* ow, int* oh) {
    *ow = w;
    *oh = h;
    if (!gls.s_hiw || !gls.s_win) return;
    int wx = 0, wy = 0, ww = 0, wh = 0;
    sdlc_window_geometry(gls.s_win, &wx, &wy, &ww, &wh);
    if (ww <= 0 || wh <= 0) return;
    // The picture as the presenter fits it: a capture at the internal scale
    // never holds more pixels than the window shows.
    int fit[4] = {0, 0, 0, 0};
    gl_present_fit(ww, wh, force43, fit);
    const int fw = fit[2], fh = fit[3];
    if (fw <= 0 || fh <= 0) return;
    // Total pixels are compared, not sides: 2560 x 1920 gives way to a fitted 1440 x 1080. Without
    // a window or a valid fit the size passed in stands.
    if (uint64_t(fw) * uint64_t(fh) < uint64_t(w) * uint64_t(h)) {
        *ow = fw;
        *oh = fh;
    }
}

extern "C" int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* dst,
                                              int capacity, int* out_w, int* out_h) {
    const int s = gls.s_out_scale;
    if (!gls.s_raster_ok || !gls.s_ctx || !dst || w <= 0 || h <= 0 || x < 0 || y < 0 ||
        x + w > GL_VRAM_W || y + h > GL_VRAM_H)
        return 0;
    // Capacity counts pixels, not bytes. A 320 x 240 area at scale 4 needs 1228800, and a smaller
    // buffer is refused before anything is written.
    const int64_t pixels = int64_t(w) * s * int64_t(h) * s;
    if (capacity < 0 || int64_t(capacity) < pixels) return 0;
    // Batched draws and pending uploads must land first, or the picture read would lack them.
    flush_batches();
    flush_cpu_upload();
    GLuint fbo = gls.s_hr_fbo;
    int col = x * s;
    if (gls.s_hiw) {
        if (hiws.s_hiw_n == 0) {
            hiw_empty_queue();
            return 0;
        }
        hiw_empty_queue();
        const GlHiresTile* t = hiw_find(x, x + w);
        // No fallback to the 1x target: the caller gets 0 and dst stays untouched.
        if (!t) return 0;
        fbo = t->fbo;
        col = (x - t->x0) * s;
    }
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.p_glReadPixels(col, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Overwrites the alpha read from the target, so the picture comes out opaque.
    for (int64_t i = 0; i < pixels; ++i) dst[i] |= 0xFF000000u;
    if (out_w) *out_w = w * s;
    if (out_h) *out_h = h * s;
    return int(pixels);
}
