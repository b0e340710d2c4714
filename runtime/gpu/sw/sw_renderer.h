// Software rasteriser: draws GPU primitives into the 1024 x 512 16-bit VRAM.
//
// These are the operations the renderer backend table calls. Colours of
// flat, Gouraud and line primitives are 15-bit (bits 0-4 red, 5-9 green,
// 10-14 blue); coordinates already include the drawing offset. Results typed
// int follow the backend table; drawing operations always return 0.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SW_VRAM_WIDTH = 1024, SW_VRAM_HEIGHT = 512 };

// State and setters.
void sw_renderer_init(uint16_t* vram);
// Internal scale 1-4 (other values are clamped). Above 1 a black mirror of
// VRAM at that scale is (re)allocated; every wide surface is dropped. A
// failed allocation leaves scale 1. Returns 0.
int sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);
int sw_set_texture_filter(int on);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_bit, int check_bit);
int sw_set_texture_window(uint32_t value);
void sw_set_color_modulation(int r, int g, int b, int raw);
int sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2);
void sw_set_perspective_triangle(int flag, float q0, float q1, float q2);
int sw_perspective_triangle_count(void);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
int sw_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
void sw_set_draw_offset(int x, int y);

// Triangles.
int sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
int sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                             int y2, uint16_t c2);
int sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                              int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage);
// Vertex colours are 24-bit 0xBBGGRR.
int sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                     int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                     uint32_t c2, int clut_x, int clut_y, int texpage, int raw);

// Rectangles and lines.
// The rows a flat (colours null) or Gouraud triangle fills inside the clip
// rectangle (inclusive), one call per row with its columns x0 .. x1 and, for
// Gouraud, their 15-bit colours; nothing is drawn.
typedef void (*SwTriangleRowFn)(void* ctx, int y, int x0, int x1, const uint16_t* colours);
void sw_triangle_rows(const int32_t xs[3], const int32_t ys[3], const uint16_t* colours,
                      int32_t clip_x1, int32_t clip_y1, int32_t clip_x2, int32_t clip_y2,
                      SwTriangleRowFn fn, void* ctx);
// One row of a textured triangle: its columns x0 .. x1 inside the clip, and
// what each pixel x of it takes, with f = (x - x_left) / width in float: the
// texel (ul + du * f, vl + dv * f), truncated, and for a shaded triangle the
// 5-bit shading cl + dc * f, truncated.
typedef struct SwTexturedRow {
    int32_t y, x0, x1;
    int64_t x_left;
    float width;
    float ul, du, vl, dv;
    float cl[3], dc[3];
} SwTexturedRow;
typedef void (*SwTexturedRowFn)(void* ctx, const SwTexturedRow* row);
// The rows of a textured triangle (colours: the three 24-bit shading
// colours, or null), as the rasteriser fills them; nothing is drawn.
void sw_textured_triangle_rows(const int32_t xs[3], const int32_t ys[3], const int32_t us[3],
                               const int32_t vs[3], const uint32_t* colours, int32_t clip_x1,
                               int32_t clip_y1, int32_t clip_x2, int32_t clip_y2,
                               SwTexturedRowFn fn, void* ctx);
int sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
int sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                          int texpage);
int sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 int clut_x, int clut_y, int texpage);
int sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
// The points a line from colour c0 to c1 plots inside the clip rectangle
// (inclusive), in order, one call each; nothing is drawn.
typedef void (*SwLinePointFn)(void* ctx, int x, int y, uint16_t colour);
void sw_line_points(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int32_t clip_x1,
                    int32_t clip_y1, int32_t clip_x2, int32_t clip_y2, SwLinePointFn fn, void* ctx);
int sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

// Fills, copies and transfers: coordinates wrap at the VRAM edges.
int sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
int sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);

// Scan-out of a VRAM rectangle to 0xFFRRGGBB words; pitch is in bytes.
// Returns the number of pixels written (w * h, or 0 when empty).
int sw_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
// The same for a 24-bit picture whose left edge is VRAM column x: pixel n of
// a row is bytes 2 * x + 3 * n .. + 2 of the row (R, G, B); pixels that would
// run past the end of the row are opaque black.
int sw_render_display24(uint32_t* dst, int pitch, int x, int y, int w, int h);
// The same rectangle from the mirror, (w * s) x (h * s) pixels; exactly
// sw_render_display while there is no mirror.
int sw_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);

// Native-wide surfaces: a wider picture, at the internal scale, of each
// framebuffer the game draws into (at most four, found by the VRAM column of
// the framebuffer's left edge, its base). The framebuffer's own columns start
// `margin` columns in; `width` is the whole wide width, in VRAM pixels.
void sw_wide_configure(int width, int margin);
// Pan added to every wide x and columns at both edges that drawing leaves
// alone; all stored as 0 when enabled is 0.
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
// Finds or creates the surface of base and makes it the target of the wide
// pass; null (and no wide pass) when none can be had.
uint16_t* sw_wide_set_target(int base);
void sw_wide_disable_target(void);
// Fill rows y .. y + h - 1 of base's surface: all columns, or the margins
// (flags bit 0 left, bit 1 right). No mask bits, pads or clipping.
void sw_wide_clear(int base, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
// Rows y .. y + h - 1 of base's surface, the whole wide width; 0 without one.
int sw_render_wide_display(uint32_t* dst, int pitch, int base, int y, int h);
// The whole surface of base, rows packed; 0 when capacity (in pixels) is short.
int sw_wide_dump_full(uint32_t* dst, uint32_t capacity, int* width, int* height, int base);
int sw_wide_width(void);
// A 16 x 16 sprite straight into the current wide surface, clipped to 240
// rows from first_row; sets the modulation, raw flag and blending from its
// arguments.
void sw_wide_emit_tile(int first_row, int x, int y, int u, int v, int clut_x, int clut_y,
                       int texpage, uint32_t colour, int semi, int mode, int raw);

#ifdef __cplusplus
}
#endif
