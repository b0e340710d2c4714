// The GPU's module state, shared by its files (ports, command decoding,
// polygons, rectangles and lines, snapshot, picture, statistics). Not for use
// outside runtime/gpu.
#pragma once

#include <stdint.h>

#include "diagnostics/debug_globals.h"
#include "runtime/gpu/gpu.h"

namespace bx_gpu {

constexpr uint32_t kNoSource = 0xFFFFFFFFu;
// "K4BG" read big-endian: the word at offset 28 of every record the
// background streaming builds in its host area; the marker plus one is the
// sprite variant, whose x is signed 16-bit.
constexpr uint32_t kHostArenaMarker = 0x4B344247u;
constexpr uint32_t kCensusSize = 2097152;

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

struct SplitTrace {
    uint8_t left, right;
    int16_t w, h;
};

// The primitive census.
struct CensusRecord {
    uint32_t frame;
    uint32_t packet;
    uint16_t cam_x, cam_y;
    int16_t x, y, xmin, xmax, base_x;
    uint8_t op, tagged;
};

// Set by GP0 E1 to E6 and the texture-page word of textured polygons; the
// last two by GP1 and VBLANK.
struct DrawingEnvironment {
    uint32_t texpage_x = 0, texpage_y = 0, semi_transparency = 0, texpage_colors = 0;
    uint32_t dither_enabled = 0, draw_to_display = 0, texture_disable = 0;
    uint32_t texture_window_value = 0;
    uint32_t draw_area_left = 0, draw_area_top = 0, draw_area_right = 0, draw_area_bottom = 0;
    int32_t draw_offset_x = 0, draw_offset_y = 0;
    uint32_t set_mask_bit = 0, check_mask_bit = 0, reverse_flag = 0, interlace_field = 0;
};

// GP1 display control and the GPUSTAT bits kept beside it.
struct DisplayControl {
    uint32_t display_area_x = 0, display_area_y = 0;
    uint32_t h_display_x1 = 0x200, h_display_x2 = 0xC00, v_display_y1 = 0x10, v_display_y2 = 0x100;
    uint32_t hres1 = 0, hres2 = 0, vres = 0, video_mode = 0, display_depth = 0;
    uint32_t vertical_interlace = 0;
    uint32_t display_disabled = 1, irq1_flag = 0, dma_direction = 0, lcf = 0, gpuread_latch = 0;
    uint32_t s_power_on_video_mode = 0;
    uint32_t gpustat_poll_count = 0;
    // GPUSTAT as the polled read answers it, kept by gpu_note_status_settings
    // after every change to a field it shows (GP0 E1, E6 and 1F, GP1, a
    // download's start and end, VBLANK, a reset, a restore) and by
    // gpu_set_texpage for a textured primitive's page, so that the read does
    // not rebuild it (the defaults': display disabled, ready for a command,
    // a DMA block and a VRAM-to-CPU word).
    uint32_t status_settings = 1u << 23 | 1u << 26 | 1u << 28;
};

// The running CPU-to-VRAM and VRAM-to-CPU transfers.
struct Transfers {
    uint16_t vram_write_x = 0, vram_write_y = 0, vram_write_w = 0, vram_write_h = 0;
    uint16_t vram_write_col = 0, vram_write_row = 0;
    uint32_t vram_write_remaining = 0;
    // The upload words ahead that take the short road (whole pairs inside
    // VRAM's edges, short of the upload's last word, no mask test, every row
    // marked dirty already), where their pairs go, the mask bits they get and
    // the history count they bump. Planned at each word it does not cover
    // and read only while an upload runs: starting one, a restore and a
    // dirty clear drop it.
    uint32_t quick_words = 0, quick_set = 0;
    uint16_t* quick_at = nullptr;
    uint32_t* quick_count = nullptr;
    uint16_t vram_read_x = 0, vram_read_y = 0, vram_read_w = 0, vram_read_h = 0;
    uint16_t vram_read_col = 0, vram_read_row = 0;
    uint32_t vram_read_active = 0;
};

// GP0 input. State: 0 command, 1 its words, 2 upload pixels, 3 and 4
// polyline vertices, 5 the words of a refused upload.
struct Gp0Input {
    uint32_t gp0_state = 0, gp0_words_needed = 0, gp0_words_collected = 0;
    uint32_t gp0_cmd_buf[16] = {};
    uint32_t gp0_cmd_source_addr = kNoSource, gp0_next_source_addr = kNoSource;
};

// One complete GP0 command as the port collected it: its words, the opcode
// in the top byte of word 0, and the guest address word 0 came from
// (kNoSource for a word the CPU wrote). The words stay in gp0_cmd_buf, where
// the widescreen layer reads the packet being executed.
struct Gp0Command {
    const uint32_t* words;
    uint32_t count;
    uint32_t source;
    uint32_t opcode() const { return words[0] >> 24; }
    uint32_t operator[](uint32_t i) const { return words[i]; }
};

// The polyline the port is collecting.
struct Polyline {
    uint32_t polyline_has_prev = 0, polyline_semi_trans = 0;
    int32_t polyline_prev_x = 0, polyline_prev_y = 0;
    uint16_t polyline_prev_c = 0, polyline_color = 0;
};

// Never reset by the runtime; read through the debug accessors.
struct Counters {
    uint32_t gp0_opcode_count[256] = {};
    uint64_t gp0_nop_count = 0, gp0_fill_count = 0, gp0_draw_count = 0, gp0_copy_count = 0;
    uint64_t gp0_env_count = 0;
    uint64_t gp0_write_count = 0;
};

// Debug histories of uploads, downloads and shaded quads.
struct Histories {
    A0Record a0_history[128] = {};
    uint32_t a0_history_count = 0;
    int32_t a0_capture_slot = -1;
    C0Record c0_history_fwd[32] = {};
    uint32_t c0_history_count_fwd = 0;
    int32_t c0_capture_slot_fwd = -1;
    GpuShadedQuadRecord sq_cap_buf[32] = {};
    uint32_t sq_cap_count = 0, sq_cap_armed = 0;
};

// Texture and projection correction.
struct Corrections {
    uint32_t s_texture_correction_enabled = 0;
    uint64_t s_texcorr[5] = {};  // calls, applied, disabled, no address, misses
    uint32_t s_native_wide_projection_correction = 0;
    uint64_t s_native_wide_projection_vertices = 0;
};

// Per-frame trackers kept for the widescreen layer.
struct WidescreenTrackers {
    int32_t s_bg_phase_frame = -1;
    uint32_t s_bg_phase_over = 0;
    int32_t g_doff_min_this = 2147483647, g_doff_max_this = -2147483647;
    uint32_t g_doff_cnt_this = 0;
    int32_t g_doff_min_last = 0, g_doff_max_last = 0;
    uint32_t g_doff_cnt_last = 0;
    SplitTrace split_trace_this = {}, split_trace_last = {};
    uint16_t split_recent_display_w = 0, split_recent_display_h = 0;
    uint8_t split_recent_left_age = 255, split_recent_right_age = 255;
};

// 24-bit picture bookkeeping.
struct Picture24 {
    uint32_t s_d24_upload_x1 = 0;
    int32_t s_d24_present_hold = 0;
    uint32_t s_d24_prev_disp_h = 0;
};

// The census ring, allocated on first use.
struct Census {
    CensusRecord* ws_census = nullptr;
    uint64_t ws_census_seq = 0;
    uint32_t ws_census_on = 1;
};

// The VBLANK's hand-over to the frontend: its callback, presents deferred
// while network play runs, the flush guard, the VBLANKs a status poll
// raised early, and the GP1 commands already reported as ignored.
struct Presentation {
    void (*vblank_callback)(void) = nullptr;
    int32_t s_present_pending = 0;
    uint32_t s_flushing_present = 0;
    uint64_t g_pollhack_vblank_count = 0;
    uint8_t s_gp1_ignored_seen[64] = {};
};

// The native-wide margin clears, per drawing-area top row: the frame after
// the last clear, and the host-area refill it was done for.
struct MarginClears {
    int32_t clear_frame[512] = {};
    uint32_t clear_generation[512] = {};
};

// The GPU's mutable state, one part per concern. VRAM is kept apart: the
// backends hold a pointer to it, and its megabyte of zeros stays out of the
// record's initialised data.
struct GpuState {
    DrawingEnvironment draw;
    DisplayControl display;
    Transfers transfer;
    Gp0Input gp0;
    Polyline polyline;
    Counters counters;
    Histories history;
    Corrections correction;
    WidescreenTrackers ws;
    Picture24 d24;
    Census census;
    Presentation present;
    MarginClears margins;
};

extern GpuState g_gpu;
extern uint16_t vram[1024 * 512];

inline uint32_t frame_now() { return uint32_t(s_frame_count); }
inline uint16_t colour15(uint32_t c) {
    return uint16_t(((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F));
}
// A vertex word: 11-bit signed x (bits 0..10) and y (bits 16..26).
inline int32_t vertex_x(uint32_t w) { return int32_t(w << 21) >> 21; }
inline int32_t vertex_y(uint32_t w) { return int32_t(w << 5) >> 21; }

// Smallest and largest vertex x of a drawing command: over the 3 or 4
// vertices of a polygon, the first vertex alone for other drawing ops.
inline void vertex_x_extent(Gp0Command cmd, int32_t* xmin, int32_t* xmax) {
    const uint32_t op = cmd.opcode();
    *xmin = *xmax = vertex_x(cmd[1]);
    if (op > 0x3F) return;
    const int stride = 1 + int((op >> 2) & 1) + int((op >> 4) & 1);
    const int n = (op & 8) ? 4 : 3;
    for (int k = 1; k < n; k++) {
        const int32_t x = vertex_x(cmd[uint32_t(1 + k * stride)]);
        if (x < *xmin) *xmin = x;
        if (x > *xmax) *xmax = x;
    }
}

// Command decoding (gpu_command.cpp).
int gp0_command_word_count(uint32_t opcode);
void gp0_execute_command(Gp0Command cmd);
void gp0_commit_cpu_to_vram();
void gpu_reset_state(int clear_vram);
// After any change to the fields status_settings shows.
void gpu_note_status_settings();
// A textured primitive's texture page (its nine low bits, laid out as
// GPUSTAT's bits 0-8): the drawing fields and the status bits that show it.
inline void gpu_set_texpage(uint32_t page) {
    g_gpu.draw.texpage_x = page & 0xF;
    g_gpu.draw.texpage_y = (page >> 4) & 1;
    g_gpu.draw.semi_transparency = (page >> 5) & 3;
    g_gpu.draw.texpage_colors = (page >> 7) & 3;
    g_gpu.display.status_settings = (g_gpu.display.status_settings & ~0x1FFu) | (page & 0x1FFu);
}
void reset_widescreen_trackers();

// Primitives (gpu_polygon.cpp, gpu_rect_line.cpp).
void gp0_polygon(Gp0Command cmd);
void gp0_rect_or_line(Gp0Command cmd);
void prepare_texture_triangle(Gp0Command cmd, int i0, int i1, int i2);
// Colour modulation and blending of a textured primitive that is not shaded.
void setup_textured_draw(uint32_t colour, uint32_t semi, uint32_t raw);

// Picture size shared by the display information and the widescreen tests.
uint32_t display_width(uint32_t* unclamped);
uint32_t display_height();

// Census record of a drawing command whose vertex x extent is known
// (gpu_stats.cpp).
void census_record(Gp0Command cmd, uint32_t frame, int32_t xmin, int32_t xmax);

}  // namespace bx_gpu
