// The three VRAM copies kept consistent: the host copy, the raw 16-bit
// target and the colour target at scale hs. Host writes queue rectangles;
// the queue reaches both targets at the next flush; drawn regions are packed
// back into the raw target and read into the host copy when the CPU side
// needs them.
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "netplay/netplay_inactive.h"
#include "platform/perf_counter.h"
#include "render/gl/gl_hires.h"
#include "render/gl/gl_internal.h"
#include "render/gl/gl_interp_internal.h"
#include "runtime/gpu/gpu.h"

// Moves VRAM contents between the host copy and the two GPU targets, and keeps track of which copy
// is behind. Host writes wait in gls.s_up_rects until flush_cpu_upload; GPU drawing grows
// gls.s_pack_dirty until pack_flush, and gls.s_cpu_dirty until ensure_cpu. A readback must go
// through batches, uploads, pack and read in that order. While the display is in 24-bit mode the
// policy functions keep the host copy in charge, and a ring of records and a map of dirty tiles
// follow the changes.
GlCoherencyRecord s_coh_ring[GL_COH_RING];

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// PSX_RUNTIME_PERF_DIAG, read once.
bool perf_diag_on(void) {
    // -1 means not read yet, so a later change of the environment has no effect. Unset, empty or
    // starting with 0 means off.
    static int cached = -1;
    if (cached < 0) {
        const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG");
        cached = (v && *v && *v != '0') ? 1 : 0;
    }
    return cached == 1;
}

// Returns 0 when off, so the timer is not called and the differences come to 0.
uint64_t perf_now(bool on) { return on ? psx_perf_counter() : 0; }

// Forgets a pending readback without doing it. The flag and the box go together, because a flag
// without a box makes ensure_cpu read the whole of VRAM.
void clear_gpu_dirty(void) {
    gls.s_gpu_dirty = 0;
    gls.s_cpu_dirty.valid = 0;
}

// Host words stay authoritative in dual raster, while 24-bit frames are
// kept off the GPU and during network play.
bool host_is_authority(void) {
    return gls.s_cpu_auth_dual || gls.s_depth24_skip_up || psx_netplay_active();
}

// The tile columns of pixel columns x0 ... x1 (inside VRAM) as mask bits.
uint64_t tile_bits(int x0, int x1) {
    const int t0 = x0 >> 4, t1 = x1 >> 4;
    // Shifting a 64-bit value by 64 is undefined, so the full width is a case of its own. Columns
    // 20 to 50 are tiles 1 to 3: (1 << 3) - 1 = 7, moved up by 1, gives 14.
    return (t1 - t0 == 63 ? ~0ull : ((1ull << (t1 - t0 + 1)) - 1)) << t0;
}

void mark_tiles(int x0, int y0, int x1, int y1) {
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > GL_VRAM_W - 1 ? GL_VRAM_W - 1 : x1;
    y1 = y1 > GL_VRAM_H - 1 ? GL_VRAM_H - 1 : y1;
    if (x1 < x0 || y1 < y0) return;
    const uint64_t bits = tile_bits(x0, x1);
    for (int ty = y0 >> 4; ty <= y1 >> 4; ++ty) gls.s_present_dirty[ty] |= bits;
    ++gls.s_probe_dirty_marks;
}

// One word as RGBA8 bytes R, G, B, A; the low three bits of each channel
// stay 0, so 31 becomes 248.
inline uint32_t word_rgba8(uint32_t v) {
    // Each shift places five bits at the top of their byte: green goes from bit 5 to bit 11 and
    // blue from 10 to 19. The word 0x801F becomes 0xFF0000F8.
    return ((v & 31u) << 3) | (((v >> 5) & 31u) << 11) | (((v >> 10) & 31u) << 19) |
           ((v & 0x8000u) ? 0xFF000000u : 0u);
}

