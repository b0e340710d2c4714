// The native-wide surfaces: their slots, keyed by framebuffer base and never
// evicted; the geometry and view; clears of rows and margins; the centre
// refreshed from the colour target; and reading them back.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/gl/gl_hires.h"
#include "render/gl/gl_projected.h"
#include "render/gl/gl_wide.h"
#include "render/widescreen/ws_tags.h"

// The values go by position: the single 1 falls on s_wide_fast, so the fast path starts on. A
// member inserted before it would move that 1. The omitted s_wide_centre_direct is zeroed.
GlWideState wides = {{}, {}, {}, 0, 0, 0, 0, 1, 0, 0};

namespace {

bool ready(void) { return gls.s_ctx && gls.s_raster_ok; }

// Each name is tested separately because wide_fbo_for also calls this for a slot that is only
// partly made. The centre mark is cleared too, or the next surface in this slot would go without
// its centre blit.
void delete_slot(int i) {
    if (wides.s_wide_fbo[i]) gl.p_glDeleteFramebuffers(1, &wides.s_wide_fbo[i]);
    if (wides.s_wide_rb[i]) gl.p_glDeleteRenderbuffers(1, &wides.s_wide_rb[i]);
    if (wides.s_wide_tex[i]) gl.p_glDeleteTextures(1, &wides.s_wide_tex[i]);
    wides.s_wide_fbo[i] = wides.s_wide_rb[i] = wides.s_wide_tex[i] = 0;
    wides.s_wide_centre_direct[i] = 0;
    gls.s_wide_base[i] = -1;
}

// Free slots hold 0, so a framebuffer of 0 has to be ruled out before the comparison.
int slot_of_fbo(GLuint fbo) {
    for (int i = 0; i < GL_WIDE_SLOTS; ++i)
        if (fbo && wides.s_wide_fbo[i] == fbo) return i;
    return -1;
}

// Rows [y, y + h) of a surface at the internal scale; false when empty.
bool scaled_rows(int y, int h, int* r0, int* r1) {
    // The end row is exclusive and both ends are cut to the surface: y -8 with h 24 at scale 2
    // gives 0 to 32.
    const int s = gls.s_out_scale;
    *r0 = y * s > 0 ? y * s : 0;
    *r1 = (y + h) * s < GL_VRAM_H * s ? (y + h) * s : GL_VRAM_H * s;
    return *r0 < *r1;
}

// Colour channels of a 16-bit word over 31, alpha and stencil from bit 15.
void clear_state(uint16_t c) {
    gl.p_glClearColor(float(c & 31) / 31.0f, float((c >> 5) & 31) / 31.0f,
                      float((c >> 10) & 31) / 31.0f, (c & 0x8000) ? 1.0f : 0.0f);
    // A stencil clear obeys the write mask, so bits masked off by an earlier draw would otherwise
    // survive it.
    gl.p_glStencilMask(0xFF);
    gl.p_glClearStencil((c & 0x8000) ? 1 : 0);
}

// Takes scaled pixels with exclusive ends. The box limits the clear only while the scissor test is
// on, which bind_surface sees to; glClear takes no notice of the viewport.
void clear_box(int x0, int x1, int r0, int r1) {
    gl.p_glScissor(x0, r0, x1 - x0, r1 - r0);
    gl.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void bind_surface(GLuint fbo) {
    const int s = gls.s_out_scale;
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.p_glViewport(0, 0, gls.g_wide_w * s, GL_VRAM_H * s);
    gl.p_glEnable(GL_SCISSOR_TEST);
}

void unbind_surface(void) {
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Rows of a surface as 32-bit pixels, alpha 255; the pixel count or 0.
int read_surface(GLuint fbo, uint32_t* dst, size_t pitch_px, int r0, int rows) {
    const int width = gls.g_wide_w * gls.s_out_scale;
    std::vector<uint32_t> tmp;
    try {
        // The pixels go through a buffer without gaps because the caller's rows may be longer than
        // the picture. If the allocation fails, nothing is written and the result is 0.
        tmp.resize(size_t(width) * size_t(rows));
    } catch (...) {
        return 0;
    }
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.p_glReadPixels(0, r0, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, tmp.data());
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Rows are copied in the order GL returns them, without a flip. The surface's alpha holds the
    // mask bit, so it is replaced by 255 to give opaque pixels.
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width; ++x)
            dst[size_t(r) * pitch_px + size_t(x)] =
                tmp[size_t(r) * size_t(width) + size_t(x)] | 0xFF000000u;
    return width * rows;
}

int gcd(int a, int b) {
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

GLuint pass_wide_fbo_for(int base) {
    for (int i = 0; i < GL_WIDE_SLOTS; ++i)
        if (wides.s_wide_fbo[i] && gls.s_wide_base[i] == base) return wides.s_wide_fbo[i];
    return 0;
}

// A new surface takes the first free slot. Slots are not reused for another base, so once all are
// taken a further base gets 0 until wide_free_all.
GLuint wide_fbo_for(int base) {
    if (gls.g_wide_w <= 0) return 0;
    if (GLuint fbo = pass_wide_fbo_for(base)) return fbo;
    const int s = gls.s_out_scale, w = gls.g_wide_w * s, h = GL_VRAM_H * s;
    const int dim = gls.s_gl_max_dim;
    // Both sides are checked in scaled pixels: 854 columns at 10x need 8540, too many for a limit
    // of 8192. The message is printed once, until glb_wide_configure sets another width.
    if (dim > 0 && (w > dim || h > dim)) {
        if (!wides.s_wide_refused_logged) {
            std::printf(
                "brantovex: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; "
                "presenting 4:3\n",
                w, h, s, dim);
            wides.s_wide_refused_logged = 1;
        }
        return 0;
    }
    int slot = -1;
    for (int i = 0; i < GL_WIDE_SLOTS && slot < 0; ++i)
        if (!wides.s_wide_fbo[i]) slot = i;
    if (slot < 0) return 0;
    // Errors left by earlier calls are discarded, so that the check after the allocation reports
    // only this surface's own.
    gl_drain_errors();
    wides.s_wide_tex[slot] = gl_new_texture();
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.p_glBindTexture(GL_TEXTURE_2D, 0);
    gl.p_glGenRenderbuffers(1, &wides.s_wide_rb[slot]);
    gl.p_glBindRenderbuffer(GL_RENDERBUFFER, wides.s_wide_rb[slot]);
    gl.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    gl.p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The framebuffer is tried only when both allocations succeeded; either failure releases
    // whatever the slot already holds.
    if (gl_drain_errors() != GL_NO_ERROR ||
        !make_fbo(&wides.s_wide_fbo[slot], wides.s_wide_tex[slot], wides.s_wide_rb[slot])) {
        delete_slot(slot);
        return 0;
    }
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, wides.s_wide_fbo[slot]);
    // New storage has undefined contents, and a scissor left on would confine the clear to part of
    // it.
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.p_glStencilMask(0xFF);
    gl.p_glClearStencil(0);
    gl.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gls.s_wide_base[slot] = base;
    return wides.s_wide_fbo[slot];
}

void wide_free_all(void) {
    for (int i = 0; i < GL_WIDE_SLOTS; ++i) delete_slot(i);
    // The current target may name a framebuffer that was just deleted, so drawing must not find it
    // again.
    gls.g_wide_cur = 0;
}

int wide_centre_direct(GLuint fbo) {
    const int slot = slot_of_fbo(fbo);
    return slot >= 0 && wides.s_wide_centre_direct[slot];
}

void wide_centre_presented(GLuint fbo) {
    const int slot = slot_of_fbo(fbo);
    if (slot >= 0) wides.s_wide_centre_direct[slot] = 0;
}

// Copies the band from a window tile that covers all of it, or else from the colour target and
// then from whatever parts the tiles hold. Only colour is copied, so the surface's stencil stays
// as it was. When the fast path is off or the view is enabled, batches are not held back from the
// surface and there is nothing to bring over.
void wide_blit_center(GLuint fbo, int base) {
    const int c = gls.g_wide_w - 2 * gls.g_wide_off;
    if (!wides.s_wide_fast || gpu_ws_background_requires_full_composite() || wides.view_enabled ||
        gls.g_wide_w < 1 || c <= 0 || wide_centre_direct(fbo))
        return;
    const int s = gls.s_out_scale, hs = gls.s_hr_scale, off = gls.g_wide_off;
    // The scissor also cuts blits, so one left from a batch would lose part of the band. The test
    // stays off on return, with both framebuffer bindings at 0.
    gl.p_glDisable(GL_SCISSOR_TEST);
    // Native column v of the band goes to surface column (v + off - base) * s.
    const auto from_tile = [&](const GlHiresTile& t) {
        // The overlap of band and tile. Base 320, a band of 320, offset 53 and a tile over 256 to
        // 512 at scale 2 share columns 320 to 512: pixels 128 to 512 of the tile go to 106 to 490
        // of the surface.
        const int a = base > t.x0 ? base : t.x0, b = base + c < t.x1 ? base + c : t.x1;
        if (a >= b) return;
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
        gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        gl.p_glBlitFramebuffer((a - t.x0) * s, 0, (b - t.x0) * s, GL_VRAM_H * s,
                               (a + off - base) * s, 0, (b + off - base) * s, GL_VRAM_H * s,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
    };
    const GlHiresTile* t = gls.s_hiw ? hiw_ensure(base, base + c) : nullptr;
    if (t) {
        from_tile(*t);
    } else {
        gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, gls.s_hr_fbo);
        gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        // The colour target has its own scale, so the blit resizes whenever hs and s differ.
        gl.p_glBlitFramebuffer(base * hs, 0, (base + c) * hs, GL_VRAM_H * hs, off * s, 0,
                               (off + c) * s, GL_VRAM_H * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // No tile covers the whole band: what the tiles hold of it is still
        // at the internal scale, over the 1x picture.
        if (gls.s_hiw)
            for (int i = 0; i < hiws.s_hiw_n; ++i) from_tile(hiws.s_hiw_t[i]);
    }
    gl.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void glb_wide_configure(int width, int offset) {
    if (!ready()) return;
    // Collected batches and queued commands belong to the old geometry and may refer to surfaces
    // about to be deleted, so they are drawn first.
    flush_batches();
    hiw_empty_queue();
    if (width < 1) {
        wide_free_all();
        gls.g_wide_w = gls.g_wide_off = 0;
        return;
    }
    // The width fixes the texture size, so changing it discards the surfaces; wide_fbo_for makes
    // new ones on demand. A change of offset alone keeps them.
    if (width != gls.g_wide_w) {
        wide_free_all();
        wides.s_wide_refused_logged = 0;
    }
    gls.g_wide_w = width;
    gls.g_wide_off = offset;
}

void glb_wide_set_view(int enabled, int shift, int left, int right) {
    // A disabled view is reduced to zeros, so that disabling it again matches the stored state and
    // returns without a flush.
    if (!enabled) shift = left = right = 0;
    enabled = enabled ? 1 : 0;
    if (enabled == wides.view_enabled && shift == gls.view_shift && left == wides.view_pad_left &&
        right == wides.view_pad_right)
        return;
    // Collected batches must still be drawn with the old shift and padding.
    flush_batches();
    wides.view_enabled = enabled;
    gls.view_shift = shift;
    wides.view_pad_left = left;
    wides.view_pad_right = right;
}

// The surface is GPU memory: the slot never hands the software rasteriser a
// surface to draw into.
uint16_t* glb_wide_set_target(int base) {
    if (!ready()) {
        gls.g_wide_cur = 0;
        return nullptr;
    }
    flush_batches();
    // When no surface can be had this is 0, and later batches are offered to the window's tiles
    // only.
    gls.g_wide_cur = int(wide_fbo_for(base));
    gls.g_wide_cur_base = base;
    return nullptr;
}

void glb_wide_disable_target(void) {
    flush_batches();
    gls.g_wide_cur = 0;
}

void glb_wide_clear(int base, int y, int h, uint16_t colour) {
    if (!ready() || gls.s_ws_ablate == 1) return;
    flush_tex_batch();
    // Drawing still waiting must land before the clear, or it would reappear on top of it.
    hiw_empty_queue();
    const GLuint fbo = wide_fbo_for(base);
    int r0, r1;
    if (!fbo || !scaled_rows(y, h, &r0, &r1)) return;
    bind_surface(fbo);
    clear_state(colour);
    clear_box(0, gls.g_wide_w * gls.s_out_scale, r0, r1);
    unbind_surface();
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
    if (!ready() || gls.s_ws_ablate == 1 || gls.g_wide_off <= 0) return;
    flush_batches();
    hiw_empty_queue();
    const GLuint fbo = wide_fbo_for(base);
    const int s = gls.s_out_scale, off = gls.g_wide_off, w = gls.g_wide_w;
    int r0, r1;
    // Margins that meet or overlap leave no centre between them, and nothing is cleared.
    if (!fbo || !scaled_rows(y, h, &r0, &r1) || 2 * off * s >= w * s) return;
    bind_surface(fbo);
    clear_state(colour);
    // Bit 0 of sides is the left margin, bit 1 the right. A surface of 426 with offset 53 at scale
    // 2 clears pixels 0 to 106 and 746 to 852.
    if (sides & 1) clear_box(0, off * s, r0, r1);
    if (sides & 2) clear_box((w - off) * s, w * s, r0, r1);
    unbind_surface();
}

// Returns the number of pixels written, or 0. The pitch is in bytes and must hold a whole scaled
// row: 426 columns at scale 2 need 3408.
int glb_render_wide_display(uint32_t* dst, int pitch, int base, int y, int rows) {
    if (!ready() || !dst || gls.g_wide_w <= 0 || pitch < 4) return 0;
    const GLuint fbo = pass_wide_fbo_for(base);
    if (!fbo) return 0;
    // The order matters: batches, uploads and queued commands must all have landed before the
    // centre blit, which would otherwise copy an unfinished picture.
    flush_batches();
    flush_cpu_upload();
    hiw_empty_queue();
    wide_blit_center(fbo, base);
    gl.p_glFinish();
    const int s = gls.s_out_scale;
    const int r0 = y * s > 0 ? y * s : 0;
    int n = rows * s;
    if (r0 + n > GL_VRAM_H * s) n = GL_VRAM_H * s - r0;
    if (n <= 0 || size_t(pitch) / 4 < size_t(gls.g_wide_w * s)) return 0;
    // The frontend shows what it reads here.
    wide_centre_presented(fbo);
    return read_surface(fbo, dst, size_t(pitch) / 4, r0, n);
}

// Unlike glb_render_wide_display this does not end the direct centre, so a dump in mid-frame does
// not change how the rest of the frame is drawn.
int glb_wide_dump_full(uint32_t* dst, uint32_t capacity, int* w, int* h, int base) {
    if (!ready() || !dst || gls.g_wide_w <= 0) return 0;
    const GLuint fbo = pass_wide_fbo_for(base);
    if (!fbo) return 0;
    flush_tex_batch();
    flush_cpu_upload();
    hiw_empty_queue();
    wide_blit_center(fbo, base);
    const int width = gls.g_wide_w * gls.s_out_scale;
    int height = GL_VRAM_H * gls.s_out_scale;
    // Capacity counts pixels, and 0 sets no limit. Too small a buffer gets whole rows only: 85200
    // pixels at a width of 852 hold 100.
    if (capacity > 0 && uint64_t(capacity) < uint64_t(width) * uint64_t(height))
        height = int(capacity / uint32_t(width));
    if (height <= 0) return 0;
    if (w) *w = width;
    if (h) *h = height;
    return read_surface(fbo, dst, size_t(width), 0, height);
}

void gl_renderer_set_wide_fast(int on) { wides.s_wide_fast = on ? 1 : 0; }
int gl_renderer_get_wide_fast(void) { return wides.s_wide_fast; }
// Values outside 0 to 3 become 0, normal drawing. 1 keeps batches and clears off the surface, 2
// makes the state changes for a batch without drawing it, and 3 leaves out the switch of
// framebuffer.
void gl_renderer_set_ws_ablate(int value) { gls.s_ws_ablate = value >= 0 && value < 4 ? value : 0; }
int gl_renderer_get_ws_ablate(void) { return gls.s_ws_ablate; }

void gl_renderer_note_wide_triangle_recovery(int flag) {
    if (flag && ready() && gls.g_wide_cur) ++wides.s_wide_triangle_recovery_count;
}
uint64_t gl_renderer_wide_triangle_recovery_count(void) {
    return wides.s_wide_triangle_recovery_count;
}

// Returns 0 and leaves the aspect untouched when it already fits or cannot be judged.
int gl_fit_wide_aspect(int dw, int* num, int* den) {
    const int dim = gls.s_gl_max_dim;
    if (!ready() || dim <= 0 || dw <= 0 || !num || !den) return 0;
    const int s = gls.s_out_scale > 1 ? gls.s_out_scale : 1;
    // The widest surface in native columns. If even the height exceeds the limit it becomes 1,
    // which ends in 4:3 below.
    const int m = GL_VRAM_H * s > dim ? 1 : (dim / s > 1 ? dim / s : 1);
    int g = dw;
    // The width the aspect asks for, each margin rounded to whole columns: 320 at 16:9 gives
    // margins of 53 and a width of 426. Aspects up to 4:3 add none.
    if (*num > 0 && *den > 0 && 3 * *num > 4 * *den)
        g = dw + 2 * ((4 * *den + dw * (3 * *num - 4 * *den)) / (8 * *den));
    if (g <= m) return 0;
    // One column is held back because the margins round. For 320 columns and a limit of 401, an
    // aspect made from 401 would ask for 402, while 400 gives 5:3 and asks for exactly 400.
    const int m1 = m - 1;
    if (dw < m1) {
        const int a = 4 * m1, b = 3 * dw, d = gcd(a, b);
        *num = a / d;
        *den = b / d;
    } else {
        *num = 4;
        *den = 3;
    }
    return 1;
}
