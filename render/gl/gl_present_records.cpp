// The end of every present: the frontend's overlays drawn over the picture,
// a pending capture read back from the finished frame, the swap; and the
// records diagnostics read about presents.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sdl_compat.h"
#include "render/gl/gl_internal.h"
#include "render/gl/gl_present_internal.h"
#include "diagnostics/debug_globals.h"
#include "render/widescreen/ws_backdrop.h"
#include "runtime/gpu/gpu_internal.h"

namespace {

// Finishes presents and keeps what diagnostics ask about them. A swap draws the frontend's
// overlays, serves a pending capture from the back buffer and only then exchanges buffers. Just
// before that, presents leave a numbered record in a ring of 4096, where newer ones overwrite the
// oldest. Backdrop counters gather in live variables until gl_perf_present_enter moves them to
// published ones and starts afresh, so readers see a closed frame. The frontend's hooks, the ring
// and the overlay texture share r.
enum { kPresRing = 4096 };

// Stand in for hooks the frontend leaves out, so call sites need no null test. no_shot reports no
// pending capture, which ends service_capture at once.
int no_present_needed() { return 0; }
void no_overlays(int, int) {}
int no_shot(char*, int) { return 0; }
int no_write(const char*, const uint8_t*, unsigned, unsigned) { return 0; }
void no_done(int) {}

struct GlPresentRecords {
    GlPresentRecord s_pres_ring[kPresRing];
    // The number the next record will get, and so also the count of records made.
    uint64_t s_pres_seq = 0;
    uint64_t s_probe_skip = 0, s_probe_swap = 0;
    // -1 until the environment has been read; afterwards 0 or 1, so later changes to the variable
    // have no effect.
    int s_probe_cfg = -1;
    GLuint s_osd_tex = 0;
    int s_osd_tw = 0, s_osd_th = 0;
    GlPresentHost host = {no_present_needed, no_overlays, no_shot, no_write, no_done};
};
GlPresentRecords r;

// The backdrop clear column of the frame (none until one is noted).
int32_t s_bdg_clearx = -999999;

// The guest source range of the gated primitives of a frame, and of those
// the gate stretched as backdrop; lo above hi while there is none.
struct BdgSources {
    // Starting at the extremes lets the first address replace both ends without a special case.
    uint32_t src_lo = ~0u, src_hi = 0, bd_lo = ~0u, bd_hi = 0;
};
BdgSources s_bdg_live, s_bdg_frame;

bool probe_on() {
    if (r.s_probe_cfg < 0) {
        const char* env = std::getenv("PSX_GL_PRESENT_PROBE");
        r.s_probe_cfg = env && env[0] == '1' ? 1 : 0;
    }
    return r.s_probe_cfg == 1;
}

// Reads one pixel of whichever framebuffer is bound, with y counted from the bottom, and puts the
// pack alignment back to GL's default of 4.
void read_rgb(int x, int y, uint8_t out[3]) {
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.p_glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// The back buffer as top-down RGB rows, written through the frontend.
void service_capture(int w, int h) {
    char path[512];
    // Once a path has been taken, shot_done is called in every case, with 0 if the window has no
    // area or writing fails.
    if (!r.host.shot_take(path, int(sizeof path))) return;
    int ok = 0;
    if (w > 0 && h > 0) {
        std::vector<uint8_t> rgb;
        const size_t row = size_t(w) * 3;
        rgb.resize(row * size_t(h));
        gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Rows are packed without padding. At width 101 a row is 303 bytes; the default alignment
        // would step by 304 and write past the end of the buffer.
        gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.p_glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        std::vector<uint8_t> tmp(row);
        // GL delivers the bottom row first, so rows are exchanged from both ends inwards. With an
        // odd height the middle row stays where it is.
        for (int y = 0; y < h / 2; ++y) {
            uint8_t* a = rgb.data() + size_t(y) * row;
            uint8_t* b = rgb.data() + size_t(h - 1 - y) * row;
            std::memcpy(tmp.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, tmp.data(), row);
        }
        ok = r.host.shot_write(path, rgb.data(), unsigned(w), unsigned(h));
    }
    r.host.shot_done(ok ? 1 : 0);
}

}  // namespace

const GlPresentHost& gl_present_host(void) { return r.host; }

void gl_present_count_skip(void) { r.s_probe_skip++; }

void gl_swap_with_osd(void) {
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    if (gls.s_ctx && gls.s_present_prog && w > 0 && h > 0) r.host.draw_overlays(w, h);
    // Runs after the overlays, which therefore appear in the capture, and before the swap, after
    // which the back buffer is undefined.
    service_capture(w, h);
    sdlc_gl_swap_window(gls.s_win);
    r.s_probe_swap++;
}

void pres_record(int kind, int src_x, int src_y, int src_w, int src_h, int view_x, int view_y,
                 int view_w, int view_h) {
    GlPresentRecord& p = r.s_pres_ring[r.s_pres_seq % kPresRing];
    // Clears what an older record left in the slot, so probe fields read as zero when the probe is
    // off.
    p = GlPresentRecord{};
    p.frame = uint32_t(s_frame_count);
    p.host_ms = uint32_t(sdlc_ticks());
    p.kind = uint8_t(kind);
    p.src_x = int16_t(src_x);
    p.src_y = int16_t(src_y);
    p.src_w = int16_t(src_w);
    p.src_h = int16_t(src_h);
    p.view_x = int16_t(view_x);
    p.view_y = int16_t(view_y);
    p.view_w = int16_t(view_w);
    p.view_h = int16_t(view_h);
    if (probe_on() && gls.s_ctx) {
        // glGetError also clears the error it returns, so with the probe on, later checks do not
        // see it again.
        p.gl_error = int16_t(gl.p_glGetError());
        if (view_w > 0 && view_h > 0) {
            gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            read_rgb(view_x + view_w / 2, view_y + view_h / 2, p.probe_rgb);
        }
        if (kind == 0 && src_w > 0 && src_h > 0 && gls.s_hr_fbo) {
            // The centre of the source in texels: for 320 x 240 at the origin and scale 2 it is
            // (320, 240). Comparing it with the window's pixel shows whether the target or the
            // present went wrong.
            const int s = gls.s_hr_scale;
            gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_hr_fbo);
            read_rgb(s * (src_x + src_w / 2), s * (src_y + src_h / 2), p.target_rgb);
            // The present is still under way, so the window is bound again for the steps that
            // follow.
            gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            p.target_probed = 1;
        }
    }
    r.s_pres_seq++;
}

