// Fills, VRAM-to-VRAM copies, single pixels and CPU transfers. All of them
// wrap their coordinates at the VRAM edges instead of clipping.
#include <cstring>

#include "runtime/gpu/sw/sw_passes.h"
#include "runtime/gpu/sw/sw_raster.h"

namespace {
// Writes and reads VRAM directly for fills, copies, single pixels and block transfers. Coordinates
// wrap by masking with kW - 1 and kH - 1, which needs both sizes to be powers of two, and the row
// shifts by 10 need a width of 1024. Writers also mark the touched rows dirty and pass the change
// on to the raster passes, so a new write path has to do both. Only sw_copy_rect applies the mask
// bits.
constexpr int kW = SW_VRAM_WIDTH, kH = SW_VRAM_HEIGHT;
}

extern "C" int sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    x &= kW - 1;
    y &= kH - 1;
    if (w <= 0 || h <= 0) return 0;
    if (g_vram) {
        // Repeating a wrapped row or column writes the same colour again, so
        // larger sizes need no more than one pass over VRAM.
        const int cols = w < kW ? w : kW, rows = h < kH ? h : kH;
        // Splits each row at the right edge: x 1000 with 100 columns writes 24 there and the other
        // 76 from column 0.
        const int first = cols < kW - x ? cols : kW - x;
        for (int i = 0; i < rows; ++i) {
            uint16_t* line = g_vram + (((y + i) & (kH - 1)) << 10);
            for (int k = 0; k < first; ++k) line[x + k] = colour;
            for (int k = 0; k < cols - first; ++k) line[k] = colour;
        }
    }
    // Runs even without VRAM, and takes the size as given, not the clamped one.
    gpu_vram_dirty_mark_rect(x, y, w, h);
    raster_passes_fill(x, y, w, h, colour);
    return 0;
}

extern "C" int sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    // The GP0 path passes 1-1024 by 1-512; the row buffer holds one VRAM row.
    if (!g_vram || w <= 0 || h <= 0) return 0;
    if (w > kW) w = kW;
    if (h > kH) h = kH;
    // Each source row is buffered whole before any of it is written, so overlap within a row is
    // harmless. Rows still go top down: copying to one row below the source repeats the first row.
    // The buffers are static, so two calls must not run at once.
    static uint16_t row[SW_VRAM_WIDTH];
    static uint8_t written[SW_VRAM_WIDTH];
    // A zero check value makes the test below fail for every pixel, so nothing is protected.
    const uint16_t check = g_mask_check_bit ? 0x8000 : 0;
    const uint16_t set = g_mask_set_bit ? 0x8000 : 0;
    const bool passes = raster_mirror_active();
    for (int n = 0; n < h; ++n) {
        const uint16_t* src = g_vram + (((src_y + n) & (kH - 1)) << 10);
        for (int k = 0; k < w; ++k) row[k] = src[(src_x + k) & (kW - 1)];
        const int dy = (dst_y + n) & (kH - 1);
        uint16_t* dst = g_vram + (dy << 10);
        for (int k = 0; k < w; ++k) {
            uint16_t* p = dst + ((dst_x + k) & (kW - 1));
            const bool keep = (*p & check) != 0;
            if (!keep) *p = static_cast<uint16_t>(row[k] | set);
            // Records which pixels were really replaced, so that the passes can leave the
            // protected ones alone.
            if (passes) written[k] = !keep;
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(dy));
        if (passes) raster_passes_copy_row(src_x, src_y + n, dst_x, dy, w, written);
    }
    return 0;
}

// Stores the value as given, with no mask test, and informs the passes even when there is no VRAM.
extern "C" void sw_vram_write(int x, int y, uint16_t value) {
    x &= kW - 1;
    y &= kH - 1;
    if (g_vram) g_vram[(y << 10) + x] = value;
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(y));
    raster_passes_pixel(x, y, value);
}

extern "C" uint16_t sw_vram_read(int x, int y) {
    if (!g_vram) return 0;
    return g_vram[((y & (kH - 1)) << 10) + (x & (kW - 1))];
}

extern "C" void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (!src || !g_vram || w <= 0 || h <= 0) return;
    // A full upload replaces everything, so the passes are rebuilt once, after the copy, instead
    // of being told pixel by pixel.
    if (x == 0 && y == 0 && w == kW && h == kH) {
        std::memcpy(g_vram, src, sizeof(uint16_t) * kW * kH);
        gpu_vram_dirty_mark_all();
        raster_passes_rebuild();
        return;
    }
    const int bx = x & (kW - 1), by = y & (kH - 1);
    // Whole rows can be copied only if nothing wraps and no mirror is active, as this path does
    // not inform the passes. The 64-bit sums keep a huge w or h from overflowing.
    if (!raster_mirror_active() && int64_t{bx} + w <= kW && int64_t{by} + h <= kH) {
        for (int i = 0; i < h; ++i)
            std::memcpy(g_vram + ((by + i) << 10) + bx, src + static_cast<int64_t>(i) * w,
                        sizeof(uint16_t) * w);
        gpu_vram_dirty_mark_rect(bx, by, w, h);
        return;
    }
    for (int i = 0; i < h; ++i) {
        const int row = (y + i) & (kH - 1);
        const uint16_t* s = src + static_cast<int64_t>(i) * w;
        // With w above the VRAM width, columns come round again and the later source pixels win.
        for (int k = 0; k < w; ++k) {
            const int col = (x + k) & (kW - 1);
            g_vram[(row << 10) + col] = s[k];
            raster_passes_pixel(col, row, s[k]);
        }
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(row));
    }
}

extern "C" void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (!dst || !g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == kW && h == kH) {
        std::memcpy(dst, g_vram, sizeof(uint16_t) * kW * kH);
        return;
    }
    // Needs no mirror check, since reading changes nothing; only wrapping forces the pixel loop
    // below. Rows in dst are packed, w pixels apart.
    const int bx = x & (kW - 1), by = y & (kH - 1);
    if (int64_t{bx} + w <= kW && int64_t{by} + h <= kH) {
        for (int i = 0; i < h; ++i)
            std::memcpy(dst + static_cast<int64_t>(i) * w, g_vram + ((by + i) << 10) + bx,
                        sizeof(uint16_t) * w);
        return;
    }
    for (int i = 0; i < h; ++i) {
        const uint16_t* row = g_vram + (((y + i) & (kH - 1)) << 10);
        uint16_t* d = dst + static_cast<int64_t>(i) * w;
        for (int k = 0; k < w; ++k) d[k] = row[(x + k) & (kW - 1)];
    }
}