// Rows of w host words to RGBA8, 8 words at a time.
void convert_rows(const uint16_t* src, int w, int h, uint8_t* out) {
    for (int y = 0; y < h; ++y) {
        // The source steps by a full VRAM row while the output is packed at w pixels, which is the
        // layout flush_cpu_upload hands to GL.
        const uint16_t* s = src + size_t(y) * GL_VRAM_W;
        uint32_t* d = reinterpret_cast<uint32_t*>(out) + size_t(y) * size_t(w);
        int x = 0;
        for (; x + 8 <= w; x += 8)
            for (int k = 0; k < 8; ++k) d[x + k] = word_rgba8(s[x + k]);
        // Finishes the columns left over from the blocks of eight: a width of 20 takes two blocks
        // and then four words.
        for (; x < w; ++x) d[x] = word_rgba8(s[x]);
    }
}

// The two stencil passes of one uploaded rectangle: alpha and stencil both
// take each word's mask bit.
void blit_rect(const GlUploadRect& r) {
    const int hs = gls.s_hr_scale;
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    // The scissor is in scaled target pixels, while the vertices below stay in VRAM words. The
    // caller must already have bound the target, the program and the vertex array and set the
    // stencil to replace.
    gl.p_glScissor(hs * r.x0, hs * r.y0, hs * w, hs * h);
    const float x0 = float(r.x0), y0 = float(r.y0), x1 = float(r.x1 + 1), y1 = float(r.y1 + 1);
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, gls.s_blit_vbo);
    gl.p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    gl.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (int pass = 1; pass <= 2; ++pass) {
        gl.p_glUniform1i(gls.blit_u.u_stp_pass, pass);
        // Pass 1 writes stencil 0 and pass 2 writes 1, matching the two values of the mask bit.
        gl.p_glStencilFunc(GL_ALWAYS, pass - 1, 0xFF);
        gl.p_glDrawArrays(GL_TRIANGLES, 0, 6);
    }
}

// Reads words from the raw target, which must have been packed first. A row_length of 0 packs the
// output at w words a row; GL_VRAM_W writes into place inside a full VRAM image.
void read_raw(int x, int y, int w, int h, uint16_t* out, int row_length) {
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_raw_fbo);
    // Rows are padded to the pack alignment. Three words take 6 bytes, which the default of 4
    // would stretch to 8.
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    gl.p_glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    gl.p_glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    gl.p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool gpu_ready_with_context(void) { return gls.s_raster_ok && gls.s_ctx; }

// The displayed width in 16-bit words of a 24-bit picture.
int depth24_words(const GpuDisplayInfo& d) {
    // Three bytes a pixel, two bytes a word, rounded up: 320 pixels take 480 words and 321 take
    // 482. The result is at least 8.
    const int w = int((d.width * 3 + 1) >> 1);
    return w > 8 ? w : 8;
}

// The skipped band cleared in every GPU copy, so that nothing of the
// movie's words survives there once the display leaves 24-bit mode.
void clear_skip_band(void) {
    const GlVramRegion b = gls.s_d24_skip_fb;
    const int hs = gls.s_hr_scale;
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_hr_fbo);
    gl.p_glDisable(GL_BLEND);
    gl.p_glDisable(GL_STENCIL_TEST);
    gl.p_glEnable(GL_SCISSOR_TEST);
    // A clear obeys the stencil write mask and the scissor, so the mask is opened and the box set
    // before it.
    gl.p_glStencilMask(0xFF);
    gl.p_glScissor(hs * b.x0, hs * b.y0, hs * (b.x1 - b.x0 + 1), hs * (b.y1 - b.y0 + 1));
    gl.p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.p_glClearStencil(0);
    gl.p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const int x0 = clampi(b.x0, 0, GL_VRAM_W - 1), y0 = clampi(b.y0, 0, GL_VRAM_H - 1);
    const int x1 = clampi(b.x1, 0, GL_VRAM_W - 1), y1 = clampi(b.y1, 0, GL_VRAM_H - 1);
    // Tests the unclamped band, because clamping would turn one wholly outside VRAM into a strip
    // along the edge.
    if (b.x1 < 0 || b.y1 < 0 || b.x0 > GL_VRAM_W - 1 || b.y0 > GL_VRAM_H - 1 || x1 < x0 ||
        y1 < y0) {
        if (!gls.s_cpu_auth_dual) gls.s_gpu_dirty = 1;
        return;
    }
    // The raw target is an integer buffer: zero words from the conversion
    // buffer, which holds at least 1,024 x 512 of them.
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    std::memset(gls.s_conv, 0, size_t(w) * size_t(h) * 2);
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, gls.s_raw_tex);
    gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    gl.p_glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                         gls.s_conv);
    gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Marks the cleared band as changed, so that outside dual raster the next readback brings the
    // zeros into the host copy too.
    region_grow(&gls.s_pack_dirty, x0, y0, x1, y1);
    if (!gls.s_cpu_auth_dual) {
        region_grow(&gls.s_cpu_dirty, x0, y0, x1, y1);
        gls.s_gpu_dirty = 1;
    }
    mark_tiles(x0, y0, x1, y1);
}

}  // namespace

