/* The OpenGL renderer, the GPU's second backend: it owns the OpenGL context
 * on the game window, fills the renderer backend table (GL_BACKEND, "opengl")
 * and keeps its targets and programs for the life of the context. Main
 * thread only. */
#ifndef BRANTOVEX_RENDER_GL_GL_RENDERER_H
#define BRANTOVEX_RENDER_GL_GL_RENDERER_H

#include <stdint.h>

#include "runtime/gpu/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The GPU includes this header without SDL on its path. */
struct SDL_Window;

/* One coherency event: the VBLANK frame, the kind and the corners as the
 * writer passed them. */
typedef struct GlCoherencyRecord {
    uint32_t frame;
    uint8_t kind;
    int16_t x0, y0, x1, y1;
} GlCoherencyRecord;

extern const RendererBackend GL_BACKEND;
const RendererBackend* gl_backend_get(void);

/* Creates the context on the window (made with the OpenGL flag), loads the
 * entry points, chooses the scale and builds the programs and targets.
 * Nonzero when ready; 0 leaves no context and the caller presents in
 * software. */
int gl_renderer_init_context(struct SDL_Window* window);
/* Releases the renderer and destroys the context; safe without one. */
void gl_renderer_shutdown(void);
/* Nonzero while a context exists and GPU drawing is ready. */
int gl_renderer_active(void);
/* 1 when the context's driver draws on the processor (Mesa's llvmpipe,
 * softpipe or swrast), else 0; 0 without a context. */
int gl_renderer_software_driver(void);

/* Applied at the next context creation (negative: adaptive, falling back
 * to 1 where the driver refuses it). */
void gl_renderer_set_swap_interval(int interval);
/* Dual raster: the software rasteriser's VRAM stays the authority. */
void gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);

/* VRAM coherency between the host copy and the GPU targets. */
void gl_renderer_sync_cpu(void);
void gl_renderer_flush_cpu_uploads(void);
void gl_renderer_restage_vram_after_savestate(void);
void gl_renderer_invalidate_present(void);
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t seq, GlCoherencyRecord* out);
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);
/* bounds: min x, min y, max x, max y; points: up to 8 (x, y) pairs;
 * values: up to 8 (host << 16 | GPU) words. Returns samples + 1. */
int gl_renderer_vram_diff(uint32_t* count, int32_t* bounds, int32_t* points, uint32_t* values);
void gl_renderer_runtime_diag(uint64_t out[6]);
/* The GPU-dirty flag, the pending CPU uploads {count, min x, min y, max x,
 * max y} (zeros when none) and the pending pack {flag, x0, y0, x1, y1}. */
void gl_renderer_diag(int* gpu_dirty, int32_t pending[5], int32_t pack[5]);
/* Temporal blending (enabled, suspended, history, host and target rates,
 * swaps) and its source (1 flip, 0 VBLANK; flip period, captures,
 * duplicates). */
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz,
                                    double* target_hz, uint64_t* swaps);
void gl_renderer_interpolation_source_diag(int* flip_source, uint32_t* flip_period,
                                           uint64_t* captures, uint64_t* duplicates);
/* The bezel artwork, width x height RGBA pixels; 1 when stored. */
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);

int gl_renderer_select_texture_bank(uint32_t bank);
int gl_renderer_texture_banks_supported(void);
int gl_renderer_select_texture_bank_live_clut(uint32_t bank);

/* The presenter's display aspect, as the frontend's display geometry sets it. */
void gl_renderer_set_display_aspect(int num, int den);
/* Presentation settings the frontend changes at run time. */
void gl_renderer_set_scanlines(int on, float strength);
void gl_renderer_set_interpolation_blend(int kind);
void gl_renderer_fit_wide_aspect(int display_width, int* num, int* den);
/* Native-wide switches: the fast centre path (on unless the game asks for
 * the full mirror) and the diagnostics ablation 0..3 (others store 0). */
void gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
void gl_renderer_set_ws_ablate(int value);
int gl_renderer_get_ws_ablate(void);

/* The scale record: what was asked, what the GPU and budget allow and the
 * high-resolution window's tiles. */
typedef struct GlScaleInfo {
    int32_t requested, effective, gpu_max_scale, gpu_max_dim, clamp_reason, alloc_retries,
        budget_mb, target_w, target_h, window_w, window_h, hr_scale, window_on, tile_x0, tile_cols,
        tile_w, tile_h, tiles_created, tile_count, tile_mib;
} GlScaleInfo;
/* 1 when GPU rasterisation is ready, else 0 (the record is filled anyway). */
int gl_renderer_scale_info(GlScaleInfo* out);
/* The native rectangle at the internal scale, 8-bit BGRA with alpha 255:
 * the pixel count, or 0 (out of range, too small a buffer, or no single
 * tile of the window covering it). */
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int capacity,
                                   int* out_w, int* out_h);