// Leaves unit 0 active with tex bound, which gl_renderer_present relies on when it sets filters. A
// remembered size of 0 x 0 forces a new allocation.
void gl_upload_bgra(GLuint tex, int* tw, int* th, const uint32_t* pixels, int w, int h) {
    gl.p_glActiveTexture(GL_TEXTURE0);
    gl.p_glBindTexture(GL_TEXTURE_2D, tex);
    gl.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w == *tw && h == *th) {
        gl.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        return;
    }
    gl.p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    *tw = w;
    *th = h;
}

void gl_present_records_release(void) {
    if (gls.s_ctx && r.s_osd_tex) gl.p_glDeleteTextures(1, &r.s_osd_tex);
    r.s_osd_tex = 0;
    r.s_osd_tw = r.s_osd_th = 0;
}

// Values of the last closed frame, written by gl_perf_present_enter. -999999 means that no clear
// column was noted.
int32_t g_bdg_applied, g_bdg_prims, g_bdg_clearx = -999999, g_bdg_cur, g_bdg_base, g_bdg_w,
                                    g_bdg_off;

void bdg_note_source(int gate) {
    const uint32_t source = bx_gpu::g_gpu.gp0.gp0_cmd_source_addr;
    if (source == bx_gpu::kNoSource) return;
    // Drops the top three address bits, so mirrors of the same memory compare equal: 0x80012340
    // becomes 0x00012340.
    const uint32_t a = source & 0x1FFFFFFFu;
    BdgSources& s = s_bdg_live;
    s.src_lo = a < s.src_lo ? a : s.src_lo;
    s.src_hi = a > s.src_hi ? a : s.src_hi;
    // Every known source widens the outer range; only a stretched one goes on to widen the
    // backdrop range, which therefore lies within the outer one.
    if (!gate) return;
    s.bd_lo = a < s.bd_lo ? a : s.bd_lo;
    s.bd_hi = a > s.bd_hi ? a : s.bd_hi;
}

