// The GPU's save-state section, the render-pass checkpoint and the state
// hash, all built on one walk over the section's fields.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/core/snapshot_cursor.h"
#include "runtime/core/timers.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/gpu_ws_inputs.h"

using namespace bx_gpu;

namespace {

constexpr uint32_t kPassCapacity = 512;

// The section's fields in order, over the GPU's record. One walk gives
// the size (a dry run), the writer, the reader and the text dump, so none of
// them can disagree on the layout. Signed fields travel as their 32-bit
// pattern, u16 fields as two bytes.
template <class IO>
void walk_registers(IO& io) {
    io.u32("texpage_x", g_gpu.draw.texpage_x);
    io.u32("texpage_y", g_gpu.draw.texpage_y);
    io.u32("semi_transparency", g_gpu.draw.semi_transparency);
    io.u32("texpage_colors", g_gpu.draw.texpage_colors);
    io.u32("dither_enabled", g_gpu.draw.dither_enabled);
    io.u32("draw_to_display", g_gpu.draw.draw_to_display);
    io.u32("texture_disable", g_gpu.draw.texture_disable);
    io.u32("texture_window_value", g_gpu.draw.texture_window_value);
    io.u32("set_mask_bit", g_gpu.draw.set_mask_bit);
    io.u32("check_mask_bit", g_gpu.draw.check_mask_bit);
    io.u32("interlace_field", g_gpu.draw.interlace_field);
    io.u32("reverse_flag", g_gpu.draw.reverse_flag);
    io.u32("draw_area_left", g_gpu.draw.draw_area_left);
    io.u32("draw_area_top", g_gpu.draw.draw_area_top);
    io.u32("draw_area_right", g_gpu.draw.draw_area_right);
    io.u32("draw_area_bottom", g_gpu.draw.draw_area_bottom);
    io.i32("draw_offset_x", g_gpu.draw.draw_offset_x);
    io.i32("draw_offset_y", g_gpu.draw.draw_offset_y);
    io.u32("hres1", g_gpu.display.hres1);
    io.u32("hres2", g_gpu.display.hres2);
    io.u32("vres", g_gpu.display.vres);
    io.u32("video_mode", g_gpu.display.video_mode);
    io.u32("display_depth", g_gpu.display.display_depth);
    io.u32("vertical_interlace", g_gpu.display.vertical_interlace);
    io.u32("display_disabled", g_gpu.display.display_disabled);
    io.u32("irq1_flag", g_gpu.display.irq1_flag);
    io.u32("dma_direction", g_gpu.display.dma_direction);
    io.u32("lcf", g_gpu.display.lcf);
    io.u32("display_area_x", g_gpu.display.display_area_x);
    io.u32("display_area_y", g_gpu.display.display_area_y);
    io.u32("h_display_x1", g_gpu.display.h_display_x1);
    io.u32("h_display_x2", g_gpu.display.h_display_x2);
    io.u32("v_display_y1", g_gpu.display.v_display_y1);
    io.u32("v_display_y2", g_gpu.display.v_display_y2);
    io.u32("gpuread_latch", g_gpu.display.gpuread_latch);
    io.u32("gp0_state", g_gpu.gp0.gp0_state);
    io.words("gp0_cmd_buf", g_gpu.gp0.gp0_cmd_buf);
    io.u32("gp0_words_collected", g_gpu.gp0.gp0_words_collected);
    io.u32("gp0_words_needed", g_gpu.gp0.gp0_words_needed);
    io.u32("gp0_next_source_addr", g_gpu.gp0.gp0_next_source_addr);
    io.u32("gp0_cmd_source_addr", g_gpu.gp0.gp0_cmd_source_addr);
    io.u16("polyline_color", g_gpu.polyline.polyline_color);
    io.i32("polyline_prev_x", g_gpu.polyline.polyline_prev_x);
    io.i32("polyline_prev_y", g_gpu.polyline.polyline_prev_y);
    io.u16("polyline_prev_c", g_gpu.polyline.polyline_prev_c);
    io.u32("polyline_semi_trans", g_gpu.polyline.polyline_semi_trans);
    io.u32("polyline_has_prev", g_gpu.polyline.polyline_has_prev);
    io.u16("vram_write_x", g_gpu.transfer.vram_write_x);
    io.u16("vram_write_y", g_gpu.transfer.vram_write_y);
    io.u16("vram_write_w", g_gpu.transfer.vram_write_w);
    io.u16("vram_write_h", g_gpu.transfer.vram_write_h);
    io.u16("vram_write_col", g_gpu.transfer.vram_write_col);
    io.u16("vram_write_row", g_gpu.transfer.vram_write_row);
    io.u32("vram_write_remaining", g_gpu.transfer.vram_write_remaining);
    io.u32("vram_read_active", g_gpu.transfer.vram_read_active);
    io.u16("vram_read_x", g_gpu.transfer.vram_read_x);
    io.u16("vram_read_y", g_gpu.transfer.vram_read_y);
    io.u16("vram_read_w", g_gpu.transfer.vram_read_w);
    io.u16("vram_read_h", g_gpu.transfer.vram_read_h);
    io.u16("vram_read_col", g_gpu.transfer.vram_read_col);
    io.u16("vram_read_row", g_gpu.transfer.vram_read_row);
}

// The whole section: the registers, then the 24-bit presentation's fields
// (which the text dump leaves out).
template <class IO>
void walk(IO& io) {
    walk_registers(io);
    io.u32("s_d24_upload_x1", g_gpu.d24.s_d24_upload_x1);
    io.i32("s_d24_present_hold", g_gpu.d24.s_d24_present_hold);
    io.u32("s_d24_prev_disp_h", g_gpu.d24.s_d24_prev_disp_h);
}

// The cursor's writer or reader under the walk; the names are for the dump.
template <class IO>
struct Cursor {
    IO io;
    void u32(const char*, uint32_t& v) { io.u32(v); }
    void i32(const char*, int32_t& v) { io.i32(v); }
    void u16(const char*, uint16_t& v) { io.u16(v); }
    void words(const char*, uint32_t (&w)[16]) {
        for (uint32_t& v : w) io.u32(v);
    }
};

bool gpu_snap_emit(SnapshotCursor* c) {
    Cursor<SnapshotWriteIO> w{{*c}};
    walk(w);
    *c = w.io.c;
    return w.io.ok != 0;
}

bool gpu_snap_parse(SnapshotCursor* c) {
    Cursor<SnapshotReadIO> r{{*c}};
    walk(r);
    g_gpu.transfer.quick_words = 0;  // planned again from the restored cursor
    gpu_note_status_settings();
    *c = r.io.c;
    return r.io.ok != 0;
}

uint32_t section_size() {
    SnapshotCursor c = pst_cursor(nullptr, 0);
    gpu_snap_emit(&c);
    return uint32_t(c.counted);
}

// An upload's cursor inside its rectangle, with no more words to come than
// the rectangle has left: the short road plans whole rows from it.
bool upload_cursor_fits() {
    const Transfers& t = g_gpu.transfer;
    if (g_gpu.gp0.gp0_state != 2) return true;
    if (t.vram_write_col >= t.vram_write_w || t.vram_write_row >= t.vram_write_h) return false;
    const uint64_t pixels =
        uint64_t(t.vram_write_h - t.vram_write_row) * t.vram_write_w - t.vram_write_col;
    return t.vram_write_remaining <= (pixels + 1) / 2;
}

// A stored section is refused whole when its size is wrong, its port state
// could index past the command buffer or its upload cursor lies outside the
// upload; the GPU then stays as it was.
bool parse_checked(const void* buffer, uint32_t size) {
    if (!buffer || size != section_size() || size > kPassCapacity) return false;
    uint8_t before[kPassCapacity];
    SnapshotCursor keep = pst_cursor(before, kPassCapacity);
    if (!gpu_snap_emit(&keep)) return false;
    SnapshotCursor c = pst_cursor(const_cast<void*>(buffer), size);
    const bool parsed = gpu_snap_parse(&c);
    if (parsed && g_gpu.gp0.gp0_state <= 5 && g_gpu.gp0.gp0_words_needed <= 12 &&
        g_gpu.gp0.gp0_words_collected <= g_gpu.gp0.gp0_words_needed && upload_cursor_fits())
        return true;
    SnapshotCursor back = pst_cursor(before, size);
    gpu_snap_parse(&back);
    return false;
}

// The walk as text: " name value" in hex for each field, truncated at the
// buffer's end; a formatting failure leaves the empty text.
struct TextDump {
    char* buffer;
    size_t size;
    size_t used = 0;
    bool failed = false;
    template <class... A>
    void append(const char* fmt, A... a) {
        if (failed || used + 1 >= size) return;
        const int n = std::snprintf(buffer + used, size - used, fmt, a...);
        if (n < 0) {
            failed = true;
            return;
        }
        used = std::min<size_t>(used + size_t(n), size - 1);
    }
    void u32(const char* name, uint32_t& v) { append(" %s %llx", name, (unsigned long long)v); }
    void i32(const char* name, int32_t& v) {
        append(" %s %llx", name, (unsigned long long)uint32_t(v));
    }
    void u16(const char* name, uint16_t& v) { append(" %s %llx", name, (unsigned long long)v); }
    void words(const char* name, uint32_t (&w)[16]) {
        for (int i = 0; i < 16; i++) append(" %s%d %08x", name, i, w[i]);
    }
};

uint8_t s_pass_regs[kPassCapacity];
uint32_t s_pass_regs_len;
uint32_t s_pass_poll_count;
int32_t s_pass_doff_min, s_pass_doff_max;
uint32_t s_pass_doff_cnt;
SplitTrace s_pass_split_this;

}  // namespace