/* Presentation (gl_present.cpp): the entries the frontend calls once per
 * presented frame, and the window fit they share. */
void gl_renderer_present_vram(int x, int y, int width, int height, int smooth, int force_4_3);
/* pixels: B, G, R, A bytes, rows top first; crop 0 for none. */
void gl_renderer_present(const uint32_t* pixels, int width, int height, int smooth, int force_4_3,
                         int crop);
void gl_renderer_present_blank(void);
/* The native-wide surface of framebuffer base x, rows y to y + height - 1,
 * fitted to the display aspect: 1 when presented or skipped as unchanged, 0
 * when there is no surface for that base. */
int gl_renderer_present_wide_fbo(int x, int y, int height, int smooth);
int gl_renderer_present_hold_last(void);
void gl_renderer_set_fmv_filter(int filter);
int gl_renderer_get_scanlines(float* strength);
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
int gl_renderer_has_bezel(void);
/* The picture's place in a W x H window: out x, y, width, height. */
void gl_present_fit(int win_w, int win_h, int force_4_3, int out[4]);

/* What the presenter asks of the frontend; any member may be null. */
typedef struct GlPresentHost {
    /* Nonzero when an unchanged frame must still be presented: an overlay
     * waits, or vertical sync owns the frame cadence. */
    int (*must_present)(void);
    /* Draws the overlays over a W x H window (through gl_draw_osd_image)
     * and notes that a present happened. */
    void (*draw_overlays)(int width, int height);
    /* A pending capture: 1 and its path. */
    int (*shot_take)(char* path, int size);
    /* Writes top-down RGB rows; 1 when written. */
    int (*shot_write)(const char* path, const uint8_t* rgb, unsigned width, unsigned height);
    void (*shot_done)(int ok);
} GlPresentHost;
void gl_renderer_set_present_host(const GlPresentHost* host);

/* The high-resolution performance counter and its frequency. */
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);
/* The frame-boundary snapshot of the native-wide backdrop counters, taken
 * by the VRAM and native-wide presents whether they draw or skip. */
void gl_perf_present_enter(void);
extern int32_t g_bdg_applied, g_bdg_prims, g_bdg_clearx, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;

/* Present records (gl_present_records.cpp). */
typedef struct GlPresentRecord {
    uint32_t frame, host_ms;
    uint8_t kind; /* 0 VRAM, 1 native-wide, 2 CPU frame, 3 blank, 4 blended pair */
    uint8_t probe_rgb[3];
    int16_t gl_error;
    int16_t src_x, src_y, src_w, src_h;
    int16_t view_x, view_y, view_w, view_h;
    uint8_t target_rgb[3];
    uint8_t target_probed;
} GlPresentRecord;
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t seq, GlPresentRecord* out);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks,
                                    int* forced);
/* Draws one image (B, G, R, A bytes, rows top first) opaque into the
 * window rectangle at x, y from the top-left, squeezed to fit. */
void gl_draw_osd_image(const uint32_t* pixels, int width, int height, int dest_width,
                       int dest_height, int x, int y, int win_w, int win_h);

/* The table's own slots (the others are the software rasteriser's). */
void glb_init(uint16_t* vram);
int glb_set_scale(int scale);
int glb_scale(void);
int glb_set_texture_filter(int filter);
int glb_texture_filter(void);
void glb_set_semi_transparency(int enabled, int mode);
void glb_set_mask_bits(int set_bit, int check_bit);
int glb_set_texture_window(uint32_t value);
void glb_set_color_modulation(int r, int g, int b, int raw);
int glb_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void glb_set_perspective_triangle(int on, float q0, float q1, float q2);
int glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
int glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
int glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
int glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page);
int glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int page, int raw);
int glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int page);
int glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int page);
int glb_fill_rect(int x, int y, int w, int h, uint16_t colour);
int glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
int glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
int glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void glb_set_draw_area(int x1, int y1, int x2, int y2);
int glb_get_draw_area(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
void glb_set_draw_offset(int x, int y);
int glb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);
void glb_vram_write(int x, int y, uint16_t value);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
int glb_vram_upload_refused(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