extern "C" {

void gl_perf_present_enter(void) {
    g_bdg_applied = int32_t(gls.s_bdg_applied);
    g_bdg_prims = int32_t(gls.s_bdg_prims);
    gls.s_bdg_applied = gls.s_bdg_prims = 0;
    g_bdg_clearx = s_bdg_clearx;
    s_bdg_clearx = -999999;
    g_bdg_cur = gls.g_wide_cur != 0;
    g_bdg_base = gls.g_wide_cur_base;
    g_bdg_w = gls.g_wide_w;
    g_bdg_off = gls.g_wide_off;
    // Live and published ranges change over together with the counters above, so one diagnostic
    // read never mixes two frames.
    s_bdg_frame = s_bdg_live;
    s_bdg_live = BdgSources{};
    psx_ws_dbg_gate_frame_snapshot();
}

void psx_ws_bd_stretch_diag(WsStretchDiag* out) {
    if (!out) return;
    // An empty range has lo above hi and is reported as 0 to 0.
    const BdgSources& f = s_bdg_frame;
    *out = WsStretchDiag{g_bdg_applied,
                         g_bdg_prims,
                         g_bdg_cur,
                         g_bdg_base,
                         g_bdg_w,
                         g_bdg_off,
                         f.bd_lo <= f.bd_hi ? f.bd_lo : 0,
                         f.bd_lo <= f.bd_hi ? f.bd_hi : 0,
                         f.src_lo <= f.src_hi ? f.src_lo : 0,
                         f.src_lo <= f.src_hi ? f.src_hi : 0};
}

void gl_renderer_set_present_host(const GlPresentHost* host) {
    r.host = GlPresentHost{no_present_needed, no_overlays, no_shot, no_write, no_done};
    if (!host) return;
    if (host->must_present) r.host.must_present = host->must_present;
    if (host->draw_overlays) r.host.draw_overlays = host->draw_overlays;
    if (host->shot_take) r.host.shot_take = host->shot_take;
    if (host->shot_write) r.host.shot_write = host->shot_write;
    if (host->shot_done) r.host.shot_done = host->shot_done;
}

uint64_t gl_renderer_pres_total(void) { return r.s_pres_seq; }

int gl_renderer_pres_get(uint64_t seq, GlPresentRecord* out) {
    // Only the newest 4096 records still exist. After 5000 presents, numbers 904 to 4999 can be
    // read; 903 has been overwritten.
    if (!out || seq >= r.s_pres_seq || r.s_pres_seq - seq > kPresRing) return 0;
    *out = r.s_pres_ring[seq % kPresRing];
    return 1;
}

void gl_renderer_present_probe_reset(void) {
    r.s_probe_skip = r.s_probe_swap = 0;
    gls.s_probe_dirty_marks = 0;
}

void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks,
                                    int* forced) {
    if (skips) *skips = r.s_probe_skip;
    if (swaps) *swaps = r.s_probe_swap;
    if (dirty_marks) *dirty_marks = gls.s_probe_dirty_marks;
    if (forced) *forced = gls.s_force_present_remaining;
    // Taking the counters restarts them even if a pointer was null. The forced count is only
    // reported, since presents still depend on it.
    r.s_probe_skip = r.s_probe_swap = 0;
    gls.s_probe_dirty_marks = 0;
}

void gl_draw_osd_image(const uint32_t* pixels, int width, int height, int dest_width,
                       int dest_height, int x, int y, int win_w, int win_h) {
    if (!pixels || width <= 0 || height <= 0 || !gls.s_present_prog || win_w <= 0 || win_h <= 0)
        return;
    // Too large a destination is reduced to the window's edge: at x 1800, a width of 200 becomes
    // 120 in a window 1920 wide. The full image is still sampled, so it is squeezed rather than
    // cut.
    if (x + dest_width > win_w) dest_width = win_w - x;
    if (y + dest_height > win_h) dest_height = win_h - y;
    if (dest_width <= 0 || dest_height <= 0) return;
    if (!r.s_osd_tex) {
        r.s_osd_tex = gl_new_texture();
        r.s_osd_tw = r.s_osd_th = 0;
    }
    gl_upload_bgra(r.s_osd_tex, &r.s_osd_tw, &r.s_osd_th, pixels, width, height);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.p_glDisable(GL_SCISSOR_TEST);
    gl.p_glDisable(GL_STENCIL_TEST);
    gl.p_glDisable(GL_DEPTH_TEST);
    gl.p_glDisable(GL_BLEND);
    const GlPresentUniforms& u = gls.present_u;
    gl.p_glUseProgram(gls.s_present_prog);
    gl.p_glUniform1i(u.u_tex, 0);
    gl.p_glUniform1i(u.u_sharp, 0);
    gl.p_glUniform1f(u.finish.u_gamma, 1.0f);
    gl.p_glUniform1i(u.finish.u_scanline, 0);
    gl.p_glUniform4f(u.finish.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    // y counts from the top but GL from the bottom: 720 - 20 - 100 = 600 for an image 100 high at
    // y 20.
    gl.p_glViewport(x, win_h - y - dest_height, dest_width, dest_height);
    gl.p_glBindVertexArray(gls.s_present_vao);
    gl.p_glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.p_glBindVertexArray(0);
}

}  // extern "C"