// Keeps one bounding box, gaps included: columns 0 to 9 joined with 20 to 29 give 0 to 29. An
// invalid region's old coordinates are ignored, and nothing is clipped here, so callers pass boxes
// that suit the region's use.
void region_grow(GlVramRegion* r, int x0, int y0, int x1, int y1) {
    if (!r->valid) {
        *r = {x0, y0, x1, y1, 1};
        return;
    }
    if (x0 < r->x0) r->x0 = x0;
    if (y0 < r->y0) r->y0 = y0;
    if (x1 > r->x1) r->x1 = x1;
    if (y1 > r->y1) r->y1 = y1;
}

// Numbers the event and overwrites the oldest slot once the ring is full. The sequence number
// keeps counting, which lets gl_renderer_coh_get tell whether a record still exists.
void coh_record(int kind, int x0, int y0, int x1, int y1) {
    const uint64_t seq = gls.s_coh_seq++;
    GlCoherencyRecord& r = s_coh_ring[seq % GL_COH_RING];
    r.frame = uint32_t(s_frame_count);
    r.kind = uint8_t(kind);
    r.x0 = int16_t(x0);
    r.y0 = int16_t(y0);
    r.x1 = int16_t(x1);
    r.y1 = int16_t(y1);
    // Uploads (1) and GPU writes (5) alter the picture and mark its tiles. Packs (6) and readbacks
    // (7) only copy it, so they do not.
    if (kind == 1 || kind == 2 || kind == 4 || kind == 5) mark_tiles(x0, y0, x1, y1);
}

// Starts over from the host copy: pending packs and readbacks are dropped and one rectangle
// covering VRAM is queued, so the next flush refills both targets.
void gl_vram_reset_coherency(void) {
    gls.s_pack_dirty.valid = 0;
    gls.s_stencil_stale.valid = 0;
    clear_gpu_dirty();
    for (uint64_t& row : gls.s_present_dirty) row = ~0ull;
    gls.s_up_nrects = 1;
    gls.s_up_rects[0] = {0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1, 1};
}

// Queues an inclusive rectangle, merging it where the union is exact. Only the right and bottom
// are clipped, so the left and top must not be negative. Overlaps may stay in the queue; they cost
// repeated work only, since the words are read from the host copy at the flush.
void up_add(int x0, int y0, int x1, int y1) {
    if (x1 > GL_VRAM_W - 1) x1 = GL_VRAM_W - 1;
    if (y1 > GL_VRAM_H - 1) y1 = GL_VRAM_H - 1;
    if (x1 < x0 || y1 < y0) return;
    for (int i = 0; i < gls.s_up_nrects; ++i) {
        GlUploadRect& q = gls.s_up_rects[i];
        if (x0 >= q.x0 && y0 >= q.y0 && x1 <= q.x1 && y1 <= q.y1) return;
        // A larger rectangle takes the place of the first one it covers. Others it covers stay
        // queued.
        if (x0 <= q.x0 && y0 <= q.y0 && x1 >= q.x1 && y1 >= q.y1) {
            q = {x0, y0, x1, y1, 1};
            return;
        }
        // Same rows and touching or overlapping columns: 16 to 31 joins 0 to 15, because 16 <= 15
        // + 1. The next test does the same for rows.
        if (y0 == q.y0 && y1 == q.y1 && x0 <= q.x1 + 1 && x1 >= q.x0 - 1) {
            q.x0 = x0 < q.x0 ? x0 : q.x0;
            q.x1 = x1 > q.x1 ? x1 : q.x1;
            return;
        }
        if (x0 == q.x0 && x1 == q.x1 && y0 <= q.y1 + 1 && y1 >= q.y0 - 1) {
            q.y0 = y0 < q.y0 ? y0 : q.y0;
            q.y1 = y1 > q.y1 ? y1 : q.y1;
            return;
        }
    }
    if (gls.s_up_nrects == GL_UP_MAX) {
        // Collapsing to a bounding box may take in words that were not written, which costs only
        // upload time.
        if (!gls.s_raster_ok) {
            // Without GPU drawing nothing flushes: keep the whole area.
            GlVramRegion all{x0, y0, x1, y1, 1};
            for (const GlUploadRect& q : gls.s_up_rects) region_grow(&all, q.x0, q.y0, q.x1, q.y1);
            gls.s_up_rects[0] = {all.x0, all.y0, all.x1, all.y1, 1};
            gls.s_up_nrects = 1;
            return;
        }
        flush_cpu_upload();
    }
    gls.s_up_rects[gls.s_up_nrects++] = {x0, y0, x1, y1, 1};
}

