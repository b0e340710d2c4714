// The renderer backend table, its selection and the gr_ forwarders.
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_service_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/sw/sw_renderer.h"

namespace {

// Routes each gr_ call to a renderer through one pointer, g_b, which starts at the software table
// and is changed by gr_set_backend alone. Selecting a backend neither initialises it nor replays
// earlier settings, so gr_init and the state setters have to follow a switch. Forwarders for
// mandatory slots call straight through, while those for optional slots test for null first and
// fall back to 0, a null pointer or no action. The small adapter here exists because
// sw_renderer_set_scale is not used for a result: it sets the scale, then reads back the one in
// force. The Vulkan entry points are stubs, which makes a Vulkan request end in software.
int sw_set_scale_slot(int scale) {
    sw_renderer_set_scale(scale);
    return sw_renderer_scale();
}

}  // namespace

extern "C" {

// Designated initialisers have to follow the declaration order of RendererBackend, so a new slot
// goes in the same place in both. A slot left out here would become null, and the forwarders of
// mandatory slots call without a test.
const RendererBackend SW_BACKEND = {
    .name = "software",
    .init = sw_renderer_init,
    .set_scale = sw_set_scale_slot,
    .scale = sw_renderer_scale,
    .set_texture_filter = sw_set_texture_filter,
    .texture_filter = sw_texture_filter,
    .set_semi_transparency = sw_set_semi_transparency,
    .set_mask_bits = sw_set_mask_bits,
    .set_texture_window = sw_set_texture_window,
    .set_color_modulation = sw_set_color_modulation,
    .set_precise_triangle = sw_set_precise_triangle,
    .set_perspective_triangle = sw_set_perspective_triangle,
    .fill_rect = sw_fill_rect,
    .copy_rect = sw_copy_rect,
    .draw_flat_triangle = sw_draw_flat_triangle,
    .draw_gouraud_triangle = sw_draw_gouraud_triangle,
    .draw_textured_triangle = sw_draw_textured_triangle,
    .draw_shaded_textured_triangle = sw_draw_shaded_textured_triangle,
    .draw_flat_rect = sw_draw_flat_rect,
    .draw_textured_rect = sw_draw_textured_rect,
    .draw_textured_rect_scaled = sw_draw_textured_rect_scaled,
    .draw_line = sw_draw_line,
    .draw_shaded_line = sw_draw_shaded_line,
    .render_display = sw_render_display,
    .render_display_hires = sw_render_display_hires,
    .vram_write = sw_vram_write,
    .vram_read = sw_vram_read,
    .vram_transfer_in = sw_vram_transfer_in,
    .vram_transfer_out = sw_vram_transfer_out,
    .set_draw_area = sw_set_draw_area,
    .get_draw_area = sw_get_draw_area,
    .set_draw_offset = sw_set_draw_offset,
    .wide_configure = sw_wide_configure,
    .wide_set_view = sw_wide_set_view,
    .wide_set_target = sw_wide_set_target,
    .wide_disable_target = sw_wide_disable_target,
    .wide_clear = sw_wide_clear,
    .wide_clear_margins = sw_wide_clear_margins,
    .render_wide_display = sw_render_wide_display,
    .wide_dump_full = sw_wide_dump_full,
    .vram_upload_refused = nullptr,
};

}  // extern "C"

namespace {

// Set to a constant address before any code runs, so a gr_ call made before gr_set_backend reaches
// the software slots instead of a null pointer.
const RendererBackend* g_b = &SW_BACKEND;
// Number of the backend in force: 0 software, 1 OpenGL, 2 Vulkan. It changes together with g_b, so
// the two have to be kept in step.
uint32_t g_effective = 0;

}  // namespace

