// The native-wide present: the surface of the displayed framebuffer, its
// centre refreshed from the colour target, fitted to the display aspect and
// swapped, or captured for temporal blending, which then presents it. An
// unchanged frame is neither drawn nor swapped.
#include <algorithm>

#include "diagnostics/gpu_timeline.h"
#include "render/gl/gl_hires.h"
#include "render/gl/gl_interp_internal.h"
#include "render/gl/gl_present_internal.h"
#include "render/gl/gl_wide.h"

namespace {

// Rows y0..y1 of the present-dirty mask, whatever their columns.
bool rows_dirty(int y0, int y1) {
    for (int ty = y0 >> 4; ty <= y1 >> 4; ++ty)
        if (gls.s_present_dirty[ty]) return true;
    return false;
}

void clear_rows(int y0, int y1) {
    for (int ty = y0 >> 4; ty <= y1 >> 4; ++ty) gls.s_present_dirty[ty] = 0;
}

int slot_of(int base) {
    for (int i = 0; i < GL_WIDE_SLOTS; ++i)
        if (wides.s_wide_fbo[i] && gls.s_wide_base[i] == base) return i;
    return -1;
}

// What every drawn or captured frame leaves in the present cache.
void remember(int x, int y, int height, int y0, int y1) {
    if (y0 <= y1) clear_rows(y0, y1);
    gl_present_count_down_forced();
    gls.s_last_dx = x;
    gls.s_last_dy = y;
    gls.s_last_dw = gls.g_wide_w;
    gls.s_last_dh = height;
    gls.s_last_present_path = 1;
}

}  // namespace

extern "C" int gl_renderer_present_wide_fbo(int x, int y, int height, int smooth) {
    if (!gls.s_ctx || !gls.s_present_prog || !gls.s_raster_ok || gls.g_wide_w <= 0) return 0;
    const int slot = slot_of(x);
    if (slot < 0) return 0;
    flush_batches();
    flush_cpu_upload();
    hiw_empty_queue();
    const int y0 = std::max(y, 0), y1 = std::min(y + height - 1, GL_VRAM_H - 1);
    const bool dirty = y0 <= y1 && rows_dirty(y0, y1);
    if (gls.s_force_present_remaining <= 0 && gls.s_last_present_path == 1 && gls.s_last_dx == x &&
        gls.s_last_dy == y && gls.s_last_dw == gls.g_wide_w && gls.s_last_dh == height && !dirty &&
        !gl_present_host().must_present() && !interp_active()) {
        gl_present_count_skip();
        gpu_timeline_note(7, 1, uint32_t(x) | uint32_t(y) << 16);
        gl_perf_present_enter();
        return 1;
    }
    gl_perf_present_enter();
    int w = 0, h = 0;
    gl_present_window_size(&w, &h);
    if (w <= 0 || h <= 0) return 1;
    int v[4];
    gl_present_fit(w, h, 0, v);
    const GLuint fbo = wides.s_wide_fbo[slot];
    wide_blit_center(fbo, x);
    gl_present_begin(w, h, v);
    if (interp_active() && height > 0) {
        // The blend presenter swaps; the surface at the full wide width is
        // its source, with the base and row as the display origin.
        interp_capture(fbo, 0, y, gls.g_wide_w, height, smooth, 0, 1, x, y, dirty);
        hold_capture_native_fbo(fbo, 0, y, gls.g_wide_w, height, smooth, 0);
        interp_present_source_interval();
        wide_centre_presented(fbo);
        remember(x, y, height, y0, y1);
        gl_restore_draw_state();
        return 1;
    }
    gl_present_draw_target(wides.s_wide_tex[slot], gls.g_wide_w, GL_VRAM_H, 0, y, gls.g_wide_w,
                           std::max(height, 1), smooth, v, h, std::max(gls.s_out_scale, 1));
    pres_record(1, x, y, gls.g_wide_w, height, v[0], v[1], v[2], v[3]);
    gpu_timeline_note(6, 1, uint32_t(x) | uint32_t(y) << 16);
    gl_present_swap(w, h);
    if (y0 <= y1) coh_record(8, 0, y0, gls.g_wide_w - 1, y1);
    wide_centre_presented(fbo);
    remember(x, y, height, y0, y1);
    gl_restore_draw_state();
    return 1;
}