// Transfers wrap at the VRAM edges, so one may split into up to four rectangles. With x = 1000 and
// w = 48, right is 24, giving columns 1000 to 1023 and 0 to 23. Sizes beyond VRAM are cut to it,
// and empty ones queue nothing.
void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    const int xs = x & (GL_VRAM_W - 1), ys = y & (GL_VRAM_H - 1);
    const int ws = w < GL_VRAM_W ? w : GL_VRAM_W, hs = h < GL_VRAM_H ? h : GL_VRAM_H;
    const int right = xs + ws - GL_VRAM_W, bottom = ys + hs - GL_VRAM_H;  // wrapped extents
    const int xe = right > 0 ? GL_VRAM_W - 1 : xs + ws - 1;
    const int ye = bottom > 0 ? GL_VRAM_H - 1 : ys + hs - 1;
    up_add(xs, ys, xe, ye);
    if (right > 0) up_add(0, ys, right - 1, ye);
    if (bottom > 0) up_add(xs, 0, xe, bottom - 1);
    if (right > 0 && bottom > 0) up_add(0, 0, right - 1, bottom - 1);
}

// Sends the queued host rectangles to both GPU targets. The raw target receives the words as they
// are; the scaled colour target is drawn from an RGBA copy, because it also needs its stencil
// written. All textures are filled before the first draw.
void flush_cpu_upload(void) {
    const bool diag = perf_diag_on();
    if (diag) {
        ++gls.s_rt_up_diag.flushes;
        gls.s_rt_up_diag.rects += uint64_t(gls.s_up_nrects);
    }
    // Primitives batched before the upload reach the target first.
    flush_batches();
    GlUploadRect rects[GL_UP_MAX];
    const int n = gls.s_up_nrects;
    // Works from a local copy with the queue already emptied, so rectangles queued from here on
    // belong to the next flush. Without a host copy the queue is simply dropped.
    std::memcpy(rects, gls.s_up_rects, sizeof(GlUploadRect) * size_t(n));
    gls.s_up_nrects = 0;
    if (n == 0 || !gls.s_vram) return;

    uint64_t conv_ticks = 0, upload_ticks = 0;
    gl.p_glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < n; ++i) {
        const GlUploadRect& r = rects[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        coh_record(1, r.x0, r.y0, r.x1, r.y1);
        const uint16_t* src = gls.s_vram + size_t(r.y0) * GL_VRAM_W + size_t(r.x0);
        const uint64_t t0 = perf_now(diag);
        convert_rows(src, w, h, gls.s_conv);
        const uint64_t t1 = perf_now(diag);
        gl.p_glBindTexture(GL_TEXTURE_2D, gls.s_up_tex);
        gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                             gls.s_conv);
        gl.p_glBindTexture(GL_TEXTURE_2D, gls.s_raw_tex);
        gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        // src points into full VRAM rows, so GL must step by that width and not by w. The setting
        // goes back to 0 because the converted pixels of the next rectangle are packed tightly.
        gl.p_glPixelStorei(GL_UNPACK_ROW_LENGTH, GL_VRAM_W);
        gl.p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                             src);
        gl.p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (diag) {
            gls.s_rt_up_diag.pixels += uint64_t(w) * uint64_t(h);
            conv_ticks += t1 - t0;
            upload_ticks += perf_now(diag) - t1;
        }
    }

    const uint64_t t2 = perf_now(diag);
    const int hs = gls.s_hr_scale;
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_hr_fbo);
    gl.p_glViewport(0, 0, GL_VRAM_W * hs, GL_VRAM_H * hs);
    gl.p_glEnable(GL_SCISSOR_TEST);
    // Blending would mix the old picture in; an upload replaces colour and mask bit outright.
    gl.p_glDisable(GL_BLEND);
    gl.p_glUseProgram(gls.s_blit_prog);
    gl.p_glBindTexture(GL_TEXTURE_2D, gls.s_up_tex);
    gl.p_glUniform1i(gls.blit_u.u_src, 0);
    gl.p_glUniform1i(gls.blit_u.u_maskset, 0);
    gl.p_glUniform1i(gls.blit_u.u_src_div, hs);
    gl.p_glUniform2i(gls.blit_u.u_src_off, 0, 0);
    gl.p_glBindVertexArray(gls.s_blit_vao);
    gl.p_glEnable(GL_STENCIL_TEST);
    // Only stencil bit 0 is written, the bit the mask check tests. blit_rect supplies the value
    // for each pass.
    gl.p_glStencilMask(1);
    gl.p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (int i = 0; i < n; ++i) blit_rect(rects[i]);
    gl_restore_draw_state();
    hiw_upload_rects(rects, n);
    if (diag) {
        gls.s_rt_up_diag.conv_ticks += conv_ticks;
        gls.s_rt_up_diag.upload_ticks += upload_ticks;
        gls.s_rt_up_diag.draw_ticks += perf_now(diag) - t2;
    }
}