extern "C" {

uint32_t gpu_snapshot_bytes(void) { return section_size(); }

int gpu_snapshot_write(void* buffer) {
    SnapshotCursor c = pst_cursor(buffer, buffer ? section_size() : 0);
    return gpu_snap_emit(&c) ? 1 : 0;
}

// The reader's checks without keeping anything: the section is parsed and the
// GPU put back as it was, so the container can refuse a file before it
// restores any section.
int gpu_snapshot_validate(const void* buffer, uint32_t size) {
    uint8_t before[kPassCapacity];
    SnapshotCursor keep = pst_cursor(before, kPassCapacity);
    if (!gpu_snap_emit(&keep) || !parse_checked(buffer, size)) return 0;
    SnapshotCursor back = pst_cursor(before, size);
    gpu_snap_parse(&back);
    return 1;
}

int gpu_snapshot_read(const void* buffer, uint32_t size) {
    if (!parse_checked(buffer, size)) return 0;
    psx_video_timing_set_pal(int(g_gpu.display.video_mode));
    reset_widescreen_trackers();
    gr_set_draw_area(int(g_gpu.draw.draw_area_left), int(g_gpu.draw.draw_area_top),
                     int(g_gpu.draw.draw_area_right), int(g_gpu.draw.draw_area_bottom));
    g_gpu_ws_hooks.ws_nw_sync_target();
    return 1;
}

int gpu_pass_checkpoint_save(void) {
    const uint32_t size = section_size();
    if (size > kPassCapacity) return 0;
    SnapshotCursor c = pst_cursor(s_pass_regs, kPassCapacity);
    if (!gpu_snap_emit(&c)) return 0;
    s_pass_regs_len = size;
    s_pass_poll_count = g_gpu.display.gpustat_poll_count;
    s_pass_doff_min = g_gpu.ws.g_doff_min_this;
    s_pass_doff_max = g_gpu.ws.g_doff_max_this;
    s_pass_doff_cnt = g_gpu.ws.g_doff_cnt_this;
    s_pass_split_this = g_gpu.ws.split_trace_this;
    return 1;
}

void gpu_pass_checkpoint_restore(void) {
    if (!s_pass_regs_len) return;
    parse_checked(s_pass_regs, s_pass_regs_len);
    g_gpu.display.gpustat_poll_count = s_pass_poll_count;
    g_gpu.ws.g_doff_min_this = s_pass_doff_min;
    g_gpu.ws.g_doff_max_this = s_pass_doff_max;
    g_gpu.ws.g_doff_cnt_this = s_pass_doff_cnt;
    g_gpu.ws.split_trace_this = s_pass_split_this;
    gr_set_texture_window(g_gpu.draw.texture_window_value);
    gr_set_draw_area(int(g_gpu.draw.draw_area_left), int(g_gpu.draw.draw_area_top),
                     int(g_gpu.draw.draw_area_right), int(g_gpu.draw.draw_area_bottom));
    gr_set_draw_offset(g_gpu.draw.draw_offset_x, g_gpu.draw.draw_offset_y);
    gr_set_mask_bits(int(g_gpu.draw.set_mask_bit), int(g_gpu.draw.check_mask_bit));
    g_gpu_ws_hooks.ws_nw_sync_target();
    s_pass_regs_len = 0;
}

uint64_t gpu_pass_state_hash(void) {
    uint8_t image[kPassCapacity];
    const uint32_t size = section_size();
    if (size > kPassCapacity) return 0;
    SnapshotCursor c = pst_cursor(image, kPassCapacity);
    if (!gpu_snap_emit(&c)) return 0;
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < size; i++) h = (h ^ image[i]) * 0x100000001B3ull;
    return (h ^ g_gpu.display.gpustat_poll_count) * 0x100000001B3ull;
}

uint16_t* gpu_get_vram_ptr(void) { return vram; }
uint32_t gpu_get_vram_bytes(void) { return 1024 * 512 * 2; }

uint32_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
int gpu_cosim_snapshot_write(void* buffer) { return gpu_snapshot_write(buffer); }

void gpu_cosim_dump(char* buffer, uint32_t size) {
    if (!buffer || size < 1) return;
    buffer[0] = 0;
    TextDump d{buffer, size};
    walk_registers(d);
    if (d.failed) buffer[0] = 0;
}

}  // extern "C"
