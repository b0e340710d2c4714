// The GPU's ports: GP0 word stream, GP1 display control, GPUSTAT, GPUREAD,
// the VBLANK hand-off and the visible picture.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/crash_trace.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay_inactive.h"
#include "render/widescreen/gpu_widescreen.h"
#include "runtime/core/bus.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/timers.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/vram_dirty.h"

using namespace bx_gpu;

namespace {

void (*vblank_callback)(void);
int32_t s_present_pending;
uint32_t s_flushing_present;
uint64_t g_pollhack_vblank_count;
uint8_t s_gp1_ignored_seen[64];

void stream_pixel(uint16_t value) {
    const uint32_t x = (uint32_t(vram_write_x) + vram_write_col) & 0x3FF;
    const uint32_t y = (uint32_t(vram_write_y) + vram_write_row) & 0x1FF;
    if (!(check_mask_bit && (gr_vram_read(int(x), int(y)) & 0x8000))) {
        vram[y * 1024 + x] = set_mask_bit ? uint16_t(value | 0x8000) : value;
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
    }
    if (++vram_write_col >= vram_write_w) {
        vram_write_col = 0;
        ++vram_write_row;
    }
}

void stream_word(uint32_t word) {
    if (a0_capture_slot >= 0 && a0_capture_slot < 128) {
        A0Record& r = a0_history[a0_capture_slot];
        if (r.count < 4) r.words[r.count] = word;
        r.count++;
    }
    stream_pixel(uint16_t(word));
    if (vram_write_row >= vram_write_h) {
        gp0_commit_cpu_to_vram();  // a high half after the last pixel is dropped
        return;
    }
    stream_pixel(uint16_t(word >> 16));
    if (vram_write_row >= vram_write_h || --vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

bool polyline_end(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

bool segment_too_long(int32_t x, int32_t y) {
    return std::abs(x - polyline_prev_x) > 1023 || std::abs(y - polyline_prev_y) > 511;
}

void flat_polyline_word(uint32_t word) {
    if (polyline_has_prev > 1 && polyline_end(word)) {
        gp0_state = 0;
        return;
    }
    const int32_t x = vertex_x(word) + draw_offset_x, y = vertex_y(word) + draw_offset_y;
    if (polyline_has_prev) {
        if (!segment_too_long(x, y))
            gr_draw_line(polyline_prev_x, polyline_prev_y, x, y, polyline_color);
        polyline_has_prev = 2;
    } else {
        polyline_has_prev = 1;
    }
    polyline_prev_x = x;
    polyline_prev_y = y;
}

void shaded_polyline_word(uint32_t word) {
    switch (polyline_has_prev) {
        case 0:
            polyline_prev_x = vertex_x(word) + draw_offset_x;
            polyline_prev_y = vertex_y(word) + draw_offset_y;
            polyline_prev_c = polyline_color;
            polyline_has_prev = 1;
            break;
        case 2: {
            const int32_t x = vertex_x(word) + draw_offset_x, y = vertex_y(word) + draw_offset_y;
            if (!segment_too_long(x, y))
                gr_draw_shaded_line(polyline_prev_x, polyline_prev_y, polyline_prev_c, x, y,
                                    polyline_color);
            polyline_prev_x = x;
            polyline_prev_y = y;
            polyline_prev_c = polyline_color;
            polyline_has_prev = 3;
            break;
        }
        default:  // 1 or 3: a colour, or after a segment the terminator
            if (polyline_has_prev == 3 && polyline_end(word)) {
                gp0_state = 0;
                return;
            }
            polyline_color = colour15(word);
            polyline_has_prev = 2;
            break;
    }
}

void start_command(uint32_t word) {
    const uint32_t op = word >> 24;
    const int count = gp0_command_word_count(op);
    if (count == 0) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "GPU GP0 unknown command 0x%02X (word 0x%08X)", op, word);
        psx_fatal_halt(msg);
    }
    if (count < 0) {
        polyline_has_prev = 0;
        polyline_color = polyline_prev_c = colour15(word);
        polyline_semi_trans = (word >> 25) & 1;
        gr_set_semi_transparency(int(polyline_semi_trans), int(semi_transparency));
        gp0_draw_count++;
        gp0_opcode_count[op]++;
        gp0_state = (op & 0x10) ? 4 : 3;
        return;
    }
    gp0_cmd_buf[0] = word;
    gp0_cmd_source_addr = gp0_next_source_addr;
    if (count == 1) {
        gp0_words_collected = gp0_words_needed = 1;
        gp0_execute_command();
        return;
    }
    gp0_state = 1;
    gp0_words_collected = 1;
    gp0_words_needed = uint32_t(count);
}

void note_display_origin(uint32_t x) {
    for (uint32_t i = 0; i < ws_fb_n && i < 4; i++)
        if (ws_fb_base[i] == x) return;
    if (ws_fb_n < 4) {
        ws_fb_base[ws_fb_n++] = x;
        return;
    }
    for (int i = 0; i < 3; i++) ws_fb_base[i] = ws_fb_base[i + 1];
    ws_fb_base[3] = x;
}

void gpu_info(uint32_t sub) {
    switch (sub & 0xF) {
        case 2:
            gpuread_latch = texture_window_value;
            break;
        case 3:
            gpuread_latch = draw_area_top << 10 | draw_area_left;
            break;
        case 4:
            gpuread_latch = draw_area_bottom << 10 | draw_area_right;
            break;
        case 5:
            gpuread_latch =
                ((uint32_t(draw_offset_y) << 11) & 0x3FF800) | (uint32_t(draw_offset_x) & 0x7FF);
            break;
        case 7:
            gpuread_latch = 2;
            break;
        case 8:
            gpuread_latch = 0;
            break;
        default:
            break;
    }
}

bool pollhack_enabled() {
    static const int on = [] {
        const char* v = std::getenv("PSX_POLLHACK_VBLANK");
        return v && v[0] == '1';
    }();
    return on;
}

bool state_word_matches(uint32_t address, uint32_t count, const uint32_t* values) {
    const uint32_t word = psx_read_word(address);
    const uint32_t n = count < 16 ? count : 16;
    for (uint32_t i = 0; i < n; i++)
        if (values[i] == word) return true;
    return false;
}

}  // namespace

extern "C" {

int gpu_init(void) {
    gpu_reset_state(1);
    video_mode = s_power_on_video_mode;
    return psx_video_timing_set_pal(int(video_mode));
}

int gpu_set_power_on_video_mode(int pal) {
    s_power_on_video_mode = pal ? 1 : 0;
    video_mode = s_power_on_video_mode;
    return psx_video_timing_set_pal(int(video_mode));
}

void gpu_set_gp0_source(uint32_t address) { gp0_next_source_addr = address; }

void gpu_debug_vblank_counters(uint64_t* pollhack_raises, int32_t* doff_min, int32_t* doff_max,
                               uint32_t* doff_count) {
    if (pollhack_raises) *pollhack_raises = g_pollhack_vblank_count;
    if (doff_min) *doff_min = g_doff_min_last;
    if (doff_max) *doff_max = g_doff_max_last;
    if (doff_count) *doff_count = g_doff_cnt_last;
}

void gpu_write_gp0(uint32_t word) {
    gp0_write_count++;
    const int phase = g_exec_phase;
    g_exec_phase = 4;
    switch (gp0_state) {
        case 1:
            gp0_cmd_buf[gp0_words_collected++] = word;
            if (gp0_words_collected >= gp0_words_needed) {
                gp0_state = 0;
                gp0_execute_command();
            }
            break;
        case 2:
            stream_word(word);
            break;
        case 3:
            flat_polyline_word(word);
            break;
        case 4:
            shaded_polyline_word(word);
            break;
        case 5:  // a refused upload
            if (--vram_write_remaining == 0) gp0_state = 0;
            break;
        default:
            start_command(word);
            break;
    }
    g_exec_phase = phase;
}

void gpu_write_gp1(uint32_t word) {
    const uint32_t cmd = (word >> 24) & 0x3F;
    switch (cmd) {
        case 0x00:
            gpu_reset_state(0);
            break;
        case 0x01:
            gp0_state = gp0_words_collected = gp0_words_needed = 0;
            vram_write_remaining = 0;
            break;
        case 0x02:
            irq1_flag = 0;
            break;
        case 0x03:
            if (ws_clear_reveal && !display_disabled && (word & 1) && ws_mode == 2 && ws_fb_n) {
                for (uint32_t i = 0; i < ws_fb_n && i < 4; i++)
                    gr_wide_clear_margins(int(ws_fb_base[i]), 0, 512, 0, 3);
            }
            display_disabled = word & 1;
            break;
        case 0x04:
            dma_direction = word & 3;
            break;
        case 0x05:
            display_area_x = word & 0x3FF;
            display_area_y = (word >> 10) & 0x1FF;
            note_display_origin(display_area_x);
            gpu_timeline_note(2, display_area_x, display_area_y);
            break;
        case 0x06:
            h_display_x1 = word & 0xFFF;
            h_display_x2 = (word >> 12) & 0xFFF;
            break;
        case 0x07: {
            const uint32_t y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
            if ((display_depth & 1) && s_d24_prev_disp_h != 0 &&
                (y1 >= y2 || y2 - y1 != s_d24_prev_disp_h)) {
                s_d24_upload_x1 = 0;
                s_d24_present_hold = 3;
            }
            if (y1 < y2) s_d24_prev_disp_h = y2 - y1;
            v_display_y1 = y1;
            v_display_y2 = y2;
            break;
        }
        case 0x08: {
            const uint32_t depth = (word >> 4) & 1;
            if (depth != display_depth) s_d24_upload_x1 = 0;
            hres1 = word & 3;
            vres = (word >> 2) & 1;
            video_mode = (word >> 3) & 1;
            psx_video_timing_set_pal(int(video_mode));
            display_depth = depth;
            vertical_interlace = (word >> 5) & 1;
            if (!vertical_interlace) interlace_field = 0;
            hres2 = (word >> 6) & 1;
            reverse_flag = (word >> 7) & 1;
            break;
        }
        default:
            if (cmd >= 0x10 && cmd <= 0x1F) {
                gpu_info(word);
            } else if (!s_gp1_ignored_seen[cmd]) {
                // Games may send these; the console ignores them too.
                s_gp1_ignored_seen[cmd] = 1;
                std::fprintf(stderr, "GPU GP1 command 0x%02X ignored (word 0x%08X)\n", cmd, word);
            }
            break;
    }
}

uint32_t gpu_read_gpustat(void) {
    if (++gpustat_poll_count >= 1000) {
        gpustat_poll_count = 0;
        if (pollhack_enabled()) {
            g_pollhack_vblank_count++;
            lcf ^= 1;
            psx_irq_raise(0, 0);
            event_ring_record_aux(10, 16, -1);
        }
    }
    uint32_t s =
        (texpage_x & 0xF) | (texpage_y & 1) << 4 | (semi_transparency & 3) << 5 |
        (texpage_colors & 3) << 7 | (dither_enabled & 1) << 9 | (draw_to_display & 1) << 10 |
        (set_mask_bit & 1) << 11 | (check_mask_bit & 1) << 12 | (interlace_field & 1) << 13 |
        (reverse_flag & 1) << 14 | (texture_disable & 1) << 15 | (hres2 & 1) << 16 |
        (hres1 & 3) << 17 | (vres & 1) << 19 | (video_mode & 1) << 20 | (display_depth & 1) << 21 |
        (vertical_interlace & 1) << 22 | (display_disabled & 1) << 23 | (irq1_flag & 1) << 24;
    if (dma_direction & 3) s |= 1u << 25;
    s |= 1u << 26;
    if (vram_read_active) s |= 1u << 27;
    s |= 1u << 28;
    s |= (dma_direction & 3) << 29 | (lcf & 1) << 31;
    return s;
}

uint32_t gpu_read_gpuread(void) {
    if (!vram_read_active) return gpuread_latch;
    uint32_t word = 0;
    for (int half = 0; half < 2 && vram_read_active; half++) {
        const uint32_t x = (uint32_t(vram_read_x) + vram_read_col) & 0x3FF;
        const uint32_t y = (uint32_t(vram_read_y) + vram_read_row) & 0x1FF;
        word |= uint32_t(gr_vram_read(int(x), int(y))) << (16 * half);
        if (++vram_read_col >= vram_read_w) {
            vram_read_col = 0;
            if (++vram_read_row >= vram_read_h) vram_read_active = 0;
        }
    }
    if (c0_capture_slot_fwd >= 0 && c0_capture_slot_fwd < 32) {
        C0Record& r = c0_history_fwd[c0_capture_slot_fwd];
        if (r.count < 4) r.words[r.count] = word;
        r.count++;
        if (!vram_read_active) c0_capture_slot_fwd = -1;
    }
    gpuread_latch = word;
    return word;
}

void gpu_vblank_tick(void) {
    lcf ^= 1;
    gpu_timeline_note(1, lcf, 0);
    if (vertical_interlace) interlace_field = (~lcf) & 1;

    if (g_doff_cnt_this) {
        g_doff_cnt_last = g_doff_cnt_this;
        g_doff_min_last = g_doff_min_this;
        g_doff_max_last = g_doff_max_this;
    }
    g_doff_min_this = 2147483647;
    g_doff_max_this = -2147483647;
    g_doff_cnt_this = 0;

    const SplitTrace t = split_trace_this;
    if (t.w != 0 &&
        (uint16_t(t.w) != split_recent_display_w || uint16_t(t.h) != split_recent_display_h)) {
        split_recent_display_w = uint16_t(t.w);
        split_recent_display_h = uint16_t(t.h);
        split_recent_left_age = split_recent_right_age = 255;
    }
    if (t.left)
        split_recent_left_age = 0;
    else if (split_recent_left_age < 255)
        split_recent_left_age++;
    if (t.right)
        split_recent_right_age = 0;
    else if (split_recent_right_age < 255)
        split_recent_right_age++;
    split_trace_last = t;
    split_trace_this = SplitTrace{};

    gpustat_poll_count = 0;
    mod_runtime_on_vblank();
    psx_irq_raise(0, 0);
    if (vblank_callback) {
        if (!psx_netplay_active())
            vblank_callback();
        else if (s_present_pending <= 0)
            s_present_pending = 1;
    }
}

void gpu_set_vblank_callback(void (*fn)(void)) { vblank_callback = fn; }

void gpu_vblank_flush_present(void) {
    if (s_flushing_present || s_present_pending <= 0 || psx_get_in_exception()) return;
    s_flushing_present = 1;
    while (vblank_callback && s_present_pending > 0) {
        s_present_pending--;
        vblank_callback();
    }
    if (!vblank_callback && s_present_pending > 0) s_present_pending = 0;
    s_flushing_present = 0;
}

int gpu_vblank_arm_deferred_present(void) {
    const int previous = s_present_pending;
    if (s_present_pending <= 0) s_present_pending = 1;
    return previous;
}

int gpu_vblank_present_pending(void) { return s_present_pending > 0; }

void gpu_vblank_clear_deferred_present(void) {
    s_present_pending = 0;
    s_flushing_present = 0;
}

void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

void gpu_get_display_info(GpuDisplayInfo* info) {
    if (!info) return;
    const bool d24 = display_depth & 1;
    info->display_x = display_area_x;
    info->display_y = display_area_y;
    info->depth24 = d24;
    info->display_disabled = display_disabled;
    info->width = display_width(nullptr);

    const bool pal = video_mode & 1;
    const int32_t first = pal ? 20 : 16, last = pal ? 308 : 256;
    const int32_t lines = pal ? 288 : 240, frame2 = pal ? 576 : 480;
    const int32_t reference = pal ? 326 : 272;
    info->frame_row = info->vram_row = info->screen_offset_y = 0;
    const int32_t y1 = int32_t(v_display_y1), y2 = int32_t(v_display_y2);
    if (y1 >= y2) {
        info->height = info->frame_height = vres ? 480 : 240;
        return;
    }
    const int32_t start = std::clamp(y1, first, last), end = std::clamp(y2, first, last);
    if (end <= start) {
        info->height = 0;
        info->frame_height = d24 ? uint32_t(vres ? frame2 : lines) : 0;
        return;
    }
    const int32_t rows = end - start, top = start - first;
    const int32_t hidden = y1 < first ? first - y1 : 0;
    const int32_t centre = (start + end - reference) / 2;
    if (!d24) {
        if (!vres) {
            info->height = info->frame_height = uint32_t(rows);
            info->screen_offset_y = uint32_t(centre);
        } else {
            info->height = info->frame_height = uint32_t(std::min(rows * 2, 512));
            info->screen_offset_y = uint32_t(centre * 2);
        }
        return;
    }
    const int32_t frame = vres ? frame2 : lines, k = vres ? 2 : 1;
    info->frame_height = uint32_t(frame);
    info->frame_row = uint32_t(std::min(top * k, frame));
    info->vram_row = uint32_t(hidden * k);
    info->height =
        top * k < frame ? uint32_t(std::min(frame - int32_t(info->frame_row), rows * k)) : 0;
    info->screen_offset_y = uint32_t(centre * k);
}

uint16_t* gpu_get_vram(void) { return vram; }

int gpu_last_frame_vertical_split_screen(void) {
    if (split_recent_left_age > 8 || split_recent_right_age > 8) return 0;
    if (ws_local_viewport_state_addr && ws_local_viewport_state_value_count)
        return state_word_matches(ws_local_viewport_state_addr, ws_local_viewport_state_value_count,
                                  ws_local_viewport_state_values);
    return 1;
}

void gpu_vertical_split_debug(int* active, int* left_age, int* right_age) {
    if (active) *active = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = split_recent_left_age;
    if (right_age) *right_age = split_recent_right_age;
}

void gpu_ws_begin_linked_list(void) {}
void gpu_set_gp0_linked_list_node(uint32_t, int) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_restore_linked_list_rank(int) {}

}  // extern "C"

namespace bx_gpu {

uint32_t display_width(uint32_t* unclamped) {
    static constexpr uint32_t kWidth[4] = {256, 320, 512, 640};
    static constexpr uint32_t kDivider[4] = {10, 8, 5, 4};
    const uint32_t base = hres2 ? 368 : kWidth[hres1 & 3];
    const uint32_t divider = hres2 ? 7 : kDivider[hres1 & 3];
    uint32_t w = base;
    if (h_display_x1 < h_display_x2) {
        w = ((h_display_x2 - h_display_x1) / divider + 2) & ~3u;
        if (w == 0) w = 4;
    }
    if (unclamped) *unclamped = w;
    return w > 640 ? 640 : w;
}

uint32_t display_height() {
    const bool pal = video_mode & 1;
    const int32_t first = pal ? 20 : 16, last = pal ? 308 : 256;
    int32_t h;
    if (v_display_y1 >= v_display_y2) {
        h = 240;
    } else {
        const int32_t y1 = std::min(int32_t(v_display_y1), last);
        h = std::min(int32_t(v_display_y2), last) - std::max(y1, first);
        if (h < 0) h = 0;
    }
    return uint32_t(vres ? h * 2 : h);
}

}  // namespace bx_gpu