// Converts the dirty part of the colour target to words in the raw target. It does not test
// whether the region is valid and does not flush batches, so a caller must see to both.
void pack_flush(void) {
    const GlVramRegion r = gls.s_pack_dirty;
    // Cleared after the copy above is taken; drawing noted later starts a new region.
    gls.s_pack_dirty.valid = 0;
    coh_record(6, r.x0, r.y0, r.x1, r.y1);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_raw_fbo);
    gl.p_glViewport(0, 0, GL_VRAM_W, GL_VRAM_H);
    gl.p_glEnable(GL_SCISSOR_TEST);
    gl.p_glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    gl.p_glDisable(GL_BLEND);
    gl.p_glDisable(GL_STENCIL_TEST);
    gl.p_glUseProgram(gls.s_pack_prog);
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, gls.s_hr_tex);
    gl.p_glUniform1i(gls.pack_u.u_hr, 0);
    gl.p_glUniform1i(gls.pack_u.u_scale, gls.s_hr_scale);
    // The three vertices use no vertex buffer, and the scissor set above confines the draw to the
    // region.
    gl.p_glBindVertexArray(gls.s_empty_vao);
    gl.p_glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.p_glBindVertexArray(0);
    gl.p_glUseProgram(0);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.p_glDisable(GL_SCISSOR_TEST);
}

// Brings the host copy up to date with GPU drawing. The queued uploads must go out before the
// read: until then the raw target holds older words, which would overwrite newer ones in the host
// copy.
void ensure_cpu(void) {
    if (gls.s_raster_ok) flush_batches();
    if (gls.s_raster_ok && gls.s_up_nrects > 0) flush_cpu_upload();
    if (gls.s_raster_ok && gls.s_pack_dirty.valid) pack_flush();
    GlVramRegion r = gls.s_cpu_dirty;
    // Something was drawn but no box was noted, so the whole of VRAM is read.
    if (!r.valid) r = {0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1, 1};
    if (gls.s_vram)
        read_raw(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1,
                 gls.s_vram + size_t(r.y0) * GL_VRAM_W + size_t(r.x0), GL_VRAM_W);
    clear_gpu_dirty();
    coh_record(7, r.x0, r.y0, r.x1, r.y1);
}