extern "C" {

// Takes 1 for OpenGL and 2 for Vulkan; any other number selects software without a message. A
// successful hardware choice returns early, and each failure runs on to the software assignment at
// the end. A request of 7, for instance, skips both branches and leaves g_effective at 0.
void gr_set_backend(int requested) {
    if (requested == 1) {
        // The OpenGL table comes through a service hook, so this module needs no direct reference
        // to that renderer. A null answer means it cannot be used.
        if (const RendererBackend* gl = g_gpu_service_hooks.gl_backend_get()) {
            g_b = gl;
            g_effective = 1;
            std::printf("brantovex: renderer = opengl (%s)\n", gl->name);
            return;
        }
        // There is no return after this message: control leaves the branch and reaches the shared
        // software fallback below.
        std::printf(
            "brantovex: renderer = opengl requested but unavailable — falling back to "
            "software\n");
    } else if (requested == 2) {
        // The stub at the end of the file answers null, so this branch is not entered and the
        // fallback message is printed.
        if (const RendererBackend* vk = vk_backend_get()) {
            g_b = vk;
            g_effective = 2;
            std::printf("brantovex: renderer = vulkan (%s)\n", vk->name);
            return;
        }
        std::printf(
            "brantovex: renderer = vulkan requested but unavailable — falling back to "
            "software\n");
    }
    // Assigned again even though g_b starts out this way, because an earlier call may have
    // selected a hardware backend.
    g_b = &SW_BACKEND;
    g_effective = 0;
}

// Reports what was actually selected, which can differ from the request: after a failed request
// for 1 it returns 0.
int gr_backend(void) { return int(g_effective); }
// The render_wide_display slot stands for the whole native-wide group; the other wide_ slots are
// not looked at, and each of their forwarders tests its own.
int gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }

// The backend receives the caller's VRAM array itself, not a copy. gpu_reset_state calls this on
// each reset, so a backend's init can run more than once.
void gr_init(uint16_t* vram) { g_b->init(vram); }
// The result is the backend's answer, which callers should use in place of the value they asked
// for; the software slot returns the scale read back after setting it.
int gr_set_scale(int scale) { return g_b->set_scale(scale); }
int gr_scale(void) { return g_b->scale(); }
int gr_set_texture_filter(int on) { return g_b->set_texture_filter(on); }
int gr_texture_filter(void) { return g_b->texture_filter(); }
void gr_set_semi_transparency(int enabled, int mode) { g_b->set_semi_transparency(enabled, mode); }
void gr_set_mask_bits(int set_bit, int check_bit) { g_b->set_mask_bits(set_bit, check_bit); }
int gr_set_texture_window(uint32_t value) { return g_b->set_texture_window(value); }
void gr_set_color_modulation(int r, int g, int b, int raw) {
    g_b->set_color_modulation(r, g, b, raw);
}
int gr_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2) {
    // Returning 0 tells the caller that the precise coordinates were not taken, the same answer
    // for each backend without this slot.
    if (!g_b->set_precise_triangle) return 0;
    return g_b->set_precise_triangle(enabled, x0, y0, x1, y1, x2, y2);
}
void gr_set_perspective_triangle(int enabled, float w0, float w1, float w2) {
    // Without the slot the weights are dropped silently, and since the function returns void the
    // caller gets no sign of it.
    if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(enabled, w0, w1, w2);
}
int gr_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    return g_b->fill_rect(x, y, w, h, colour);
}
int gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    return g_b->copy_rect(sx, sy, dx, dy, w, h);
}
int gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    return g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
}
int gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                             int y2, uint16_t c2) {
    return g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
int gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                              int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage) {
    return g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x,
                                       clut_y, texpage);
}
int gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                     int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                     uint32_t c2, int clut_x, int clut_y, int texpage, int raw) {
    return g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2,
                                              v2, c2, clut_x, clut_y, texpage, raw);
}
int gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    return g_b->draw_flat_rect(x, y, w, h, colour);
}
int gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                          int texpage) {
    return g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
}
int gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 int clut_x, int clut_y, int texpage) {
    return g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}
int gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    return g_b->draw_line(x0, y0, x1, y1, colour);
}
int gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    return g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
int gr_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    return g_b->render_display(dst, pitch, x, y, w, h);
}
int gr_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    return g_b->render_display_hires(dst, pitch, x, y, w, h);
}
void gr_vram_write(int x, int y, uint16_t value) { g_b->vram_write(x, y, value); }
uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    g_b->vram_transfer_in(x, y, w, h, src);
}
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    g_b->vram_transfer_out(x, y, w, h, dst);
}
int gr_vram_upload_refused(int x, int y, int w, int h) {
    // A backend without this slot refuses nothing, so 0 lets start_upload go on to store the
    // pixels.
    return g_b->vram_upload_refused ? g_b->vram_upload_refused(x, y, w, h) : 0;
}
void gr_set_draw_area(int left, int top, int right, int bottom) {
    g_b->set_draw_area(left, top, right, bottom);
}
int gr_get_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    return g_b->get_draw_area(left, top, right, bottom);
}
void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }
void gr_wide_configure(int width, int margin) {
    // A backend without wide surfaces ignores this call, so the widescreen code can issue it
    // without asking gr_wide_supported first.
    if (g_b->wide_configure) g_b->wide_configure(width, margin);
}
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (g_b->wide_set_view) g_b->wide_set_view(enabled, shift, pad_left, pad_right);
}
uint16_t* gr_wide_set_target(int base) {
    // Callers have to expect null here, since a missing slot gives no surface to draw into.
    return g_b->wide_set_target ? g_b->wide_set_target(base) : nullptr;
}
void gr_wide_disable_target(void) {
    if (g_b->wide_disable_target) g_b->wide_disable_target();
}
void gr_wide_clear(int base, int y, int h, uint16_t colour) {
    if (g_b->wide_clear) g_b->wide_clear(base, y, h, colour);
}
void gr_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    if (g_b->wide_clear_margins) g_b->wide_clear_margins(base, y, h, colour, flags);
}
int gr_render_wide_display(uint32_t* dst, int pitch, int base, int y, int h) {
    // With 0 nothing has been written to dst, so the caller has to produce the picture in another
    // way.
    return g_b->render_wide_display ? g_b->render_wide_display(dst, pitch, base, y, h) : 0;
}
int gr_wide_dump_full(uint32_t* dst, uint32_t capacity, int* width, int* height, int base) {
    // On the 0 path width and height are left untouched, so they hold whatever the caller put
    // there.
    return g_b->wide_dump_full ? g_b->wide_dump_full(dst, capacity, width, height, base) : 0;
}

// The Vulkan renderer is not part of this build: every entry point does
// nothing or reports failure, so the start-up falls back to software.
const RendererBackend* vk_backend_get(void) { return nullptr; }
// Zero is the failure answer, and it agrees with vk_backend_get returning null: neither route
// leads to a Vulkan context.
int vk_renderer_init_context(void) { return 0; }
int vk_renderer_present_vram(void) { return 0; }
int vk_renderer_present_wide(void) { return 0; }
void vk_renderer_shutdown(void) {}
void vk_renderer_present_cpu(void) {}
void vk_renderer_present_blank(void) {}
void vk_renderer_sync_cpu(void) {}
void vk_renderer_restage_vram_after_savestate(void) {}
void vk_renderer_set_present_mode(int) {}
void vk_renderer_set_display_aspect(float) {}
// Gives callers a valid but empty JSON array. The variadic arguments are accepted and never read,
// so their number and types make no difference here.
int vk_perf_json(char* buffer, uint32_t capacity, ...) {
    // Three bytes are needed, two brackets and the terminator, so a capacity of 2 is refused and 3
    // is the smallest that works. Nothing is written on refusal.
    if (!buffer || capacity <= 2) return 0;
    // The count of 3 includes the terminating zero of the literal.
    std::memcpy(buffer, "[]", 3);
    // The length leaves out the terminator, as strlen would.
    return 2;
}

}  // extern "C"
