// The GPU's save-state section, the render-pass checkpoint and the state
// hash, all built on one writer and one reader of the same field list.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/widescreen/gpu_widescreen.h"
#include "runtime/core/snapshot_cursor.h"
#include "runtime/core/timers.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal.h"

using namespace bx_gpu;

namespace {

constexpr uint32_t kPassCapacity = 512;

// The fields of the section in order. Each entry names a u32 or a u16; the
// cosim dump walks the same table.
struct Field {
    const char* name;
    void* value;
    int bytes;
};

#define F32(v) \
    Field { #v, &v, 4 }
#define F16(v) \
    Field { #v, &v, 2 }

const Field kHead[] = {
    F32(texpage_x),
    F32(texpage_y),
    F32(semi_transparency),
    F32(texpage_colors),
    F32(dither_enabled),
    F32(draw_to_display),
    F32(texture_disable),
    F32(texture_window_value),
    F32(set_mask_bit),
    F32(check_mask_bit),
    F32(interlace_field),
    F32(reverse_flag),
    F32(draw_area_left),
    F32(draw_area_top),
    F32(draw_area_right),
    F32(draw_area_bottom),
    F32(draw_offset_x),
    F32(draw_offset_y),
    F32(hres1),
    F32(hres2),
    F32(vres),
    F32(video_mode),
    F32(display_depth),
    F32(vertical_interlace),
    F32(display_disabled),
    F32(irq1_flag),
    F32(dma_direction),
    F32(lcf),
    F32(display_area_x),
    F32(display_area_y),
    F32(h_display_x1),
    F32(h_display_x2),
    F32(v_display_y1),
    F32(v_display_y2),
    F32(gpuread_latch),
    F32(gp0_state),
};

const Field kTail[] = {
    F32(gp0_words_collected), F32(gp0_words_needed),     F32(gp0_next_source_addr),
    F32(gp0_cmd_source_addr), F16(polyline_color),       F32(polyline_prev_x),
    F32(polyline_prev_y),     F16(polyline_prev_c),      F32(polyline_semi_trans),
    F32(polyline_has_prev),   F16(vram_write_x),         F16(vram_write_y),
    F16(vram_write_w),        F16(vram_write_h),         F16(vram_write_col),
    F16(vram_write_row),      F32(vram_write_remaining), F32(vram_read_active),
    F16(vram_read_x),         F16(vram_read_y),          F16(vram_read_w),
    F16(vram_read_h),         F16(vram_read_col),        F16(vram_read_row),
};

const Field kD24[] = {F32(s_d24_upload_x1), F32(s_d24_present_hold), F32(s_d24_prev_disp_h)};

#undef F32
#undef F16

bool emit_field(SnapshotCursor* c, const Field& f) {
    if (f.bytes == 4) {
        uint32_t v;
        std::memcpy(&v, f.value, 4);
        return pst_w_u32(c, v);
    }
    uint16_t v;
    std::memcpy(&v, f.value, 2);
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return pst_w_bytes(c, b, 2);
}

bool parse_field(SnapshotCursor* c, const Field& f) {
    if (f.bytes == 4) {
        uint32_t v;
        if (!pst_r_u32(c, &v)) return false;
        std::memcpy(f.value, &v, 4);
        return true;
    }
    uint16_t v;
    if (!pst_r_u16(c, &v)) return false;
    std::memcpy(f.value, &v, 2);
    return true;
}

bool gpu_snap_emit(SnapshotCursor* c) {
    for (const Field& f : kHead)
        if (!emit_field(c, f)) return false;
    for (uint32_t w : gp0_cmd_buf)
        if (!pst_w_u32(c, w)) return false;
    for (const Field& f : kTail)
        if (!emit_field(c, f)) return false;
    for (const Field& f : kD24)
        if (!emit_field(c, f)) return false;
    return true;
}

bool gpu_snap_parse(SnapshotCursor* c) {
    for (const Field& f : kHead)
        if (!parse_field(c, f)) return false;
    for (uint32_t& w : gp0_cmd_buf)
        if (!pst_r_u32(c, &w)) return false;
    for (const Field& f : kTail)
        if (!parse_field(c, f)) return false;
    for (const Field& f : kD24)
        if (!parse_field(c, f)) return false;
    return true;
}

uint32_t section_size() {
    SnapshotCursor c = pst_cursor(nullptr, 0);
    gpu_snap_emit(&c);
    return uint32_t(c.counted);
}

// A stored section is refused whole when its size is wrong or its port state
// could index past the command buffer; the GPU then stays as it was.
bool parse_checked(const void* buffer, uint32_t size) {
    if (!buffer || size != section_size() || size > kPassCapacity) return false;
    uint8_t before[kPassCapacity];
    SnapshotCursor keep = pst_cursor(before, kPassCapacity);
    if (!gpu_snap_emit(&keep)) return false;
    SnapshotCursor c = pst_cursor(const_cast<void*>(buffer), size);
    const bool parsed = gpu_snap_parse(&c);
    if (parsed && gp0_state <= 5 && gp0_words_needed <= 12 &&
        gp0_words_collected <= gp0_words_needed)
        return true;
    SnapshotCursor back = pst_cursor(before, size);
    gpu_snap_parse(&back);
    return false;
}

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
    psx_video_timing_set_pal(int(video_mode));
    reset_widescreen_trackers();
    gr_set_draw_area(int(draw_area_left), int(draw_area_top), int(draw_area_right),
                     int(draw_area_bottom));
    ws_nw_sync_target();
    return 1;
}

int gpu_pass_checkpoint_save(void) {
    const uint32_t size = section_size();
    if (size > kPassCapacity) return 0;
    SnapshotCursor c = pst_cursor(s_pass_regs, kPassCapacity);
    if (!gpu_snap_emit(&c)) return 0;
    s_pass_regs_len = size;
    s_pass_poll_count = gpustat_poll_count;
    s_pass_doff_min = g_doff_min_this;
    s_pass_doff_max = g_doff_max_this;
    s_pass_doff_cnt = g_doff_cnt_this;
    s_pass_split_this = split_trace_this;
    return 1;
}

void gpu_pass_checkpoint_restore(void) {
    if (!s_pass_regs_len) return;
    parse_checked(s_pass_regs, s_pass_regs_len);
    gpustat_poll_count = s_pass_poll_count;
    g_doff_min_this = s_pass_doff_min;
    g_doff_max_this = s_pass_doff_max;
    g_doff_cnt_this = s_pass_doff_cnt;
    split_trace_this = s_pass_split_this;
    gr_set_texture_window(texture_window_value);
    gr_set_draw_area(int(draw_area_left), int(draw_area_top), int(draw_area_right),
                     int(draw_area_bottom));
    gr_set_draw_offset(draw_offset_x, draw_offset_y);
    gr_set_mask_bits(int(set_mask_bit), int(check_mask_bit));
    ws_nw_sync_target();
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
    return (h ^ gpustat_poll_count) * 0x100000001B3ull;
}

uint16_t* gpu_get_vram_ptr(void) { return vram; }
uint32_t gpu_get_vram_bytes(void) { return 1024 * 512 * 2; }

uint32_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
int gpu_cosim_snapshot_write(void* buffer) { return gpu_snapshot_write(buffer); }

void gpu_cosim_dump(char* buffer, uint32_t size) {
    if (!buffer || size < 1) return;
    buffer[0] = 0;
    size_t used = 0;
    bool failed = false;
    auto append = [&](const char* fmt, auto a, auto b) {
        if (failed || used + 1 >= size) return;
        const int n = std::snprintf(buffer + used, size - used, fmt, a, b);
        if (n < 0) {
            failed = true;
            return;
        }
        used = std::min<size_t>(used + size_t(n), size - 1);
    };
    auto value_of = [](const Field& f) -> unsigned long long {
        if (f.bytes == 4) {
            uint32_t v;
            std::memcpy(&v, f.value, 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, f.value, 2);
        return v;
    };
    for (const Field& f : kHead) append(" %s %llx", f.name, value_of(f));
    for (int i = 0; i < 16; i++) append(" gp0_cmd_buf%d %08x", i, gp0_cmd_buf[i]);
    for (const Field& f : kTail) append(" %s %llx", f.name, value_of(f));
    if (failed) buffer[0] = 0;
}

}  // extern "C"