// Does nothing when the GPU has drawn nothing new. Where the host copy is the authority, the
// pending readback is forgotten, since reading would replace its words.
void read_guard_sync(void) {
    if (!gls.s_raster_ok || !gls.s_gpu_dirty) return;
    if (host_is_authority())
        clear_gpu_dirty();
    else
        ensure_cpu();
}

// Notes that the GPU drew, within box or, when box is null, in an area not known. With a null box
// only the dirty flag is set, and nothing is recorded or added to the pack region.
void gl_note_gpu_write(const GlVramRegion* box) {
    if (box) {
        coh_record(5, box->x0, box->y0, box->x1, box->y1);
        region_grow(&gls.s_pack_dirty, box->x0, box->y0, box->x1, box->y1);
    }
    // Dual raster and 24-bit display keep the host copy current themselves.
    if (gls.s_cpu_auth_dual || gls.s_depth24_skip_up) return;
    if (box) region_grow(&gls.s_cpu_dirty, box->x0, box->y0, box->x1, box->y1);
    gls.s_gpu_dirty = 1;
}

// Decides whether a transfer amounts to a frame of the displayed 24-bit picture. Transfers no
// larger than 256 by 256 are refused at once, as are those that miss the display area.
bool depth24_frame(int x, int y, int w, int h) {
    if (!gls.s_depth24_skip_up || !gpu_display_is_depth24() || w <= 0 || h <= 0 ||
        (w <= 256 && h <= 256))
        return false;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int dx = int(d.display_x & (GL_VRAM_W - 1)), dy = int(d.display_y & (GL_VRAM_H - 1));
    const int dw = depth24_words(d), dh = d.height > 1 ? int(d.height) : 1;
    const int xs = x & (GL_VRAM_W - 1), ys = y & (GL_VRAM_H - 1);
    if (!(dx < xs + w && xs < dx + dw && dy < ys + h && ys < dy + dh)) return false;
    // Either the height is close and the width at least three quarters, or the area is at least
    // half. A 320 by 240 picture is 480 words wide, so it needs 360 words by 232 to 256 lines, or
    // 57,600 words in all.
    return (h >= dh - 8 && h <= dh + 16 && w >= (3 * dw) >> 2) ||
           int64_t(w) * h >= (int64_t(dw) * dh) >> 1;
}

// Adds the displayed area to the band that clear_skip_band wipes later. The start is masked into
// VRAM and the far edges are clipped, not wrapped.
void depth24_mark_scanout_band(void) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int x0 = int(d.display_x & (GL_VRAM_W - 1)), y0 = int(d.display_y & (GL_VRAM_H - 1));
    const int h = d.height > 1 ? int(d.height) : 1;
    const int x1 = x0 + depth24_words(d) - 1, y1 = y0 + h - 1;
    region_grow(&gls.s_d24_skip_fb, x0, y0, x1 < GL_VRAM_W - 1 ? x1 : GL_VRAM_W - 1,
                y1 < GL_VRAM_H - 1 ? y1 : GL_VRAM_H - 1);
}

// Acts only when the display enters or leaves 24-bit mode; repeated calls in the same mode change
// nothing. Batches are drawn on either change, while the old mode's flag still applies.
void depth24_upload_policy(void) {
    const int d24 = gpu_display_is_depth24() ? 1 : 0;
    if (d24 != gls.s_depth24_skip_up && gls.s_raster_ok) flush_batches();
    if (d24 && !gls.s_depth24_skip_up) {
        if (gls.s_raster_ok && gls.s_gpu_dirty) {
            // The flag is still 0 at this point, so the two other grounds of host_is_authority are
            // tested directly.
            if (gls.s_cpu_auth_dual || psx_netplay_active())
                clear_gpu_dirty();
            else
                ensure_cpu();
        }
        // Words queued so far are dropped after the readback, as the GPU copies are not shown in
        // this mode; the band starts empty.
        gls.s_up_nrects = 0;
        gls.s_d24_skip_fb.valid = 0;
    } else if (!d24 && gls.s_depth24_skip_up) {
        // Cleared before the work below, so that GPU writes noted from there on count for readback
        // again.
        gls.s_depth24_skip_up = 0;
        if (gls.s_raster_ok) {
            if (gls.s_d24_skip_fb.valid) {
                // Comes before the upload, so that host words queued for the same area land on top
                // of the zeros.
                clear_skip_band();
                gls.s_d24_skip_fb.valid = 0;
            }
            if (gls.s_up_nrects > 0) flush_cpu_upload();
        }
        gpu_depth24_upload_span_reset();
        gl_renderer_invalidate_present();
    }
    gls.s_depth24_skip_up = d24;
}

