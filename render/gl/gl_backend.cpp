// GL_BACKEND: the OpenGL renderer's slots of the renderer backend table.
// The drawing-environment setters keep a copy for GPU drawing and forward to
// the software rasteriser, which keeps drawing the host VRAM. The VRAM slots
// keep the GPU copies in step with the host copy. Drawing is the GPU's
// (gl_draw.cpp, gl_textured.cpp, gl_fill_copy.cpp); the native-wide slots
// run the software operation for now.
#include "render/gl/gl_internal.h"
#include "render/gl/gl_renderer.h"
#include "render/gl/gl_wide.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/sw/sw_renderer.h"

namespace {

void read_guard(void) {
    if (gls.s_raster_ok) depth24_upload_policy();
    read_guard_sync();
}

}  // namespace

extern "C" {

void glb_init(uint16_t* vram) {
    gls.s_vram = vram;
    sw_renderer_init(vram);
}

int glb_set_scale(int scale) {
    gls.s_req_scale = scale < 1 ? 1 : (scale > GL_SCALE_MAX ? GL_SCALE_MAX : scale);
    // The software high-resolution mirror stays off beside the GPU target.
    sw_renderer_set_scale(1);
    return 0;
}

int glb_scale(void) { return gls.s_out_scale; }

int glb_set_texture_filter(int filter) {
    gls.s_tex_filter = filter >= 0 && filter < 3 ? filter : 0;
    sw_set_texture_filter(filter != 0 ? 1 : 0);
    return 0;
}

int glb_texture_filter(void) { return gls.s_tex_filter; }

void glb_set_semi_transparency(int enabled, int mode) {
    gls.s_semi_en = enabled;
    gls.s_semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

int glb_set_texture_window(uint32_t value) {
    gls.s_tw_mask_x = int(value & 31);
    gls.s_tw_mask_y = int((value >> 5) & 31);
    gls.s_tw_off_x = int((value >> 10) & 31);
    gls.s_tw_off_y = int((value >> 15) & 31);
    return sw_set_texture_window(value);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
    gls.s_mod_r = r;
    gls.s_mod_g = g;
    gls.s_mod_b = b;
    gls.s_mod_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    flush_batches();
    gls.s_area_x1 = x1;
    gls.s_area_y1 = y1;
    gls.s_area_x2 = x2;
    gls.s_area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

int glb_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
    return sw_get_draw_area(x1, y1, x2, y2);
}

void glb_set_draw_offset(int x, int y) {
    flush_batches();
    sw_set_draw_offset(x, y);
}

int glb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    read_guard();
    return sw_render_display(dst, pitch, x, y, w, h);
}

int glb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    read_guard();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

void glb_vram_write(int x, int y, uint16_t value) {
    if (!pass_write_gate("poke", x & 1023, y & 511, 1, 1)) return;
    if (gls.s_raster_ok) depth24_upload_policy();
    sw_vram_write(x, y, value);
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

uint16_t glb_vram_read(int x, int y) {
    read_guard();
    return sw_vram_read(x, y);
}

// The GPU streams an upload's pixels into the host copy as they arrive,
// so a render pass journals (or refuses) it before the first one.
int glb_vram_upload_refused(int x, int y, int w, int h) {
    return !pass_write_gate("upload", x, y, w, h);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (!pass_write_gate("upload", x, y, w, h)) return;
    if (gls.s_raster_ok) depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, src);
    if (depth24_frame(x, y, w, h)) {
        // Movie frames stay off the GPU; only a whole-VRAM one is uploaded.
        if (w >= 1024 && h >= 512) {
            up_add_transfer(x, y, w, h);
            gls.s_d24_skip_fb.valid = 0;
        }
        if (gpu_display_is_depth24()) depth24_mark_scanout_band();
    } else {
        up_add_transfer(x, y, w, h);
    }
    coh_record(9, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    read_guard();
    sw_vram_transfer_out(x, y, w, h, dst);
}

const RendererBackend GL_BACKEND = {
    .name = "opengl",
    .init = glb_init,
    .set_scale = glb_set_scale,
    .scale = glb_scale,
    .set_texture_filter = glb_set_texture_filter,
    .texture_filter = glb_texture_filter,
    .set_semi_transparency = glb_set_semi_transparency,
    .set_mask_bits = glb_set_mask_bits,
    .set_texture_window = glb_set_texture_window,
    .set_color_modulation = glb_set_color_modulation,
    .set_precise_triangle = glb_set_precise_triangle,
    .set_perspective_triangle = glb_set_perspective_triangle,
    .fill_rect = glb_fill_rect,
    .copy_rect = glb_copy_rect,
    .draw_flat_triangle = glb_draw_flat_triangle,
    .draw_gouraud_triangle = glb_draw_gouraud_triangle,
    .draw_textured_triangle = glb_draw_textured_triangle,
    .draw_shaded_textured_triangle = glb_draw_shaded_textured_triangle,
    .draw_flat_rect = glb_draw_flat_rect,
    .draw_textured_rect = glb_draw_textured_rect,
    .draw_textured_rect_scaled = glb_draw_textured_rect_scaled,
    .draw_line = glb_draw_line,
    .draw_shaded_line = glb_draw_shaded_line,
    .render_display = glb_render_display,
    .render_display_hires = glb_render_display_hires,
    .vram_write = glb_vram_write,
    .vram_read = glb_vram_read,
    .vram_transfer_in = glb_vram_transfer_in,
    .vram_transfer_out = glb_vram_transfer_out,
    .set_draw_area = glb_set_draw_area,
    .get_draw_area = glb_get_draw_area,
    .set_draw_offset = glb_set_draw_offset,
    .wide_configure = glb_wide_configure,
    .wide_set_view = glb_wide_set_view,
    .wide_set_target = glb_wide_set_target,
    .wide_disable_target = glb_wide_disable_target,
    .wide_clear = glb_wide_clear,
    .wide_clear_margins = glb_wide_clear_margins,
    .render_wide_display = glb_render_wide_display,
    .wide_dump_full = glb_wide_dump_full,
    .vram_upload_refused = glb_vram_upload_refused,
};

}  // extern "C"
