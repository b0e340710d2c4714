// The GPU's module state, shared by its files (ports, command decoding,
// polygons, rectangles and lines, snapshot, picture, statistics). Not for use
// outside runtime/gpu.
#pragma once

#include <stdint.h>

#include "diagnostics/reports/diagnostics.h"
#include "runtime/gpu/gpu.h"

namespace bx_gpu {

constexpr uint32_t kNoSource = 0xFFFFFFFFu;
// "K4BG" read big-endian: the word at offset 28 of every record the
// background streaming builds in its host area; the marker plus one is the
// sprite variant, whose x is signed 16-bit.
constexpr uint32_t kHostArenaMarker = 0x4B344247u;
constexpr uint32_t kCensusSize = 2097152;

// Drawing environment.
extern uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
extern uint32_t dither_enabled, draw_to_display, texture_disable, texture_window_value;
extern uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
extern int32_t draw_offset_x, draw_offset_y;
extern uint32_t set_mask_bit, check_mask_bit, reverse_flag, interlace_field;

// Display control.
extern uint32_t display_area_x, display_area_y;
extern uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
extern uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
extern uint32_t display_disabled, irq1_flag, dma_direction, lcf, gpuread_latch;
extern uint32_t s_power_on_video_mode;
extern uint32_t gpustat_poll_count;

// Transfers.
extern uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h;
extern uint16_t vram_write_col, vram_write_row;
extern uint32_t vram_write_remaining;
extern uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
extern uint32_t vram_read_active;
extern uint16_t vram[1024 * 512];

// Polylines.
extern uint32_t polyline_has_prev, polyline_semi_trans;
extern int32_t polyline_prev_x, polyline_prev_y;
extern uint16_t polyline_prev_c, polyline_color;

// GP0 input. State: 0 command, 1 its words, 2 upload pixels, 3 and 4
// polyline vertices, 5 the words of a refused upload.
extern uint32_t gp0_state, gp0_words_needed, gp0_words_collected;
extern uint32_t gp0_cmd_buf[16];
extern uint32_t gp0_cmd_source_addr, gp0_next_source_addr;

// Counters.
extern uint32_t gp0_opcode_count[256];
extern uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_copy_count, gp0_env_count;
extern uint64_t gp0_write_count;

// Transfer histories.
struct A0Record {
    uint16_t x, y, w, h;
    uint32_t words[4];
    uint32_t count;
    uint32_t routine;
    uint32_t sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stack[10];
};
struct C0Record {
    uint16_t x, y, w, h;
    uint32_t routine;
    uint32_t sp, s1;
    uint32_t words[4];
    uint32_t count;
};
extern A0Record a0_history[128];
extern uint32_t a0_history_count;
extern int32_t a0_capture_slot;
extern C0Record c0_history_fwd[32];
extern uint32_t c0_history_count_fwd;
extern int32_t c0_capture_slot_fwd;

extern GpuShadedQuadRecord sq_cap_buf[32];
extern uint32_t sq_cap_count, sq_cap_armed;

// Texture and projection correction.
extern uint32_t s_texture_correction_enabled;
extern uint64_t s_texcorr[5];  // calls, applied, disabled, no address, misses
extern uint32_t s_native_wide_projection_correction;
extern uint64_t s_native_wide_projection_vertices;

// Per-frame trackers kept for the widescreen layer.
extern int32_t s_bg_phase_frame;
extern uint32_t s_bg_phase_over;
extern int32_t g_doff_min_this, g_doff_max_this;
extern uint32_t g_doff_cnt_this;
extern int32_t g_doff_min_last, g_doff_max_last;
extern uint32_t g_doff_cnt_last;

struct SplitTrace {
    uint8_t left, right;
    int16_t w, h;
};
extern SplitTrace split_trace_this, split_trace_last;
extern uint16_t split_recent_display_w, split_recent_display_h;
extern uint8_t split_recent_left_age, split_recent_right_age;

// 24-bit picture bookkeeping.
extern uint32_t s_d24_upload_x1;
extern int32_t s_d24_present_hold;
extern uint32_t s_d24_prev_disp_h;

// The primitive census.
struct CensusRecord {
    uint32_t frame;
    uint32_t packet;
    uint16_t cam_x, cam_y;
    int16_t x, y, xmin, xmax, base_x;
    uint8_t op, tagged;
};
extern CensusRecord* ws_census;
extern uint64_t ws_census_seq;
extern uint32_t ws_census_on;

inline uint32_t frame_now() { return uint32_t(s_frame_count); }
inline uint16_t colour15(uint32_t c) {
    return uint16_t(((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F));
}
// A vertex word: 11-bit signed x (bits 0..10) and y (bits 16..26).
inline int32_t vertex_x(uint32_t w) { return int32_t(w << 21) >> 21; }
inline int32_t vertex_y(uint32_t w) { return int32_t(w << 5) >> 21; }

// Smallest and largest vertex x of the command in gp0_cmd_buf: over the 3
// or 4 vertices of a polygon, the first vertex alone for other drawing ops.
inline void vertex_x_extent(uint32_t op, int32_t* xmin, int32_t* xmax) {
    *xmin = *xmax = vertex_x(gp0_cmd_buf[1]);
    if (op > 0x3F) return;
    const int stride = 1 + int((op >> 2) & 1) + int((op >> 4) & 1);
    const int n = (op & 8) ? 4 : 3;
    for (int k = 1; k < n; k++) {
        const int32_t x = vertex_x(gp0_cmd_buf[1 + k * stride]);
        if (x < *xmin) *xmin = x;
        if (x > *xmax) *xmax = x;
    }
}

// Command decoding (gpu_command.cpp).
int gp0_command_word_count(uint32_t opcode);
void gp0_execute_command();
void gp0_commit_cpu_to_vram();
void gpu_reset_state(int clear_vram);
void reset_widescreen_trackers();

// Primitives (gpu_polygon.cpp, gpu_rect_line.cpp).
void gp0_polygon(uint32_t op);
void gp0_rect_or_line(uint32_t op);
void prepare_texture_triangle(int i0, int i1, int i2);

// Picture size shared by the display information and the widescreen tests.
uint32_t display_width(uint32_t* unclamped);
uint32_t display_height();

// Census record of the command in gp0_cmd_buf (gpu_stats.cpp).
void census_record(uint32_t op, uint32_t frame);

}  // namespace bx_gpu