extern "C" {

// The 24-bit policy first: a display that has just entered 24-bit mode is
// shown from the host copy, which must then hold what the GPU drew before.
void gl_renderer_sync_cpu(void) {
    if (gls.s_raster_ok) depth24_upload_policy();
    read_guard_sync();
}

void gl_renderer_flush_cpu_uploads(void) {
    if (!gls.s_raster_ok) return;
    if (gls.s_up_nrects > 0) flush_cpu_upload();
}

// Rebuilds the GPU copies from a host copy that was replaced as a whole. Old queue entries and
// 24-bit state are dropped first, so that one full rectangle is uploaded whatever the mode was.
void gl_renderer_restage_vram_after_savestate(void) {
    if (!gls.s_raster_ok || !gls.s_vram) return;
    gls.s_up_nrects = 0;
    gls.s_d24_skip_fb.valid = 0;
    gls.s_depth24_skip_up = 0;
    up_add(0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) {
        // Set directly, so that depth24_upload_policy sees no mode change on its next call and
        // does not run its entry steps.
        gls.s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (gls.s_cpu_auth_dual) clear_gpu_dirty();
}

// Discards what is remembered of the last present. With all tile bits set,
// gl_renderer_present_rect_dirty answers 1 for any rectangle that touches VRAM while GPU drawing
// is on.
void gl_renderer_invalidate_present(void) {
    gls.s_last_present_path = -1;
    for (uint64_t& row : gls.s_present_dirty) row = ~0ull;
    gls.s_force_present_remaining = 8;
    gls.s_hold_kind = 0;
    interp_blend_reset();
}

void gl_renderer_set_cpu_auth_dual(int on) {
    gls.s_cpu_auth_dual = on ? 1 : 0;
    // The host copy now receives the drawing itself, so a readback still pending would only
    // overwrite it.
    if (on) clear_gpu_dirty();
}

int gl_renderer_cpu_auth_dual(void) { return gls.s_cpu_auth_dual; }

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    if (!gls.s_raster_ok || w <= 0 || h <= 0) return 0;
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    // The lower clamp is -1, not 0, so a rectangle left of VRAM ends before x0 and is rejected: x
    // = -20 with w = 10 gives -1 against 0. The answer is per 16 by 16 tile, so a change nearby
    // can also count.
    const int x1 = clampi(x + w - 1, -1, GL_VRAM_W - 1), y1 = clampi(y + h - 1, -1, GL_VRAM_H - 1);
    if (x1 < x0 || y1 < y0) return 0;
    const uint64_t bits = tile_bits(x0, x1);
    for (int ty = y0 >> 4; ty <= y1 >> 4; ++ty)
        if (gls.s_present_dirty[ty] & bits) return 1;
    return 0;
}

uint64_t gl_renderer_coh_total(void) { return gls.s_coh_seq; }

int gl_renderer_coh_get(uint64_t seq, GlCoherencyRecord* out) {
    // Only the latest GL_COH_RING records exist. With 10 events and a ring of 4, numbers 6 to 9
    // could be read.
    if (!out || seq >= gls.s_coh_seq || gls.s_coh_seq - seq > GL_COH_RING) return 0;
    *out = s_coh_ring[seq % GL_COH_RING];
    return 1;
}

// Copies a rectangle of current GPU words into out, packed at w words a row. A rectangle reaching
// outside VRAM is refused, not clipped, and 0 is returned.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
    if (!gpu_ready_with_context() || !out || x < 0 || y < 0 || w <= 0 || h <= 0 ||
        x + w > GL_VRAM_W || y + h > GL_VRAM_H)
        return 0;
    flush_batches();
    if (gls.s_up_nrects > 0) flush_cpu_upload();
    // Growing the region makes it valid, as pack_flush needs, and repacks the requested words even
    // if nothing was drawn there.
    region_grow(&gls.s_pack_dirty, x, y, x + w - 1, y + h - 1);
    pack_flush();
    coh_record(10, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, out, 0);
    return 1;
}

