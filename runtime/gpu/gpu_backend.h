/* The renderer backend table: every drawing and VRAM access of the GPU goes
 * through the active backend, the software rasteriser or the OpenGL renderer.
 * The gr_ forwarders call the active backend's slot; an optional slot that is
 * null does nothing and yields 0. Main thread only. */
#ifndef BRANTOVEX_RUNTIME_GPU_GPU_BACKEND_H
#define BRANTOVEX_RUNTIME_GPU_GPU_BACKEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Describes a renderer as a table of C function pointers, so that drawing code can call the gr_
   functions without knowing which renderer runs. gr_set_backend picks the table, gr_init then
   hands it the VRAM array, and state setters such as the draw area, offset and mask bits come
   before the drawing calls they affect. Coordinates are VRAM pixels and colours are mostly 16-bit
   values, with 32-bit ones for shaded textured triangles. A backend has to fill each slot not
   marked optional, because those are called without a null test. */
typedef struct RendererBackend {
    /* Printed with %s when a hardware backend is selected, so it has to be a valid string. */
    const char* name;
    /* Receives the emulated VRAM, 1024 by 512 pixels of 16 bits stored row by row. The array
       belongs to the GPU module and outlives the call. */
    void (*init)(uint16_t* vram);
    /* Returns the scale in force after the call, which need not be the one requested. */
    int (*set_scale)(int scale);
    int (*scale)(void);
    int (*set_texture_filter)(int on);
    int (*texture_filter)(void);
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_bit, int check_bit);
    /* The value arrives packed, as the low 20 bits of GP0 command 0xE2; splitting it into fields
       is left to the backend. */
    int (*set_texture_window)(uint32_t value);
    void (*set_color_modulation)(int r, int g, int b, int raw);
    int (*set_precise_triangle)(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                int32_t x2, int32_t y2);                         /* optional */
    void (*set_perspective_triangle)(int enabled, float w0, float w1, float w2); /* optional */
    /* For a GP0 fill, x and w arrive as multiples of 16, with w at most 1024 and h at most 511.
       Either size may be 0. */
    int (*fill_rect)(int x, int y, int w, int h, uint16_t colour);
    /* For a GP0 copy, w is 1 to 1024 and h is 1 to 512, yet the rectangle may cross the VRAM edge:
       x 1000 with w 64 runs 40 pixels past column 1023. */
    int (*copy_rect)(int sx, int sy, int dx, int dy, int w, int h);
    int (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
    int (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                 int y2, uint16_t c2);
    int (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                  int x2, int y2, int u2, int v2, int clut_x, int clut_y,
                                  int texpage);
    int (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                         int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                         int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                         int texpage, int raw);
    int (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);
    int (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                              int texpage);
    int (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                     int clut_x, int clut_y, int texpage);
    int (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);
    int (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    int (*render_display)(uint32_t* dst, int pitch, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t* dst, int pitch, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, uint16_t value);
    uint16_t (*vram_read)(int x, int y);
    /* The source is tightly packed, w pixels to a row with no gap. The target rectangle may cross
       the right or bottom edge of VRAM, where gp0_commit_cpu_to_vram wraps its own reads. */
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* src);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* dst);
    /* The bottom edge counts as inside the area. Opposite corners arrive in separate GP0 commands,
       so right can be less than left for a moment and has to be tolerated. */
    void (*set_draw_area)(int left, int top, int right, int bottom);
    int (*get_draw_area)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    /* Signed values from -1024 to 1023 when they come from GP0 command 0xE5. */
    void (*set_draw_offset)(int x, int y);
    /* Native-wide surfaces, all optional. */
    void (*wide_configure)(int width, int margin);
    /* Called ahead of single GP0 commands while the widescreen view is in use, so it runs very
       often. */
    void (*wide_set_view)(int enabled, int shift, int pad_left, int pad_right);
    uint16_t* (*wide_set_target)(int base);
    void (*wide_disable_target)(void);
    /* The base names a wide surface by the VRAM x of its frame buffer, as the fill command passes
       it. */
    void (*wide_clear)(int base, int y, int h, uint16_t colour);
    void (*wide_clear_margins)(int base, int y, int h, uint16_t colour, int flags);
    /* Also the slot that gr_wide_supported tests, so filling it announces wide support to callers. */
    int (*render_wide_display)(uint32_t* dst, int pitch, int base, int y, int h);
    int (*wide_dump_full)(uint32_t* dst, uint32_t capacity, int* width, int* height, int base);
    /* 1 when a CPU-to-VRAM upload of the rectangle may not land now (a
     * render pass refuses it); asked before its first pixel. Optional. */
    int (*vram_upload_refused)(int x, int y, int w, int h);
} RendererBackend;

/* A const object at namespace scope has internal linkage in C++ by default. This extern
   declaration, seen before the definition, is what lets other sources link to the table. */
extern const RendererBackend SW_BACKEND;

/* Does not fail outwardly; call gr_backend afterwards to learn which renderer was really chosen. */
void gr_set_backend(int requested);
int gr_backend(void);
int gr_wide_supported(void);

void gr_init(uint16_t* vram);
int gr_set_scale(int scale);
int gr_scale(void);
int gr_set_texture_filter(int on);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_bit, int check_bit);
int gr_set_texture_window(uint32_t value);
void gr_set_color_modulation(int r, int g, int b, int raw);
int gr_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2);
void gr_set_perspective_triangle(int enabled, float w0, float w1, float w2);
int gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
int gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
int gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
int gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                             int y2, uint16_t c2);
int gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                              int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage);
int gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                     int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                     uint32_t c2, int clut_x, int clut_y, int texpage, int raw);
int gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
int gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                          int texpage);
int gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 int clut_x, int clut_y, int texpage);
int gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
int gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint16_t value);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
/* A result of 0 covers both a backend that agrees and one without the slot. */
int gr_vram_upload_refused(int x, int y, int w, int h);
void gr_set_draw_area(int left, int top, int right, int bottom);
int gr_get_draw_area(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int margin);
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
uint16_t* gr_wide_set_target(int base);
void gr_wide_disable_target(void);
void gr_wide_clear(int base, int y, int h, uint16_t colour);
void gr_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int gr_render_wide_display(uint32_t* dst, int pitch, int base, int y, int h);
int gr_wide_dump_full(uint32_t* dst, uint32_t capacity, int* width, int* height, int base);

/* Vulkan renderer: inactive entry points, so the start-up falls back. */
const RendererBackend* vk_backend_get(void);
/* The int functions of this group return 0 for failure, and the void ones can be called at any
   time without effect. */
int vk_renderer_init_context(void);
int vk_renderer_present_vram(void);
int vk_renderer_present_wide(void);
void vk_renderer_shutdown(void);
void vk_renderer_present_cpu(void);
void vk_renderer_present_blank(void);
void vk_renderer_sync_cpu(void);
void vk_renderer_restage_vram_after_savestate(void);
void vk_renderer_set_present_mode(int mode);
void vk_renderer_set_display_aspect(float aspect);
/* Returns the text length without its terminator, or 0 when the buffer is null or shorter than 3
   bytes. */
int vk_perf_json(char* buffer, uint32_t capacity, ...);

#ifdef __cplusplus
}
#endif

#endif
