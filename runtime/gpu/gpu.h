/* The GPU: GP0/GP1 ports, GPUSTAT and GPUREAD, display control, the VBLANK
 * hand-off, the displayed picture, the snapshot section and the statistics
 * the host, the save states and the debug server read. Main thread only. */
#ifndef BRANTOVEX_RUNTIME_GPU_GPU_H
#define BRANTOVEX_RUNTIME_GPU_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The visible picture computed from the display-control state. */
typedef struct GpuDisplayInfo {
    uint32_t display_x;       /* VRAM x of the picture origin */
    uint32_t display_y;       /* VRAM y of the picture origin */
    uint32_t width;           /* picture width in display pixels */
    uint32_t height;          /* picture rows taken from VRAM */
    uint32_t frame_height;    /* rows of the presented frame */
    uint32_t frame_row;       /* frame row where the picture starts (24-bit only) */
    uint32_t vram_row;        /* first VRAM row shown, from display_y (24-bit only) */
    uint32_t screen_offset_y; /* signed vertical centring offset */
    uint32_t depth24;         /* 1 in 24-bit mode */
    uint32_t display_disabled;
} GpuDisplayInfo;

/* Power-on and ports. */
int gpu_init(void);
int gpu_set_power_on_video_mode(int pal);
void gpu_write_gp0(uint32_t value);
void gpu_write_gp1(uint32_t value);
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
void gpu_set_gp0_source(uint32_t address);
/* gpu_set_gp0_source(source), then gpu_write_gp0(value). */
void gpu_write_gp0_at(uint32_t source, uint32_t value);

/* VBLANK hand-off. */
void gpu_vblank_tick(void);
void gpu_set_vblank_callback(void (*fn)(void));
void gpu_vblank_flush_present(void);
int gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);

/* Display. */
void gpu_get_display_info(GpuDisplayInfo* info);
uint16_t* gpu_get_vram(void);
int gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int* active, int* left_age, int* right_age);

/* Hooks of the DMA linked-list walker; they change nothing here. */
void gpu_ws_begin_linked_list(void);
void gpu_set_gp0_linked_list_node(uint32_t node_address, int flag);
void gpu_ws_end_linked_list(void);
void gpu_ws_restore_linked_list_rank(int rank);

/* Snapshot section and render-pass checkpoint. */
uint32_t gpu_snapshot_bytes(void);
int gpu_snapshot_write(void* buffer);
int gpu_snapshot_validate(const void* buffer, uint32_t size);
int gpu_snapshot_read(const void* buffer, uint32_t size);
int gpu_pass_checkpoint_save(void);
void gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);
uint16_t* gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);
uint32_t gpu_cosim_snapshot_bytes(void);
int gpu_cosim_snapshot_write(void* buffer);
void gpu_cosim_dump(char* buffer, uint32_t size);

/* Displayed picture. */
void gpu_set_screen_kind(uint32_t kind);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, uint32_t column, uint32_t row);
/* One row of a 15-bit displayed picture, n pixels from the display's left edge. */
void gpu_display_row_argb(const GpuDisplayInfo* info, uint32_t row, uint32_t* out, uint32_t n);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, uint32_t column, uint32_t row, uint8_t* r,
                           uint8_t* g, uint8_t* b);
int gpu_display_is_depth24(void);
void gpu_depth24_present_row(const GpuDisplayInfo* info, uint32_t row, uint32_t* out, uint32_t n);
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t n);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);

/* Statistics and debug getters. */
uint32_t gpu_get_opcode_count(uint32_t op);
/* Zeroes the GP0 census and counts, which the runtime never resets; tests
 * only. */
void gpu_counters_reset_for_tests(void);
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy);
void gpu_get_draw_area(int32_t out[6]);
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);
void gpu_gp0_ring_set_frozen(int flag);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_dump_frame(uint32_t frame, uint32_t* out, uint32_t max);
uint32_t gpu_gp0_ring_max_words(void);
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);
int gpu_ws_census_set(int flag);
uint64_t gpu_ws_census_seq(void);
int64_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);

/* Widescreen support kept by the GPU. */
uint32_t ws_explicit_store(uint32_t* items, const uint32_t* values, int count, const char* name);
int ws_explicit_cmp_u32(const void* a, const void* b);
int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);
/* 1 when the packet at guest address a (29 bits) was built in the 2D
 * background host arena, 2 for its signed 16-bit variant, else 0. */
int ws_host_arena_marker(uint32_t a);
uint32_t ws_bg2d_host_packet(void);
int ws_game_mode(void);
int ws_display_viewport_draw_target(uint32_t* out_x);
int ws_local_viewport_layout(uint32_t* out_x, uint32_t* out_half, uint32_t* out_wide,
                             uint32_t* out_margin);
uint32_t ws_disp_x(void);
void split_trace_note_draw_area(void);

/* Trackers kept beside the GPU state for the widescreen layer. */
extern uint32_t ws_fb_base[4]; /* displayed x origins, oldest first */
extern uint32_t ws_fb_n;
extern int32_t ws_ovh_frame, ws_gte_frame;
extern uint32_t ws_ovh_prev, ws_ovh_count, ws_gte_prev_verts, ws_gte_count;
extern uint32_t ws_scene_latch[4]; /* last frame seen, latch frame, initialised, latched */
extern uint32_t ws_last_gte_stamp, ws_last_3d_stamp, ws_last_tag_stamp, ws_sust_world3d_stamp,
    ws_last_world3d_stamp, ws_sust_ovh_stamp, ws_last_ovh_stamp;
extern int32_t s_ws_fmv_frame_cache;
extern uint32_t s_ws_fmv_cached;
extern uint32_t s_ws_scene_hold[4];

/* Host, mod and debug accessors. */
void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* h1,
                        uint32_t* h2);
void gpu_pgxp_rederive_enable(void);
void psx_mod_set_native_wide_projection_correction(int on);
uint32_t gpu_ws_native_wide_projection_correction(uint64_t* count);
void psx_mod_set_native_wide_near_clip(int on);
void gpu_texture_correction_set(int on);
uint32_t gpu_texture_correction_enabled(void);
int gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t* calls, uint64_t* applied, uint64_t* disabled,
                                  uint64_t* no_address, uint64_t* misses);

/* One captured shaded quad: offset vertices and 24-bit colours. */
typedef struct GpuShadedQuadRecord {
    int32_t x[4];
    int32_t y[4];
    uint32_t colour[4];
} GpuShadedQuadRecord;
void gpu_arm_shaded_quad_capture(void);
uint32_t gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** records);
int psx_mod_texture_banks_supported(void);

uint32_t gpu_get_a0_count(void);
int gpu_get_a0_history(int i, uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h, uint32_t* word0,
                       uint32_t* word1, uint32_t* count);
int gpu_get_a0_extra(int i, uint32_t* routine, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t stack[10]);
int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);
uint32_t gpu_get_c0_count(void);
int gpu_get_c0_history(int i, uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h, uint32_t* routine,
                       uint32_t* sp, uint32_t* s1, uint32_t* word0, uint32_t* word1,
                       uint32_t* count);

/* The vertical-blank counters the debug server shows: blanks injected by
 * the status poll hack, and the last frame's drawing-offset statistics. */
void gpu_debug_vblank_counters(uint64_t* pollhack_raises, int32_t* doff_min, int32_t* doff_max,
                               uint32_t* doff_count);

#ifdef __cplusplus
}
#endif

#endif