// Each output may be null. pending receives the queue length and the box around its rectangles,
// zeros when empty; pack receives the valid flag and the coordinates, which mean nothing when the
// flag is 0.
void gl_renderer_diag(int* gpu_dirty, int32_t pending[5], int32_t pack[5]) {
    if (gpu_dirty) *gpu_dirty = gls.s_gpu_dirty;
    if (pending) {
        int32_t p[5] = {gls.s_up_nrects, 0, 0, 0, 0};
        for (int i = 0; i < gls.s_up_nrects && i < GL_UP_MAX; i++) {
            const GlUploadRect& r = gls.s_up_rects[i];
            if (i == 0 || r.x0 < p[1]) p[1] = r.x0;
            if (i == 0 || r.y0 < p[2]) p[2] = r.y0;
            if (i == 0 || r.x1 > p[3]) p[3] = r.x1;
            if (i == 0 || r.y1 > p[4]) p[4] = r.y1;
        }
        std::memcpy(pending, p, sizeof p);
    }
    if (pack) {
        const GlVramRegion& r = gls.s_pack_dirty;
        const int32_t k[5] = {r.valid ? 1 : 0, r.x0, r.y0, r.x1, r.y1};
        std::memcpy(pack, k, sizeof k);
    }
}

// Compares the colour target, freshly packed, with the host copy. Returns 0 on failure and
// otherwise the number of samples plus 1, so 1 means the copies agree. points needs room for 16
// numbers and values for 8.
int gl_renderer_vram_diff(uint32_t* count, int32_t* bounds, int32_t* points, uint32_t* values) {
    if (!gpu_ready_with_context() || !gls.s_vram) return 0;
    uint16_t* gpu = static_cast<uint16_t*>(std::malloc(size_t(GL_VRAM_W) * GL_VRAM_H * 2));
    if (!gpu) return 0;
    flush_batches();
    if (gls.s_up_nrects > 0) flush_cpu_upload();
    region_grow(&gls.s_pack_dirty, 0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1);
    pack_flush();
    coh_record(11, 0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1);
    // Reads into a separate buffer, so the host copy under comparison stays as it is.
    read_raw(0, 0, GL_VRAM_W, GL_VRAM_H, gpu, 0);
    uint32_t n = 0;
    // Starts inside out so that the first difference sets all four sides. With no difference the
    // caller receives 1024, 512, -1, -1.
    int32_t b[4] = {GL_VRAM_W, GL_VRAM_H, -1, -1};
    int samples = 0;
    for (int y = 0; y < GL_VRAM_H; ++y)
        for (int x = 0; x < GL_VRAM_W; ++x) {
            const size_t i = size_t(y) * GL_VRAM_W + size_t(x);
            if (gpu[i] == gls.s_vram[i]) continue;
            // Samples the first mismatch and then each 977th, up to eight, which spreads them over
            // a large difference instead of one corner.
            if (n % 977 == 0 && samples < 8) {
                if (points) {
                    points[2 * samples] = x;
                    points[2 * samples + 1] = y;
                }
                // The host word is in the high half and the GPU word in the low half.
                if (values) values[samples] = (uint32_t(gls.s_vram[i]) << 16) | gpu[i];
                ++samples;
            }
            ++n;
            if (x < b[0]) b[0] = x;
            if (y < b[1]) b[1] = y;
            if (x > b[2]) b[2] = x;
            if (y > b[3]) b[3] = y;
        }
    std::free(gpu);
    if (count) *count = n;
    if (bounds) std::memcpy(bounds, b, sizeof b);
    return samples + 1;
}

// Copies the running upload totals, which grow only while the diagnostic variable is on. out must
// have room for six values.
void gl_renderer_runtime_diag(uint64_t out[6]) {
    const GlRuntimeDiag& d = gls.s_rt_up_diag;
    const uint64_t v[6] = {d.flushes,    d.rects,        d.pixels,
                           d.conv_ticks, d.upload_ticks, d.draw_ticks};
    std::memcpy(out, v, sizeof v);
}

}  // extern "C"
